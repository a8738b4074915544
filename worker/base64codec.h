#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) with
// exactly the results of QByteArray::toBase64() / QByteArray::fromBase64()
// under their default options, but streaming and fast.
namespace Base64 {

// Implementations chosen at run time from the CPU's features.
enum class Path { Scalar, Ssse3, Avx2 };

std::vector<Path> availablePaths();
Path activePath();
// Selects an implementation (tests and benchmarks); false when this CPU
// lacks it, in which case nothing changes.
bool forcePath(Path path);
const char *pathName(Path path);

constexpr std::size_t encodedSize(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes encodedSize(n) characters to out and returns that count. Chunks
// whose size is a multiple of 3 join into the encoding of their concatenation.
std::size_t encode(const void *in, std::size_t n, char *out);

// Streaming decoder: every byte outside the alphabet is skipped wherever it
// stands, alphabet characters are carried across calls, and the bits left
// over at the very end are dropped.
class Decoder
{
public:
    // Room that decode() may need for an input of n bytes.
    static constexpr std::size_t maxDecodedSize(std::size_t n) { return n / 4 * 3 + 3; }

    // Decodes n bytes into out; returns the number of bytes written.
    std::size_t decode(const void *in, std::size_t n, char *out);
    // Ends the stream: writes the whole bytes still held by a trailing
    // incomplete group (0 to 2 bytes), drops the rest and resets.
    std::size_t finish(char *out);
    // Forgets any carried characters.
    void reset() { bits = 0; count = 0; }

    // Sextets carried over (0..3) and their bits; used by the implementations.
    std::uint32_t bits = 0;
    int count = 0;
};

QByteArray toBase64(const QByteArray &data);
QByteArray fromBase64(const QByteArray &base64);

} // namespace Base64
