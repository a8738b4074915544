// Differential tests of the base64 codec against QByteArray's own functions,
// run for every implementation this CPU can execute.

#include "base64codec.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <vector>

// Registering the enum as a metatype lets it be a QTest data column read with QFETCH.
Q_DECLARE_METATYPE(Base64::Path)

namespace {

// The standard 64 characters; decodeRandom draws valid characters from it.
const QByteArray Alphabet = QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

// Decodes `input` split at `cuts` (ascending offsets), each chunk into a
// buffer of exactly maxDecodedSize(chunk) bytes followed by guard bytes that
// must stay untouched.
QByteArray decodeChunked(const QByteArray &input, const std::vector<int> &cuts, bool *overrun)
{
    // Any guard byte changed after a decode shows a write past maxDecodedSize.
    constexpr int Guard = 64;
    constexpr char GuardByte = '\x5a';
    // One decoder serves all chunks, so a partial group carried at a cut is completed by the next
    // chunk, as in streaming use.
    Base64::Decoder decoder;
    QByteArray result;
    int start = 0;
    auto chunk = [&](int end) {
        const auto n = static_cast<std::size_t>(end - start);
        const std::size_t room = Base64::Decoder::maxDecodedSize(n);
        std::vector<char> out(room + Guard, GuardByte);
        const std::size_t len = decoder.decode(input.constData() + start, n, out.data());
        // A returned length above room also counts as an overrun, even when every guard byte
        // survived.
        if (len > room)
            *overrun = true;
        for (std::size_t k = room; k < out.size(); ++k) {
            if (out[k] != GuardByte)
                *overrun = true;
        }
        // overrun is only ever set, never cleared, so one flag can pass through several calls and
        // be checked once at the end.
        result.append(out.data(), static_cast<int>(len));
        start = end;
    };
    for (int cut : cuts)
        chunk(cut);
    chunk(input.size());
    // finish gets two bytes of room, the most it returns in decoderCarry; only the first guard
    // byte after them is checked.
    char tail[2 + Guard];
    std::memset(tail, GuardByte, sizeof tail);
    const std::size_t len = decoder.finish(tail);
    if (len > 2 || tail[2] != GuardByte)
        *overrun = true;
    result.append(tail, static_cast<int>(len));
    return result;
}

// Each chunk is encoded on its own, padding included. The joined text equals the encoding of the
// whole only when every chunk but the last has a length divisible by 3.
QByteArray encodeChunked(const QByteArray &data, const std::vector<int> &cuts)
{
    QByteArray result;
    int start = 0;
    auto chunk = [&](int end) {
        const auto n = static_cast<std::size_t>(end - start);
        // The buffer is sized by encodedSize, then cut to the length encode returns.
        QByteArray out(static_cast<int>(Base64::encodedSize(n)), '\0');
        const std::size_t len = Base64::encode(data.constData() + start, n, out.data());
        out.truncate(static_cast<int>(len));
        result += out;
        start = end;
    };
    for (int cut : cuts)
        chunk(cut);
    chunk(data.size());
    return result;
}

// bounded(256) yields 0 to 255, so every byte value can occur.
QByteArray randomBytes(QRandomGenerator &rng, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = static_cast<char>(rng.bounded(256));
    return b;
}

// Random cut points; `step` > 1 keeps every chunk a multiple of it.
std::vector<int> randomCuts(QRandomGenerator &rng, int size, int step)
{
    std::vector<int> cuts;
    int pos = 0;
    for (;;) {
        // Mostly small chunks, sometimes large ones that reach the SIMD loops.
        const int len = rng.bounded(4) == 0 ? rng.bounded(400) : rng.bounded(20);
        // Rounds the length down to a multiple of step: with step 3, 5 becomes 3. A length below
        // step adds 0 and repeats the previous cut, which gives an empty chunk.
        pos += len / step * step;
        // Every cut stays below size, so the final chunk is never empty; a size of 0 gives no
        // cuts.
        if (pos >= size)
            break;
        cuts.push_back(pos);
    }
    return cuts;
}

// Text that mixes runs of alphabet characters with bytes outside it.
QByteArray dirtyBase64(QRandomGenerator &rng, int n)
{
    // QByteArrayLiteral keeps the embedded zero byte, so NUL is one of the junk characters, as are
    // '=' and bytes above 0x7f.
    static const QByteArray Junk = QByteArrayLiteral("=\r\n \t-_.:@[`{\x7f\x80\xff\xc3\x00");
    // n * 3 / 4 + 3 raw bytes give at least n characters: for n = 100, 78 bytes encode to 104.
    QByteArray text = QByteArray(randomBytes(rng, n * 3 / 4 + 3)).toBase64();
    // One mode is chosen per call, so each text has a single kind of dirt.
    const int mode = rng.bounded(4);
    QByteArray out;
    out.reserve(text.size() * 2);
    const int column = 1 + rng.bounded(80);
    // Dirt is inserted only before each text character, so the alphabet characters keep their
    // order. Mode 1 can still insert alphabet characters of its own.
    for (int i = 0; i < text.size(); ++i) {
        switch (mode) {
        case 0: // sparse junk anywhere
            if (rng.bounded(16) == 0)
                out += Junk.at(rng.bounded(Junk.size()));
            break;
        case 1: // dense junk anywhere
            // Each coin flip adds one random byte until it fails, so on average one byte goes in
            // per character.
            while (rng.bounded(2) == 0)
                out += static_cast<char>(rng.bounded(256));
            break;
        case 2: // wrapped lines, LF or CRLF
            // The i test keeps a line break from being put before the first character.
            if (i && i % column == 0)
                out += rng.bounded(2) ? "\r\n" : "\n";
            break;
        default: // runs of junk
            if (rng.bounded(64) == 0)
                out += QByteArray(rng.bounded(40), Junk.at(rng.bounded(Junk.size())));
            break;
        }
        out += text.at(i);
    }
    return out;
}

} // namespace

class TestBase64Codec : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void paths();

    void encode_data();
    void encode();
    void encodeRandom_data();
    void encodeRandom();

    void decode_data();
    void decode();
    void decodeEveryByte_data();
    void decodeEveryByte();
    void decodeRandom_data();
    void decodeRandom();

    void decoderCarry_data();
    void decoderCarry();
    void qByteArrayHelpers_data();
    void qByteArrayHelpers();

private:
    static void addPathColumn();
    void usePath();
};

// QtTest calls cleanup after every run of a test function. It puts the codec back on its default
// path, so paths() and any test that does not force a path start from the default.
void TestBase64Codec::cleanup()
{
    Base64::forcePath(Base64::availablePaths().back());
}

// Runs the test's rows once per available path.
void TestBase64Codec::addPathColumn()
{
    // Only the column is added; each _data function then adds one row per available path.
    QTest::addColumn<Base64::Path>("path");
}

// Must be called inside a data-driven test whose rows carry a path. Forcing any path that
// availablePaths lists must succeed and make it the active one.
void TestBase64Codec::usePath()
{
    QFETCH(Base64::Path, path);
    QVERIFY(Base64::forcePath(path));
    QCOMPARE(Base64::activePath(), path);
}

void TestBase64Codec::paths()
{
    const std::vector<Base64::Path> paths = Base64::availablePaths();
    QVERIFY(!paths.empty());
    QCOMPARE(paths.front(), Base64::Path::Scalar);
    // The default is the fastest one.
    QCOMPARE(Base64::activePath(), paths.back());

#if defined(__x86_64__) || defined(__i386__)
    // __builtin_cpu_supports tests the running CPU. Each SIMD path must be listed exactly when the
    // CPU has its feature.
    const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    const bool hasAvx2 = __builtin_cpu_supports("avx2");
    const auto has = [&](Base64::Path p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); };
    QCOMPARE(has(Base64::Path::Ssse3), hasSsse3);
    QCOMPARE(has(Base64::Path::Avx2), hasAvx2);
#endif

    QStringList names;
    // Unavailable paths are tried too: forcePath must refuse them and leave the active path
    // unchanged.
    for (Base64::Path p : {Base64::Path::Scalar, Base64::Path::Ssse3, Base64::Path::Avx2}) {
        names << QString::fromLatin1(Base64::pathName(p));
        const bool available = std::find(paths.begin(), paths.end(), p) != paths.end();
        const Base64::Path before = Base64::activePath();
        QCOMPARE(Base64::forcePath(p), available);
        QCOMPARE(Base64::activePath(), available ? p : before);
    }
    // Row and benchmark names are built from pathName, so the three paths must get three distinct
    // names.
    names.removeDuplicates();
    QCOMPARE(names.size(), 3);
}

void TestBase64Codec::encode_data()
{
    QTest::addColumn<QByteArray>("data");
    addPathColumn();

    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    // Every length around the SIMD block sizes, with all three tails.
    const QList<QPair<const char *, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("f")},
        {"two bytes", QByteArray("fo")},
        {"three bytes", QByteArray("foo")},
        {"four bytes", QByteArray("foob")},
        {"every byte value", all},
        {"every byte value, reversed", [&] { QByteArray r = all; std::reverse(r.begin(), r.end()); return r; }()},
        {"0xff run", QByteArray(100, '\xff')},
        {"zero run", QByteArray(100, '\0')},
    };
    for (Base64::Path path : Base64::availablePaths()) {
        for (const auto &c : cases)
            QTest::addRow("%s/%s", Base64::pathName(path), c.first) << c.second << path;
        // Prefixes of the 0 to 255 sequence give one row for each length from 10 to 130 bytes, on
        // every path.
        for (int n = 10; n <= 130; ++n)
            QTest::addRow("%s/%d bytes", Base64::pathName(path), n) << all.left(n) << path;
    }
}

void TestBase64Codec::encode()
{
    QFETCH(QByteArray, data);
    usePath();

    const QByteArray expected = data.toBase64();
    const auto n = static_cast<std::size_t>(data.size());
    // encodedSize must be exact, not just an upper bound: 4 bytes give 8 characters, one of them a
    // padded group.
    QCOMPARE(Base64::encodedSize(n), static_cast<std::size_t>(expected.size()));

    // Exactly encodedSize(n) bytes are written.
    std::vector<char> out(Base64::encodedSize(n) + 16, '#');
    QCOMPARE(Base64::encode(data.constData(), n, out.data()), Base64::encodedSize(n));
    QCOMPARE(QByteArray(out.data(), static_cast<int>(Base64::encodedSize(n))), expected);
    // All 16 '#' bytes after the output must still be there.
    QCOMPARE(QByteArray(out.data() + Base64::encodedSize(n), 16), QByteArray(16, '#'));
}

void TestBase64Codec::encodeRandom_data()
{
    addPathColumn();
    for (Base64::Path path : Base64::availablePaths())
        QTest::newRow(Base64::pathName(path)) << path;
}

// Chunks that are multiples of 3 join into the encoding of the whole.
void TestBase64Codec::encodeRandom()
{
    usePath();
    QRandomGenerator rng(20170620);
    for (int round = 0; round < 300; ++round) {
        // The first 200 rounds use inputs under 300 bytes, the last 100 inputs of up to 4999
        // bytes.
        const QByteArray data = randomBytes(rng, rng.bounded(round < 200 ? 300 : 5000));
        const std::vector<int> cuts = randomCuts(rng, data.size(), 3);
        const QByteArray got = encodeChunked(data, cuts);
        // The QCOMPARE sits inside the check, so the round and sizes are logged only for a failing
        // round.
        if (got != data.toBase64()) {
            qWarning() << "round" << round << "size" << data.size() << "cuts" << cuts.size();
            QCOMPARE(got, data.toBase64());
        }
    }
}

void TestBase64Codec::decode_data()
{
    QTest::addColumn<QByteArray>("input");
    addPathColumn();

    // A clean text long enough for every SIMD loop, to plant bytes in.
    const QByteArray longText = QByteArray("The quick brown fox jumps over the lazy dog, again and again and again.").toBase64();
    QByteArray wrapped76Lf, wrapped76CrLf, wrapped64;
    QByteArray bigData(1500, Qt::Uninitialized);
    for (int i = 0; i < bigData.size(); ++i)
        bigData[i] = static_cast<char>(i * 37 + i / 256);
    const QByteArray big = bigData.toBase64();
    // The last line may be shorter than 76 characters, and every line ends with its break, the
    // last one included.
    for (int i = 0; i < big.size(); i += 76) {
        wrapped76Lf += big.mid(i, 76) + '\n';
        wrapped76CrLf += big.mid(i, 76) + "\r\n";
    }
    for (int i = 0; i < big.size(); i += 64)
        wrapped64 += big.mid(i, 64) + '\n';

    const QList<QPair<QByteArray, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"one character", "Q"},
        {"two characters", "QQ"},
        {"three characters", "QUI"},
        {"one trailing byte", "QQ=="},
        {"two trailing bytes", "QUI="},
        {"three bytes", "QUJD"},
        {"pad only", "===="},
        {"pad in the middle", "QQ==QUJD"},
        {"pad between characters", "Q=U=J=D="},
        {"garbage only", "!@#$%^&*()-_ \t\r\n.,;:"},
        {"url-safe characters are skipped", "-_-_QUJD-_"},
        {"high bytes are skipped", "\x80QU\xffJD\xc3\xa9"},
        {"zero bytes are skipped", QByteArray("Q\0U\0J\0D", 7)},
        {"CRLF wrapped", "QUJD\r\nREVG\r\nR0g=\r\n"},
        {"spaces and tabs", " Q U\tJ D "},
        {"alphabet edges", "AZaz09+/"},
        {"neighbours of the alphabet", "@[`{/:,+.*"},
        {"two groups, second incomplete", "QUJDRA"},
        {"long clean", longText},
        {"long with one newline", longText.left(31) + '\n' + longText.mid(31)},
        {"long with junk at block edges", [&] {
            QByteArray t = longText;
            // The inserts are done in order, so each position counts earlier inserts: after the
            // byte at 0, the original character 15 sits at 16.
            for (int pos : {0, 15, 16, 31, 32, 47, 48, 63, 64})
                t.insert(pos, '\xff');
            return t;
        }()},
        {"long, misaligned by one character", "Q" + longText},
        {"long, misaligned by three characters", "QUJ" + longText},
        {"junk, then a long clean run", '\n' + big},
        {"long clean run, then junk inside a group", big + "Q\r\nUJ\xff" + big.left(70)},
        {"76 columns, LF", wrapped76Lf},
        {"76 columns, CRLF", wrapped76CrLf},
        {"64 columns, LF", wrapped64},
        {"text without padding", QByteArray(1000, 'x')},
        {"only invalid, long", QByteArray(300, '\xa5')},
    };
    for (Base64::Path path : Base64::availablePaths()) {
        for (const auto &c : cases)
            QTest::addRow("%s/%s", Base64::pathName(path), c.first.constData()) << c.second << path;
    }
}

// Whole, split in two at every point, and byte by byte.
void TestBase64Codec::decode()
{
    QFETCH(QByteArray, input);
    usePath();

    // Qt's fromBase64 is the reference for every row, including how junk and '=' are handled.
    const QByteArray expected = QByteArray::fromBase64(input);
    // One flag collects overruns from all three decodes and is checked once at the end.
    bool overrun = false;
    QCOMPARE(decodeChunked(input, {}, &overrun), expected);
    // A single cut at each interior offset, so the carry is tested at every split point; the work
    // grows with the square of the input size.
    for (int cut = 1; cut < input.size(); ++cut) {
        const QByteArray got = decodeChunked(input, {cut}, &overrun);
        if (got != expected) {
            qWarning() << "split at" << cut;
            QCOMPARE(got, expected);
        }
    }
    std::vector<int> every;
    for (int cut = 1; cut < input.size(); ++cut)
        every.push_back(cut);
    QCOMPARE(decodeChunked(input, every, &overrun), expected);
    QVERIFY2(!overrun, "wrote beyond maxDecodedSize()");
}

void TestBase64Codec::decodeEveryByte_data()
{
    addPathColumn();
    for (Base64::Path path : Base64::availablePaths())
        QTest::newRow(Base64::pathName(path)) << path;
}

// Each of the 256 byte values in every position of a block, to check the
// classification of the SIMD kernels byte by byte.
void TestBase64Codec::decodeEveryByte()
{
    usePath();
    // The planted values land at offsets 0 to 32 and 40 to 72, all inside the 128 characters.
    const QByteArray base = QByteArray(96, '\x5c').toBase64(); // 128 characters, no pad
    for (int value = 0; value < 256; ++value) {
        for (int pos = 0; pos < 33; ++pos) {
            QByteArray input = base;
            input[pos] = static_cast<char>(value);
            input[pos + 40] = static_cast<char>(value);
            bool overrun = false;
            const QByteArray got = decodeChunked(input, {}, &overrun);
            const QByteArray expected = QByteArray::fromBase64(input);
            // Overruns are checked for every value and position, not only when the bytes differ.
            if (got != expected || overrun) {
                qWarning("byte 0x%02x at %d", value, pos);
                QCOMPARE(got, expected);
                QVERIFY(!overrun);
            }
        }
    }
}

void TestBase64Codec::decodeRandom_data()
{
    addPathColumn();
    for (Base64::Path path : Base64::availablePaths())
        QTest::newRow(Base64::pathName(path)) << path;
}

void TestBase64Codec::decodeRandom()
{
    usePath();
    // With a fixed seed, a failing round that is logged can be run again.
    QRandomGenerator rng(4648);
    for (int round = 0; round < 600; ++round) {
        QByteArray input;
        // The rounds cycle through three kinds of input.
        switch (round % 3) {
        case 0:
            input = dirtyBase64(rng, rng.bounded(round < 400 ? 200 : 4000));
            break;
        case 1: // arbitrary bytes, half of them from the alphabet
            input = randomBytes(rng, rng.bounded(1500));
            for (char &c : input) {
                if (rng.bounded(2))
                    c = Alphabet.at(rng.bounded(64));
            }
            break;
        default: // clean text, possibly truncated anywhere
            input = randomBytes(rng, rng.bounded(3000)).toBase64();
            // bounded(size + 1) allows both the empty text and the untruncated one.
            input.truncate(rng.bounded(input.size() + 1));
            break;
        }
        // A step of 1 allows a cut at any offset, so groups can be split anywhere.
        const std::vector<int> cuts = randomCuts(rng, input.size(), 1);
        bool overrun = false;
        const QByteArray got = decodeChunked(input, cuts, &overrun);
        const QByteArray expected = QByteArray::fromBase64(input);
        if (got != expected || overrun) {
            qWarning() << "round" << round << "size" << input.size() << "cuts" << cuts.size();
            QCOMPARE(got, expected);
            QVERIFY2(!overrun, "wrote beyond maxDecodedSize()");
        }
    }
}

void TestBase64Codec::decoderCarry_data()
{
    addPathColumn();
    for (Base64::Path path : Base64::availablePaths())
        QTest::newRow(Base64::pathName(path)) << path;
}

// The carry between calls, finish() and reset(), on a decoder that is reused.
void TestBase64Codec::decoderCarry()
{
    usePath();
    Base64::Decoder d;
    char out[256];

    // "QUJD" split 3 + 1: nothing until the group completes.
    QCOMPARE(d.decode("QUJ", 3, out), std::size_t(0));
    // pending counts the characters carried into the next call.
    QCOMPARE(d.pending(), 3);
    QCOMPARE(d.decode("D", 1, out), std::size_t(3));
    QCOMPARE(QByteArray(out, 3), QByteArray("ABC"));
    QCOMPARE(d.pending(), 0);

    // A carry through a long clean run (the SIMD loops) and junk.
    const QByteArray text = QByteArray(120, 'z').toBase64(); // 160 characters
    // One character alone leaves 1 pending. The next 158 then complete 39 groups and leave 3
    // pending, the line feeds add nothing, and the last character completes the 40th group.
    QCOMPARE(d.decode(text.constData(), 1, out), std::size_t(0));
    std::size_t len = d.decode(text.constData() + 1, static_cast<std::size_t>(text.size() - 2), out);
    // Each call writes at out + len, so the output is appended.
    len += d.decode("\n\n", 2, out + len);
    len += d.decode(text.constData() + text.size() - 1, 1, out + len);
    QCOMPARE(QByteArray(out, static_cast<int>(len)), QByteArray(120, 'z'));
    QCOMPARE(d.pending(), 0);

    // finish() flushes 1 or 2 bytes and resets, so the next stream starts clean.
    QCOMPARE(d.decode("QUI", 3, out), std::size_t(0));
    QCOMPARE(d.finish(out), std::size_t(2));
    QCOMPARE(QByteArray(out, 2), QByteArray("AB"));
    QCOMPARE(d.pending(), 0);
    QCOMPARE(d.decode("QQ", 2, out), std::size_t(0));
    QCOMPARE(d.finish(out), std::size_t(1));
    QCOMPARE(out[0], 'A');
    // A single leftover character makes no byte: finish returns 0, and so does a second finish on
    // the emptied state.
    QCOMPARE(d.decode("Q", 1, out), std::size_t(0));
    QCOMPARE(d.finish(out), std::size_t(0));
    QCOMPARE(d.finish(out), std::size_t(0));

    // reset() drops the carry without output.
    QCOMPARE(d.decode("QU", 2, out), std::size_t(0));
    // After reset the next group decodes from a clean start, without the two "QU" characters.
    d.reset();
    QCOMPARE(d.decode("QUJD", 4, out), std::size_t(3));
    QCOMPARE(QByteArray(out, 3), QByteArray("ABC"));
}

void TestBase64Codec::qByteArrayHelpers_data()
{
    addPathColumn();
    for (Base64::Path path : Base64::availablePaths())
        QTest::newRow(Base64::pathName(path)) << path;
}

void TestBase64Codec::qByteArrayHelpers()
{
    usePath();
    QRandomGenerator rng(76);
    for (int round = 0; round < 50; ++round) {
        const QByteArray data = randomBytes(rng, rng.bounded(500));
        // The QByteArray helpers must match Qt on random data and on dirty text.
        QCOMPARE(Base64::toBase64(data), data.toBase64());
        const QByteArray text = dirtyBase64(rng, rng.bounded(500));
        QCOMPARE(Base64::fromBase64(text), QByteArray::fromBase64(text));
    }
    // Empty data encodes to empty text, and text of padding alone decodes to nothing.
    QCOMPARE(Base64::toBase64(QByteArray()), QByteArray());
    QCOMPARE(Base64::fromBase64("===="), QByteArray());
}

// QTEST_APPLESS_MAIN constructs no application object.
QTEST_APPLESS_MAIN(TestBase64Codec)
#include "tst_base64codec.moc"
