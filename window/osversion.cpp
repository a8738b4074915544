#include "osversion.h"

#include <QSysInfo>
#include <QVersionNumber>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QString GetOsVersionString(const OsVersionApi &api)
{
    QString text;
    // ntdll is mapped into every process, so a lookup is enough; loading
    // anything here is never needed.
    const OsGenericProc proc = api.procAddress(api.moduleHandle("ntdll"), "RtlGetVersion");
    if (!proc)
        return text;

    // RtlGetVersion reports the true version, unlike GetVersionEx, which
    // lies to programs without a compatibility manifest.
    OsVersionRecord record = {};
    record.size = sizeof(OsVersionRecord);
    reinterpret_cast<OsVersionEntry>(proc)(&record);

    text = QStringLiteral("Windows ");
    if (record.platformId == 2)
        text += QStringLiteral("NT ");
    text += QString::number(record.majorVersion) + QLatin1Char('.')
            + QString::number(record.minorVersion);
    return text;
}

#ifdef Q_OS_WIN

namespace {

void *systemModuleHandle(const char *name)
{
    return reinterpret_cast<void *>(GetModuleHandleA(name));
}

OsGenericProc systemProcAddress(void *module, const char *name)
{
    return reinterpret_cast<OsGenericProc>(GetProcAddress(static_cast<HMODULE>(module), name));
}

} // namespace

QString GetOsVersionString()
{
    return GetOsVersionString(OsVersionApi{systemModuleHandle, systemProcAddress});
}

#else

QString GetOsVersionString()
{
    QString text = QSysInfo::kernelType();
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::kernelVersion());
    if (!version.isNull())
        text += QLatin1Char(' ') + QString::number(version.majorVersion()) + QLatin1Char('.')
                + QString::number(version.minorVersion());
    // The text goes into an HTTP header between "compatible; " and "; ".
    text.remove(QChar(0));
    return text.trimmed();
}

#endif
