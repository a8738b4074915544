// Converting single files: the bytes written, the chunk positions and the
// progress reports, in both directions.
#include "workerfixture.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace WorkerFixture;

namespace {

// Runs one file through the worker; the output goes to outDir.
QStringList convert(const QString &input, const QString &outDir, int decode)
{
    return runJob({input}, outDir, decode);
}

// The reports a decode should give, worked out independently of the
// worker's block reads: QFile in text mode reads 4096 characters at a time
// with the carriage returns taken out, which is what one decode chunk is;
// report on the first chunk after every 200 and on the one that ends it.
QStringList textModeReports(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("cannot open")};
    QStringList reports;
    int counter = 0;
    while (!f.atEnd()) {
        f.read(4096);
        if (counter == 200 || f.pos() == f.size()) {
            reports << progress(f.pos(), f.size());
            counter = 0;
        }
        ++counter;
    }
    return reports;
}

QByteArray alphabetText(int n)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray text(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        text[i] = alphabet[(i * 7) % 64];
    return text;
}

QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

class TestWorkThreadCodec : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void encodeProgress_data();
    void encodeProgress();
    void decodeProgress_data();
    void decodeProgress();
    void decodeChunksMatchTextModeReads_data();
    void decodeChunksMatchTextModeReads();
    void decodeWholeInput_data();
    void decodeWholeInput();
    void newFilePermissions_data();
    void newFilePermissions();
    void replacesExistingOutput_data();
    void replacesExistingOutput();
    void replacesThroughLinks_data();
    void replacesThroughLinks();
    void replacesLongNames_data();
    void replacesLongNames();
    void stopKeepsEarlierOutput_data();
    void stopKeepsEarlierOutput();
};

void TestWorkThreadCodec::roundTrip_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("tail"); // appended to the encoded file

    // Around the chunk and around the worker's read block (16 chunks).
    const int block = 16 * 3072;
    for (int size : {0, 1, 2, 3, 3071, 3072, 3073, 6144, block - 1, block, block + 1, 5 * block + 5})
        QTest::addRow("%d", size) << size << QByteArray();
    QTest::newRow("0 lf") << 0 << QByteArray("\n");
    QTest::newRow("3072 lf") << 3072 << QByteArray("\n");
    QTest::newRow("3073 crlf") << 3073 << QByteArray("\r\n");
    QTest::newRow("block crlf") << block << QByteArray("\r\n");
}

void TestWorkThreadCodec::roundTrip()
{
    QFETCH(int, size);
    QFETCH(QByteArray, tail);

    QTemporaryDir src, enc, dec;
    const QByteArray raw = randomBytes(size, quint32(size));
    writeFile(src.filePath("data"), raw);

    const QStringList encodeEvents = convert(src.filePath("data"), enc.path(), 0);
    const QByteArray text = readFile(enc.filePath("data.enc"));
    QCOMPARE(text, raw.toBase64());
    QCOMPARE(encodeEvents.last(), QStringLiteral("finished"));
    const QStringList encodeReports = progressOnly(encodeEvents);
    QCOMPARE(encodeReports.isEmpty(), size == 0);
    if (size)
        QCOMPARE(encodeReports.last(), progress(size, size));

    writeFile(src.filePath("data.enc"), text + tail);
    const QStringList decodeEvents = convert(src.filePath("data.enc"), dec.path(), 1);
    QCOMPARE(readFile(dec.filePath("data")), raw);
    const QStringList decodeReports = progressOnly(decodeEvents);
    const int encodedSize = text.size() + tail.size();
    QCOMPARE(decodeReports.isEmpty(), encodedSize == 0);
    if (encodedSize)
        QCOMPARE(decodeReports.last(), progress(encodedSize, encodedSize));
}

void TestWorkThreadCodec::encodeProgress_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("reports");

    const int c = 3072;
    QTest::newRow("empty") << 0 << QStringList();
    QTest::newRow("1 byte") << 1 << QStringList{progress(1, 1)};
    QTest::newRow("1 chunk") << c << QStringList{progress(c, c)};
    QTest::newRow("1 chunk + 1") << c + 1 << QStringList{progress(c + 1, c + 1)};
    QTest::newRow("200 chunks") << 200 * c << QStringList{progress(200 * c, 200 * c)};
    QTest::newRow("201 chunks") << 201 * c << QStringList{progress(617472, 617472)};
    QTest::newRow("201 chunks + 1") << 201 * c + 1 << QStringList{progress(617472, 617473), progress(617473, 617473)};
    QTest::newRow("401 chunks") << 401 * c << QStringList{progress(617472, 401 * c), progress(401 * c, 401 * c)};
    QTest::newRow("402 chunks") << 402 * c
        << QStringList{progress(617472, 402 * c), progress(401 * c, 402 * c), progress(402 * c, 402 * c)};
    QTest::newRow("402 chunks, last short") << 402 * c - 1
        << QStringList{progress(617472, 402 * c - 1), progress(401 * c, 402 * c - 1), progress(402 * c - 1, 402 * c - 1)};
    QTest::newRow("602 chunks") << 601 * c + 5
        << QStringList{progress(201 * c, 601 * c + 5), progress(401 * c, 601 * c + 5),
                       progress(601 * c, 601 * c + 5), progress(601 * c + 5, 601 * c + 5)};
}

void TestWorkThreadCodec::encodeProgress()
{
    QFETCH(int, size);
    QFETCH(QStringList, reports);

    QTemporaryDir src, out;
    writeFile(src.filePath("in"), QByteArray(size, 'x'));
    QCOMPARE(progressOnly(convert(src.filePath("in"), out.path(), 0)), reports);
}

void TestWorkThreadCodec::decodeProgress_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("reports");

    const int c = 4096;
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("1 chunk") << alphabetText(c) << QStringList{progress(c, c)};
    QTest::newRow("201 chunks") << alphabetText(201 * c) << QStringList{progress(823296, 823296)};
    QTest::newRow("201 chunks + 1") << alphabetText(201 * c + 1)
        << QStringList{progress(823296, 823297), progress(823297, 823297)};
    QTest::newRow("401 chunks") << alphabetText(401 * c)
        << QStringList{progress(823296, 401 * c), progress(401 * c, 401 * c)};
    QTest::newRow("402 chunks") << alphabetText(402 * c)
        << QStringList{progress(823296, 402 * c), progress(401 * c, 402 * c), progress(402 * c, 402 * c)};

    // Carriage returns count as input consumed but not towards a chunk.
    const QByteArray half = alphabetText(2048);
    QTest::newRow("a CR inside every chunk") << repeated(half + "\r" + half, 201) + "AAAA"
        << QStringList{progress(201 * 4097, 201 * 4097 + 4), progress(201 * 4097 + 4, 201 * 4097 + 4)};
    // A chunk ends with its 4096th character; the CR after it opens the next.
    QTest::newRow("a CR after every chunk") << repeated(alphabetText(c) + "\r", 201) + "AAAA"
        << QStringList{progress(201 * c + 200, 201 * 4097 + 4), progress(201 * 4097 + 4, 201 * 4097 + 4)};
    // Only CRs after a full chunk: one more chunk takes them.
    QTest::newRow("only CRs after the last full chunk") << alphabetText(201 * c) + "\r\r\r"
        << QStringList{progress(823296, 823299), progress(823299, 823299)};
    QTest::newRow("only CRs") << QByteArray(5000, '\r') << QStringList{progress(5000, 5000)};
}

void TestWorkThreadCodec::decodeProgress()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, reports);

    QTemporaryDir src, out;
    writeFile(src.filePath("in.enc"), text);
    QCOMPARE(progressOnly(convert(src.filePath("in.enc"), out.path(), 1)), reports);
}

// Inputs that are read in many blocks, with carriage returns where chunk
// and block edges fall.
void TestWorkThreadCodec::decodeChunksMatchTextModeReads_data()
{
    QTest::addColumn<QByteArray>("text");

    const int block = 64 * 1024; // the worker's read block when decoding
    QTest::newRow("crlf lines of 76") << wrapped(randomBytes(1200000, 7).toBase64(), 76, "\r\n");
    QTest::newRow("CR run across a block edge")
        << alphabetText(block - 6) + QByteArray(20, '\r') + alphabetText(900000);
    QTest::newRow("CRs ending the first block") << alphabetText(block - 3) + "\r\r\r" + alphabetText(900000);
    QTest::newRow("every other byte a CR") << repeated("Q\r", 900000);

    QByteArray mixed = alphabetText(1400000);
    QRandomGenerator gen(9);
    for (char &ch : mixed)
        if (gen.bounded(10) < 3)
            ch = '\r';
    QTest::newRow("CRs at random") << mixed;
}

void TestWorkThreadCodec::decodeChunksMatchTextModeReads()
{
    QFETCH(QByteArray, text);

    QTemporaryDir src, out;
    const QString input = src.filePath("in.enc");
    writeFile(input, text);
    const QStringList expected = textModeReports(input);
    QVERIFY(expected.size() >= 2);
    QCOMPARE(progressOnly(convert(input, out.path(), 1)), expected);
    QCOMPARE(readFile(out.filePath("in")), QByteArray::fromBase64(text));
}

// Whatever the input, the output is what decoding it all at once gives.
void TestWorkThreadCodec::decodeWholeInput_data()
{
    QTest::addColumn<QByteArray>("text");

    const QByteArray b64 = randomBytes(20000, 11).toBase64();
    QTest::newRow("lines of 76, lf") << wrapped(b64, 76, "\n");
    QTest::newRow("lines of 76, crlf") << wrapped(b64, 76, "\r\n");
    QTest::newRow("lines of 64, lf (PEM)") << wrapped(b64, 64, "\n");
    QTest::newRow("lines of 64, crlf") << wrapped(b64, 64, "\r\n");
    QTest::newRow("lines of 76 over several blocks") << wrapped(randomBytes(1100000, 12).toBase64(), 76, "\r\n");
    QTest::newRow("lines not a multiple of 4") << wrapped(b64, 75, "\n");

    QByteArray dirty = b64;
    QRandomGenerator gen(13);
    for (int i = 0; i < 3000; ++i)
        dirty.insert(int(gen.bounded(dirty.size())), " \t=*\x00\xff"[gen.bounded(6)]);
    QTest::newRow("bytes outside the alphabet anywhere") << dirty;
    QTest::newRow("pad characters inside") << repeated("QQ==QUI=QUJD", 2000);
    QTest::newRow("group left over at the end") << b64.left(8193);
    QTest::newRow("no alphabet character") << QByteArray("\n\r\n*** ==\n");
}

void TestWorkThreadCodec::decodeWholeInput()
{
    QFETCH(QByteArray, text);

    QTemporaryDir src, out;
    writeFile(src.filePath("in.txt"), text);
    const QStringList events = convert(src.filePath("in.txt"), out.path(), 1);
    QCOMPARE(readFile(out.filePath("in.txt.decoded")), QByteArray::fromBase64(text));
    QCOMPARE(progressOnly(events).last(), progress(text.size(), text.size()));
}

void TestWorkThreadCodec::newFilePermissions_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("022") << 022;
    QTest::newRow("077") << 077;
    QTest::newRow("002") << 002;
}

// A new output gets what a plain create gives under the current umask.
void TestWorkThreadCodec::newFilePermissions()
{
    QFETCH(int, mask);

    QTemporaryDir src, out;
    writeFile(src.filePath("a"), "abc");
    const mode_t previous = umask(mode_t(mask));
    QFile plain(out.filePath("plain"));
    const bool created = plain.open(QIODevice::WriteOnly);
    plain.close();
    const QStringList events = convert(src.filePath("a"), out.path(), 0);
    umask(previous);

    QVERIFY(created);
    QCOMPARE(events, (QStringList{progress(3, 3), "complete 1 1", "finished"}));
    QCOMPARE(QFile::permissions(out.filePath("a.enc")), QFile::permissions(out.filePath("plain")));
}

void TestWorkThreadCodec::replacesExistingOutput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("shorter than before") << QByteArray("abc");
    QTest::newRow("empty") << QByteArray();
}

void TestWorkThreadCodec::replacesExistingOutput()
{
    QFETCH(QByteArray, input);

    QTemporaryDir src, out;
    writeFile(src.filePath("a"), input);
    writeFile(out.filePath("a.enc"), QByteArray(10000, 'Z'));
    convert(src.filePath("a"), out.path(), 0);
    QCOMPARE(snapshot(out.path()),
             QStringList{"a.enc = " + QCryptographicHash::hash(input.toBase64(), QCryptographicHash::Sha1).toHex()});
}

void TestWorkThreadCodec::replacesThroughLinks_data()
{
    QTest::addColumn<bool>("hardLinkToInput"); // else a symlink to another file
    QTest::newRow("symlink to another file") << false;
    QTest::newRow("hard link to the input") << true;
}

// An output path that links elsewhere: a symlink's target gets the new
// content and the link stays; a hard link of the input is replaced as an
// entry of its own, so the input keeps its bytes.
void TestWorkThreadCodec::replacesThroughLinks()
{
    QFETCH(bool, hardLinkToInput);

    QTemporaryDir src, out;
    const QByteArray data = randomBytes(5000, 3);
    writeFile(src.filePath("a"), data);
    if (hardLinkToInput) {
        QVERIFY(::link(QFile::encodeName(src.filePath("a")).constData(),
                       QFile::encodeName(out.filePath("a.enc")).constData()) == 0);
    } else {
        writeFile(out.filePath("target"), "old target");
        QVERIFY(QFile::link(out.filePath("target"), out.filePath("a.enc")));
    }

    const QStringList events = convert(src.filePath("a"), out.path(), 0);
    QCOMPARE(events, (QStringList{progress(5000, 5000), "complete 1 1", "finished"}));
    QCOMPARE(readFile(out.filePath("a.enc")), data.toBase64());
    QCOMPARE(readFile(src.filePath("a")), data);
    if (!hardLinkToInput) {
        QCOMPARE(QFileInfo(out.filePath("a.enc")).symLinkTarget(), out.filePath("target"));
        QCOMPARE(readFile(out.filePath("target")), data.toBase64());
    }
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
             hardLinkToInput ? 1 : 2); // no temporary file left
}

void TestWorkThreadCodec::replacesLongNames_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("249 bytes") << 249;
    QTest::newRow("255 bytes") << 255;
}

// An existing output whose name is as long as the file system allows is
// replaced like any other: the temporary file's name is short.
void TestWorkThreadCodec::replacesLongNames()
{
    QFETCH(int, length);

    QTemporaryDir src, out;
    const QString inputName(length - 4, QLatin1Char('x'));
    writeFile(src.filePath(inputName), "abc");
    writeFile(out.filePath(inputName + ".enc"), "old");

    const QStringList events = convert(src.filePath(inputName), out.path(), 0);
    QCOMPARE(events, (QStringList{progress(3, 3), "complete 1 1", "finished"}));
    QCOMPARE(snapshot(out.path()),
             QStringList{inputName + ".enc = " + QCryptographicHash::hash("YWJj", QCryptographicHash::Sha1).toHex()});
}

void TestWorkThreadCodec::stopKeepsEarlierOutput_data()
{
    QTest::addColumn<int>("decode");
    QTest::addColumn<bool>("earlier");
    QTest::newRow("encode, earlier output") << 0 << true;
    QTest::newRow("encode, no earlier output") << 0 << false;
    QTest::newRow("decode, earlier output") << 1 << true;
    QTest::newRow("decode, no earlier output") << 1 << false;
}

// A stop leaves part of a conversion. It never takes the place of an
// earlier output, which stays byte for byte; where there was none, the
// part is kept, and the run says which it was.
void TestWorkThreadCodec::stopKeepsEarlierOutput()
{
    QFETCH(int, decode);
    QFETCH(bool, earlier);

    QTemporaryDir src, out;
    const QByteArray raw = randomBytes(300 * 3072, 9);
    const QByteArray content = decode ? raw.toBase64() : raw;
    writeFile(src.filePath("big.enc"), content);
    const QString output = out.filePath(decode ? "big" : "big.enc.enc");
    const QByteArray old = "GOOD-OLD-OUTPUT";
    if (earlier)
        writeFile(output, old);

    // The first report comes with the 201st chunk; the stop then takes
    // effect before the 202nd.
    const QStringList events = runJob({src.filePath("big.enc")}, out.path(), decode,
                                      [](WorkThread &w, const QString &e) {
                                          if (e.startsWith("progress "))
                                              w.Stop();
                                      });
    const QString stopped = QStringLiteral("stopped 0 1 %1 %2").arg(output, earlier ? "unchanged" : "incomplete");
    QCOMPARE(events.mid(events.size() - 4), (QStringList{"complete 1 1", "debug Stopped!", stopped, "finished"}));
    const QByteArray part = decode ? raw.left(201 * 3072) : raw.left(201 * 3072).toBase64();
    QCOMPARE(readFile(output), earlier ? old : part);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QFileInfo(output).fileName()});
}

QTEST_GUILESS_MAIN(TestWorkThreadCodec)
#include "tst_workthread_codec.moc"
