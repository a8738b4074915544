#include "base64codec.h"

namespace Base64 {

namespace {
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable
{
    signed char value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(Alphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr DecodeTable Table;
} // namespace

std::vector<Path> availablePaths() { return {Path::Scalar}; }
Path activePath() { return Path::Scalar; }
bool forcePath(Path path) { return path == Path::Scalar; }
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
    char *o = out;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        *o++ = Alphabet[v >> 18];
        *o++ = Alphabet[(v >> 12) & 63];
        *o++ = Alphabet[(v >> 6) & 63];
        *o++ = Alphabet[v & 63];
    }
    if (n - i == 1) {
        const std::uint32_t v = p[i] << 16;
        *o++ = Alphabet[v >> 18];
        *o++ = Alphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        *o++ = Alphabet[v >> 18];
        *o++ = Alphabet[(v >> 12) & 63];
        *o++ = Alphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t Decoder::decode(const void *in, std::size_t n, char *out)
{
    const auto *p = static_cast<const unsigned char *>(in);
    char *o = out;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = Table.value[p[i]];
        if (d < 0)
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(d);
        if (++count == 4) {
            *o++ = static_cast<char>(bits >> 16);
            *o++ = static_cast<char>(bits >> 8);
            *o++ = static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    return static_cast<std::size_t>(o - out);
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
    QByteArray out(static_cast<int>(encodedSize(static_cast<std::size_t>(data.size()))), Qt::Uninitialized);
    encode(data.constData(), static_cast<std::size_t>(data.size()), out.data());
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
