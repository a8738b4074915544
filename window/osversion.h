#pragma once

#include <QString>
#include <cstdint>

// Windows' version calls are reached through this small table of function
// pointers so that the version text is built by one piece of code that runs
// against the real system on Windows and against fakes in the tests.

#ifdef Q_OS_WIN
#define KESTRIX_OSAPI __stdcall // the calling convention of ntdll's exports
#else
#define KESTRIX_OSAPI
#endif

// Our own layout of the 284-byte extended version record that ntdll's
// version entry point fills in.
struct OsVersionRecord
{
    std::uint32_t size;          // set by the caller to sizeof the record
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    std::uint32_t buildNumber;
    std::uint32_t platformId;    // 2: the NT family
    char16_t servicePack[128];   // UTF-16, zero-terminated
    std::uint16_t servicePackMajor;
    std::uint16_t servicePackMinor;
    std::uint16_t suiteMask;
    std::uint8_t productType;
    std::uint8_t reserved;
};
static_assert(sizeof(OsVersionRecord) == 284, "the record must match the system's layout");

using OsVersionEntry = long(KESTRIX_OSAPI *)(OsVersionRecord *record);
using OsGenericProc = void (*)();

struct OsVersionApi
{
    // Handle of an already loaded module, or null.
    void *(*moduleHandle)(const char *name);
    // Address of an exported function of that module, or null.
    OsGenericProc (*procAddress)(void *module, const char *name);
};

// "Windows NT 10.0" and the like, or the empty text when the system's
// version entry point cannot be found.
QString GetOsVersionString(const OsVersionApi &api);

// The text for the system this program runs on: the Windows form above on
// Windows, elsewhere the kernel's name and version ("Linux 6.1").
QString GetOsVersionString();
