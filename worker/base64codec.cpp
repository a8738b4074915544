#include "base64codec.h"
#include "base64_internal.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace Base64 {

namespace detail {
namespace {
constexpr CompactTableData makeCompactTable()
{
    CompactTableData t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (m & (1 << lane))
                t.shuffle[m][k++] = static_cast<std::uint8_t>(lane);
        }
        t.count[m] = static_cast<std::uint8_t>(k);
        // Unused slots select nothing (a shuffle index with the high bit set
        // gives zero); they stay so after the kernels add a lane offset.
        for (; k < 8; ++k)
            t.shuffle[m][k] = 0x80;
    }
    return t;
}
} // namespace

const CompactTableData CompactTable = makeCompactTable();
} // namespace detail

namespace {
using namespace detail;

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Any value with this bit set marks a byte outside the alphabet in the
// shifted decode tables, so four lookups OR-ed together flag a bad group.
constexpr std::uint32_t BadGroup = 1u << 24;

struct ScalarTables
{
    signed char value[256];     // 6-bit value, or -1 outside the alphabet
    std::uint32_t shifted[4][256]; // value placed for position 0..3 of a group
    char pair[4096][2];         // 12 bits -> two characters
};

constexpr ScalarTables makeScalarTables()
{
    ScalarTables t{};
    for (int c = 0; c < 256; ++c) {
        t.value[c] = -1;
        for (int k = 0; k < 4; ++k)
            t.shifted[k][c] = BadGroup;
    }
    for (int v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(Alphabet[v]);
        t.value[c] = static_cast<signed char>(v);
        for (int k = 0; k < 4; ++k)
            t.shifted[k][c] = static_cast<std::uint32_t>(v) << (18 - 6 * k);
    }
    for (int v = 0; v < 4096; ++v) {
        t.pair[v][0] = Alphabet[v >> 6];
        t.pair[v][1] = Alphabet[v & 63];
    }
    return t;
}

const ScalarTables Tables = makeScalarTables();

inline std::uint32_t groupValue(const unsigned char *p)
{
    return Tables.shifted[0][p[0]] | Tables.shifted[1][p[1]] | Tables.shifted[2][p[2]]
           | Tables.shifted[3][p[3]];
}

std::size_t encodeScalar(const unsigned char *p, std::size_t n, char *out)
{
    char *o = out;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
        std::memcpy(o, Tables.pair[v >> 12], 2);
        std::memcpy(o + 2, Tables.pair[v & 0xFFF], 2);
    }
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t(p[i]) << 4;
        std::memcpy(o, Tables.pair[v], 2);
        o[2] = '=';
        o[3] = '=';
        o += 4;
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 10) | (std::uint32_t(p[i + 1]) << 2);
        std::memcpy(o, Tables.pair[v >> 6], 2);
        o[2] = Alphabet[v & 63];
        o[3] = '=';
        o += 4;
    }
    return static_cast<std::size_t>(o - out);
}

// Decodes with the carry in bits/count. Whole clean groups that start on a
// group boundary go through the table fast path; everything else (bytes
// outside the alphabet, groups split by them, the carry) one byte at a time.
std::size_t decodeScalar(std::uint32_t &bits, int &count, const unsigned char *p, std::size_t n,
                         char *out)
{
    const unsigned char *const end = p + n;
    char *o = out;
    for (;;) {
        if (count == 0) {
            while (end - p >= 8) {
                const std::uint32_t a = groupValue(p);
                const std::uint32_t b = groupValue(p + 4);
                if ((a | b) & BadGroup)
                    break;
                putGroup(o, a);
                putGroup(o + 3, b);
                o += 6;
                p += 8;
            }
            if (end - p >= 4) {
                const std::uint32_t a = groupValue(p);
                if (!(a & BadGroup)) {
                    putGroup(o, a);
                    o += 3;
                    p += 4;
                    continue;
                }
            }
        }
        if (p == end)
            break;
        const int d = Tables.value[*p++];
        if (d < 0)
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(d);
        if (++count == 4) {
            putGroup(o, bits);
            o += 3;
            bits = 0;
            count = 0;
        }
    }
    return static_cast<std::size_t>(o - out);
}

struct Kernels
{
    Path path;
    EncodeBulkFn encodeBulk; // null: the scalar code does everything
    DecodeBulkFn decodeBulk;
};

constexpr Kernels ScalarKernels{Path::Scalar, nullptr, nullptr};
#if defined(KESTRIX_CODEC_X86)
constexpr Kernels Ssse3Kernels{Path::Ssse3, encodeBulkSsse3, decodeBulkSsse3};
constexpr Kernels Avx2Kernels{Path::Avx2, encodeBulkAvx2, decodeBulkAvx2};
#endif

const Kernels *kernelsFor(Path path)
{
    switch (path) {
    case Path::Scalar:
        return &ScalarKernels;
    case Path::Ssse3:
#if defined(KESTRIX_CODEC_X86)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("ssse3"))
            return &Ssse3Kernels;
#endif
        return nullptr;
    case Path::Avx2:
#if defined(KESTRIX_CODEC_X86)
        // The CPU check covers the operating system's saving of the wide
        // registers too.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return &Avx2Kernels;
#endif
        return nullptr;
    }
    return nullptr;
}

// Forced paths and the first choice race harmlessly: each store is a valid
// table, and every call reads the pointer once.
std::atomic<const Kernels *> Active{nullptr};

const Kernels &kernels()
{
    const Kernels *k = Active.load(std::memory_order_acquire);
    if (!k) {
        const auto paths = availablePaths();
        k = kernelsFor(paths.back());
        Active.store(k, std::memory_order_release);
    }
    return *k;
}

// QByteArray holds at most this many bytes (its size is an int).
constexpr std::size_t MaxByteArray = static_cast<std::size_t>(std::numeric_limits<int>::max());

} // namespace

std::vector<Path> availablePaths()
{
    std::vector<Path> paths;
    for (Path p : {Path::Scalar, Path::Ssse3, Path::Avx2}) {
        if (kernelsFor(p))
            paths.push_back(p);
    }
    return paths;
}

Path activePath() { return kernels().path; }

bool forcePath(Path path)
{
    const Kernels *k = kernelsFor(path);
    if (!k)
        return false;
    Active.store(k, std::memory_order_release);
    return true;
}

const char *pathName(Path path)
{
    switch (path) {
    case Path::Scalar: return "scalar";
    case Path::Ssse3: return "ssse3";
    case Path::Avx2: return "avx2";
    }
    return "?";
}

std::size_t encode(const void *in, std::size_t n, char *out)
{
    const auto *p = static_cast<const unsigned char *>(in);
    const Kernels &k = kernels();
    std::size_t done = k.encodeBulk ? k.encodeBulk(p, n, out) : 0;
    const std::size_t written = done / 3 * 4;
    return written + encodeScalar(p + done, n - done, out + written);
}

std::size_t Decoder::decode(const void *in, std::size_t n, char *out)
{
    const auto *p = static_cast<const unsigned char *>(in);
    const Kernels &k = kernels();
    if (!k.decodeBulk)
        return decodeScalar(bits, count, p, n, out);

    // Complete a carried group first, so the kernel starts on a boundary.
    std::size_t i = 0;
    std::size_t written = 0;
    while (count != 0 && i < n)
        written += decodeScalar(bits, count, p + i++, 1, out + written);
    if (count == 0 && i < n) {
        const DecodeBulkResult r = k.decodeBulk(p + i, n - i, out + written);
        i += r.consumed;
        written += r.written;
        bits = r.bits;
        count = r.count;
    }
    return written + decodeScalar(bits, count, p + i, n - i, out + written);
}

// A trailing incomplete group: 2 sextets give 1 byte, 3 give 2.
std::size_t Decoder::finish(char *out)
{
    std::size_t written = 0;
    if (count == 2) {
        out[0] = static_cast<char>(bits >> 4);
        written = 1;
    } else if (count == 3) {
        out[0] = static_cast<char>(bits >> 10);
        out[1] = static_cast<char>(bits >> 2);
        written = 2;
    }
    reset();
    return written;
}

QByteArray toBase64(const QByteArray &data)
{
    const auto n = static_cast<std::size_t>(data.size());
    // Past this the encoded size would not fit an int.
    if (n > MaxByteArray / 4 * 3)
        qBadAlloc();
    QByteArray out(static_cast<int>(encodedSize(n)), Qt::Uninitialized);
    encode(data.constData(), n, out.data());
    return out;
}

QByteArray fromBase64(const QByteArray &base64)
{
    const auto n = static_cast<std::size_t>(base64.size());
    QByteArray out(static_cast<int>(Decoder::maxDecodedSize(n)), Qt::Uninitialized);
    Decoder d;
    std::size_t len = d.decode(base64.constData(), n, out.data());
    len += d.finish(out.data() + len);
    out.truncate(static_cast<int>(len));
    return out;
}

} // namespace Base64
