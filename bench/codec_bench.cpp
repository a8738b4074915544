// In-memory speed of the base64 codec against QByteArray's own functions, on
// one 64 MiB buffer per case, for every path this CPU runs; memcpy of the
// same buffer gives the scale. bench/codec_ratios.sh turns the output into
// ratios against Qt.

#include "base64codec.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Every case reads an input of this many bytes, so the bytes-per-second figures of all cases,
// memcpy included, compare directly.
constexpr int BufferSize = 64 << 20;

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    // A fixed seed makes every run benchmark the same bytes.
    std::mt19937_64 rng(20170620);
    // Each 64-bit draw fills one whole 8-byte word. The second loop fills the 0 to 7 bytes left
    // over: for n = 13 the first loop writes bytes 0 to 7 and the second writes 8 to 12.
    for (int i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(b.data() + i, &v, 8);
    }
    for (int i = n / 8 * 8; i < n; ++i)
        b[i] = static_cast<char>(rng());
    return b;
}

const QByteArray &rawData()
{
    // The local static is built on the first call, before that case's timed loop, and is then
    // shared by every later case.
    static const QByteArray data = randomBytes(BufferSize);
    return data;
}

// BufferSize characters of unbroken base64.
const QByteArray &cleanText()
{
    // BufferSize is divisible by 4 and BufferSize / 4 * 3 by 3, so the text is exactly BufferSize
    // characters with no padding.
    static const QByteArray text = randomBytes(BufferSize / 4 * 3).toBase64();
    return text;
}

// BufferSize characters of base64 in lines of 76 and a line feed.
const QByteArray &wrappedText()
{
    static const QByteArray text = [] {
        // Enough raw bytes for BufferSize / 77 full lines of 76 characters, plus 64 bytes of
        // margin.
        const QByteArray plain = randomBytes(BufferSize / 77 * 76 / 4 * 3 + 64).toBase64();
        QByteArray t;
        t.reserve(BufferSize);
        // A full line and its line feed are appended only while both still fit in BufferSize.
        for (int i = 0; t.size() + 77 <= BufferSize; i += 76)
            t.append(plain.constData() + i, 76).append('\n');
        // Fills the remaining fewer than 77 bytes with characters taken from the start of plain,
        // so the size is exactly BufferSize.
        t.append(plain.constData(), BufferSize - t.size());
        return t;
    }();
    return text;
}

// Output buffers are written once before timing so that page faults of a
// fresh allocation are not counted against the codec.
std::vector<char> touchedBuffer(std::size_t n) { return std::vector<char>(n, '\0'); }

// Throughput is counted in input bytes: raw bytes for encode, text characters for decode.
void finishRun(benchmark::State &state, std::size_t inputSize)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
                            * static_cast<std::int64_t>(inputSize));
}

void qtEncode(benchmark::State &state)
{
    const QByteArray &in = rawData();
    for (auto _ : state) {
        QByteArray out = in.toBase64();
        benchmark::DoNotOptimize(out.data());
    }
    finishRun(state, static_cast<std::size_t>(in.size()));
}

// forcePath switches the codec for the whole process. When the CPU cannot run the path it returns
// false and the case is reported as skipped instead of timed.
void codecEncode(benchmark::State &state, Base64::Path path)
{
    if (!Base64::forcePath(path)) {
        state.SkipWithError("path not available");
        return;
    }
    const QByteArray &in = rawData();
    const auto n = static_cast<std::size_t>(in.size());
    // One output buffer is reused by every iteration, so only the codec is timed. qtEncode, by
    // contrast, allocates a fresh QByteArray in each iteration.
    std::vector<char> out = touchedBuffer(Base64::encodedSize(n));
    for (auto _ : state) {
        // DoNotOptimize on the returned length and ClobberMemory keep the compiler from dropping
        // the encode or its writes to out.
        benchmark::DoNotOptimize(Base64::encode(in.constData(), n, out.data()));
        benchmark::ClobberMemory();
    }
    finishRun(state, n);
}

void qtDecode(benchmark::State &state, const QByteArray &(*text)())
{
    const QByteArray &in = text();
    for (auto _ : state) {
        QByteArray out = QByteArray::fromBase64(in);
        benchmark::DoNotOptimize(out.data());
    }
    finishRun(state, static_cast<std::size_t>(in.size()));
}

void codecDecode(benchmark::State &state, const QByteArray &(*text)(), Base64::Path path)
{
    if (!Base64::forcePath(path)) {
        state.SkipWithError("path not available");
        return;
    }
    const QByteArray &in = text();
    const auto n = static_cast<std::size_t>(in.size());
    // maxDecodedSize of the whole input bounds what decode and finish can write together.
    std::vector<char> out = touchedBuffer(Base64::Decoder::maxDecodedSize(n));
    // The decoder is reused across iterations; finish flushes and resets any carry, so each
    // iteration starts from an empty state.
    Base64::Decoder decoder;
    for (auto _ : state) {
        std::size_t len = decoder.decode(in.constData(), n, out.data());
        len += decoder.finish(out.data() + len);
        benchmark::DoNotOptimize(len);
        benchmark::ClobberMemory();
    }
    finishRun(state, n);
}

void copy(benchmark::State &state)
{
    const QByteArray &in = rawData();
    const auto n = static_cast<std::size_t>(in.size());
    std::vector<char> out = touchedBuffer(n);
    for (auto _ : state) {
        std::memcpy(out.data(), in.constData(), n);
        benchmark::ClobberMemory();
    }
    finishRun(state, n);
}

void configure(benchmark::internal::Benchmark *b)
{
    // Cases take tens of milliseconds per iteration, and wall-clock time is measured instead of
    // CPU time.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The list starts with Scalar and ends with the default, fastest path, as the tests check.
    const std::vector<Base64::Path> paths = Base64::availablePaths();
    const Base64::Path best = paths.back();
    auto name = [](const char *group, const char *who) { return std::string(group) + "/" + who; };

    configure(benchmark::RegisterBenchmark(name("encode", "qt").c_str(), qtEncode));
    for (Base64::Path p : paths)
        configure(benchmark::RegisterBenchmark(name("encode", Base64::pathName(p)).c_str(), codecEncode, p));

    // Each decode text gets a Qt case followed by one case per available path, named "group/who".
    const struct
    {
        const char *group;
        const QByteArray &(*text)();
    } decodeCases[] = {{"decode_clean", cleanText}, {"decode_wrapped76", wrappedText}};
    for (const auto &c : decodeCases) {
        configure(benchmark::RegisterBenchmark(name(c.group, "qt").c_str(), qtDecode, c.text));
        for (Base64::Path p : paths)
            configure(benchmark::RegisterBenchmark(name(c.group, Base64::pathName(p)).c_str(), codecDecode,
                                                   c.text, p));
    }
    configure(benchmark::RegisterBenchmark("memcpy", copy));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each codec case forced its own path, so this leaves the codec on its default path.
    Base64::forcePath(best);
    return 0;
}
