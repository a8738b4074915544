// libFuzzer target: every codec path, fed in fuzzer-chosen chunks, must give
// exactly what QByteArray::toBase64() / QByteArray::fromBase64() give, and
// never write past the room it promises (AddressSanitizer sees to that:
// every output buffer is allocated at exactly the promised size).

#include "base64codec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void mismatch(const char *what, Base64::Path path)
{
    std::fprintf(stderr, "base64-fuzz: %s differs from Qt on path %s\n", what, Base64::pathName(path));
    std::abort();
}

// Splits n bytes into chunks of the given sizes, repeated; a chunk of size 0
// is an empty call. Each size is scaled by `unit` (3 keeps encoder chunks
// whole groups) except the last chunk, which takes whatever is left.
std::vector<std::size_t> chunking(std::size_t n, const std::vector<std::size_t> &sizes, std::size_t unit)
{
    std::vector<std::size_t> chunks;
    std::size_t pos = 0;
    bool progress = false;
    for (std::size_t k = 0; pos < n; k = (k + 1) % sizes.size()) {
        if (k == 0) {
            if (!progress && !chunks.empty())
                break;
            progress = false;
        }
        const std::size_t len = sizes[k] * unit;
        if (len > n - pos)
            break;
        chunks.push_back(len);
        pos += len;
        progress = progress || len > 0;
    }
    chunks.push_back(n - pos);
    return chunks;
}

QByteArray decodeInChunks(const QByteArray &text, const std::vector<std::size_t> &chunks)
{
    Base64::Decoder decoder;
    QByteArray result;
    std::size_t pos = 0;
    for (std::size_t len : chunks) {
        std::vector<char> out(Base64::Decoder::maxDecodedSize(len));
        const std::size_t written = decoder.decode(text.constData() + pos, len, out.data());
        if (written > out.size())
            std::abort();
        result.append(out.data(), static_cast<int>(written));
        pos += len;
    }
    std::vector<char> tail(2);
    const std::size_t written = decoder.finish(tail.data());
    result.append(tail.data(), static_cast<int>(written));
    if (decoder.pending() != 0)
        std::abort();
    return result;
}

QByteArray encodeInChunks(const QByteArray &data, const std::vector<std::size_t> &chunks)
{
    QByteArray result;
    std::size_t pos = 0;
    for (std::size_t len : chunks) {
        std::vector<char> out(Base64::encodedSize(len));
        const std::size_t written = Base64::encode(data.constData() + pos, len, out.data());
        if (written != out.size())
            std::abort();
        result.append(out.data(), static_cast<int>(written));
        pos += len;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider fdp(data, size);
    // Chunk sizes come from the end of the input, the text from the rest.
    std::vector<std::size_t> sizes(fdp.ConsumeIntegralInRange<std::size_t>(1, 6));
    for (std::size_t &s : sizes)
        s = fdp.ConsumeIntegralInRange<std::size_t>(0, 160);
    const std::vector<char> bytes = fdp.ConsumeRemainingBytes<char>();
    const QByteArray input(bytes.data(), static_cast<int>(bytes.size()));
    const auto n = static_cast<std::size_t>(input.size());

    const QByteArray decoded = QByteArray::fromBase64(input);
    const QByteArray encoded = input.toBase64();
    const std::vector<std::size_t> decodeChunks = chunking(n, sizes, 1);
    const std::vector<std::size_t> encodeChunks = chunking(n, sizes, 3);

    for (Base64::Path path : Base64::availablePaths()) {
        if (!Base64::forcePath(path))
            std::abort();
        if (decodeInChunks(input, {n}) != decoded)
            mismatch("whole decode", path);
        if (decodeInChunks(input, decodeChunks) != decoded)
            mismatch("chunked decode", path);
        if (Base64::fromBase64(input) != decoded)
            mismatch("fromBase64", path);
        if (encodeInChunks(input, {n}) != encoded)
            mismatch("whole encode", path);
        if (encodeInChunks(input, encodeChunks) != encoded)
            mismatch("chunked encode", path);
        if (Base64::toBase64(input) != encoded)
            mismatch("toBase64", path);
    }
    return 0;
}
