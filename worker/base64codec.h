#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) with
// exactly the results of QByteArray::toBase64() / QByteArray::fromBase64()
// under their default options, but streaming and fast.
namespace Base64 {

// Implementations chosen at run time from the CPU's features. Ssse3 and Avx2
// exist only in x86 builds and only on CPUs that have those instructions.
enum class Path { Scalar, Ssse3, Avx2 };

// The paths this build can run on this CPU, slowest first (Scalar always).
std::vector<Path> availablePaths();
// The path in use; at start-up the fastest available one.
Path activePath();
// Selects an implementation for the whole process (tests and benchmarks);
// false when this CPU or build lacks it, in which case nothing changes.
bool forcePath(Path path);
const char *pathName(Path path);

constexpr std::size_t encodedSize(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes encodedSize(n) characters to out and returns that count. Chunks
// whose size is a multiple of 3 join into the encoding of their concatenation.
std::size_t encode(const void *in, std::size_t n, char *out);

// Streaming decoder, so that a file can be decoded block by block: anything
// that is not a base64 character (line breaks, spaces, "=") is ignored,
// an unfinished group of four waits for the next call, and finish() turns
// what is still waiting into whole bytes. However a text is cut into calls,
// the result equals QByteArray::fromBase64(text).
class Decoder
{
public:
    // Room that decode() may need for an input of n bytes (it never writes
    // more than this, whatever is carried from earlier calls).
    static constexpr std::size_t maxDecodedSize(std::size_t n) { return n / 4 * 3 + 3; }

    // Decodes n bytes into out; returns the number of bytes written.
    std::size_t decode(const void *in, std::size_t n, char *out);
    // Ends the stream: writes the whole bytes still held by a trailing
    // incomplete group (0 to 2 bytes), drops the rest and resets.
    std::size_t finish(char *out);
    // Forgets any carried characters.
    void reset()
    {
        bits = 0;
        count = 0;
    }
    // Alphabet characters carried over from earlier calls (0..3).
    int pending() const { return count; }

private:
    // The carried characters' 6-bit values, the latest in the low bits.
    std::uint32_t bits = 0;
    int count = 0;
};

// Whole-buffer conveniences with QByteArray's own results. A result too large
// for a QByteArray fails like any QByteArray allocation that cannot be met.
QByteArray toBase64(const QByteArray &data);
QByteArray fromBase64(const QByteArray &base64);

} // namespace Base64
