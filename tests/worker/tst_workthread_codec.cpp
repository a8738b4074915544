// Converting single files: the bytes written, the chunk positions and the
// progress reports, in both directions.
#include "workerfixture.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <atomic>
#include <thread>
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

// How far this process has read the file at `path`, or -1 while it is not
// open: the offset of its descriptor, as /proc/self/fdinfo gives it.
qint64 readOffset(const QByteArray &path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        if (n < 0 || QByteArray(target, int(n)) != path)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = info.readLine();
        if (line.startsWith("pos:"))
            return line.mid(4).trimmed().toLongLong();
    }
    return -1;
}

// Sets fs.protected_symlinks while it exists, then puts it back.
class ProtectedSymlinks
{
public:
    explicit ProtectedSymlinks(int value)
    {
        QFile f(path());
        if (f.open(QIODevice::ReadOnly))
            previous = f.readAll().trimmed();
        ok = !previous.isEmpty() && write(QByteArray::number(value));
    }
    ~ProtectedSymlinks()
    {
        if (ok)
            write(previous);
    }
    bool ok = false;

private:
    static QString path() { return QStringLiteral("/proc/sys/fs/protected_symlinks"); }
    static bool write(const QByteArray &value)
    {
        QFile f(path());
        return f.open(QIODevice::WriteOnly) && f.write(value + '\n') == value.size() + 1 && f.flush();
    }
    QByteArray previous;
};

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
    void kernelLinkProtection_data();
    void kernelLinkProtection();
    void folderRenamedDuringRun_data();
    void folderRenamedDuringRun();
    void inputLinkWithoutSize();
    void stopKeepsEarlierOutput_data();
    void stopKeepsEarlierOutput();
    void stopInsideCarriageReturns_data();
    void stopInsideCarriageReturns();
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
    QTest::addColumn<int>("mode"); // of the earlier output
    QTest::newRow("shorter than before") << QByteArray("abc") << 0644;
    QTest::newRow("empty") << QByteArray() << 0640;
}

// The new file takes the earlier one's place and its permissions, whatever
// the umask would give a new file.
void TestWorkThreadCodec::replacesExistingOutput()
{
    QFETCH(QByteArray, input);
    QFETCH(int, mode);

    QTemporaryDir src, out;
    writeFile(src.filePath("a"), input);
    writeFile(out.filePath("a.enc"), QByteArray(10000, 'Z'));
    QVERIFY(::chmod(QFile::encodeName(out.filePath("a.enc")).constData(), mode_t(mode)) == 0);
    const mode_t previous = umask(077);
    convert(src.filePath("a"), out.path(), 0);
    umask(previous);
    QCOMPARE(snapshot(out.path()),
             QStringList{"a.enc = " + QCryptographicHash::hash(input.toBase64(), QCryptographicHash::Sha1).toHex()});
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(out.filePath("a.enc")).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
}

void TestWorkThreadCodec::replacesThroughLinks_data()
{
    QTest::addColumn<int>("decode");
    QTest::addColumn<QStringList>("layout"); // under a fresh folder %R
    QTest::addColumn<QString>("outDir");     // as typed, relative to %R
    QTest::addColumn<QString>("input");      // relative to %R
    QTest::addColumn<QString>("failure");    // empty when it converts
    QTest::addColumn<QStringList>("changes"); // all that differs afterwards

    QTest::newRow("symlink to another file")
        << 0 << QStringList{"in/a=hello", "out/target=old target", "out/a.enc->target"} << "out" << "in/a"
        << "" << QStringList{"out/target=aGVsbG8="};
    // Another name of the input's own file: replacing it would keep the
    // input's bytes, but a file is known by what it is, not by its name.
    QTest::newRow("hard link to the input")
        << 0 << QStringList{"in/a=hello", "out/a.enc=>in/a"} << "out" << "in/a"
        << "Cannot create %R/out/a.enc: It is the input file" << QStringList();
    // The link's relative target is taken from the folder it really sits
    // in, not from the folder link that led to it.
    const QStringList linkedOut{"real/out/", "outlink->%R/real/out", "in/f=new input"};
    QTest::newRow("link in a linked folder")
        << 0 << linkedOut + QStringList{"real/data/f.enc=A", "data/f.enc=B", "real/out/f.enc->../data/f.enc"}
        << "outlink" << "in/f" << "" << QStringList{"real/data/f.enc=bmV3IGlucHV0"};
    const QString notes = "aGVsbG8gd29ybGQ=\n# my notes, not base64: keep me\n";
    QTest::newRow("link in a linked folder, dangling for the file system")
        << 1 << QStringList{"real/out/", "outlink->%R/real/out", "data/g.enc=" + notes, "real/out/g->../data/g.enc"}
        << "outlink" << "data/g.enc" << "Cannot create %R/outlink/g: No such file or directory" << QStringList();
    QTest::newRow("link in a linked folder, made where the file system says")
        << 1 << QStringList{"real/out/", "real/data/", "outlink->%R/real/out", "data/g.enc=" + notes,
                            "real/out/g->../data/g.enc"}
        << "outlink" << "data/g.enc" << ""
        << QStringList{"real/data/g.enc=" + QString::fromUtf8(QByteArray::fromBase64(notes.toUtf8()))};
    QTest::newRow("typed .. after a folder link")
        << 0 << linkedOut + QStringList{"real/data/"} << "outlink/../data" << "in/f"
        << "" << QStringList{"real/data/f.enc=bmV3IGlucHV0"};
    QTest::newRow("typed .. after a folder link, a decoy where the text leads")
        << 0 << linkedOut + QStringList{"real/data/", "data/"} << "outlink/../data" << "in/f"
        << "" << QStringList{"real/data/f.enc=bmV3IGlucHV0"};
    QTest::newRow("chain through linked folders")
        << 0 << linkedOut + QStringList{"real/out/f.enc->../blink/f.enc", "real/blink->../far/b",
                                        "far/b/f.enc=old", "blink/f.enc=decoy"}
        << "outlink" << "in/f" << "" << QStringList{"far/b/f.enc=bmV3IGlucHV0"};
    QTest::newRow("chain back to the input")
        << 0 << linkedOut + QStringList{"real/out/f.enc->../../in/f"}
        << "outlink" << "in/f" << "Cannot create %R/outlink/f.enc: It is the input file" << QStringList();
}

// An output path that leads through links replaces the file that opening
// it would reach, found as the file system finds it, and nothing else.
void TestWorkThreadCodec::replacesThroughLinks()
{
    QFETCH(int, decode);
    QFETCH(QStringList, layout);
    QFETCH(QString, outDir);
    QFETCH(QString, input);
    QFETCH(QString, failure);
    QFETCH(QStringList, changes);

    QTemporaryDir dir;
    const QString root = dir.path();
    makeLayout(root, layout);
    const QStringList before = layoutOf(root);

    const QStringList events = convert(root + '/' + input, root + '/' + outDir, decode);
    if (failure.isEmpty()) {
        QVERIFY2(!events.join(' ').contains("failed"), qPrintable(events.join('\n')));
    } else {
        failure.replace("%R", root);
        QVERIFY2(events.contains("failed 1 " + failure), qPrintable(events.join('\n')));
    }
    QCOMPARE(layoutOf(root), changedLayout(before, changes));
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

void TestWorkThreadCodec::kernelLinkProtection_data()
{
    QTest::addColumn<int>("protection");   // fs.protected_symlinks
    QTest::addColumn<int>("folderMode");   // of the shared folder
    QTest::addColumn<bool>("folderOwned"); // the shared folder belongs to another user
    QTest::addColumn<bool>("linkOwned");   // the link belongs to another user
    QTest::addColumn<bool>("asFolder");    // the link is the output folder, not the output
    QTest::addColumn<bool>("refused");

    QTest::newRow("another user's link to a file") << 1 << 01777 << false << true << false << true;
    QTest::newRow("another user's link as the output folder") << 1 << 01777 << false << true << true << true;
    QTest::newRow("own link to a file") << 1 << 01777 << false << false << false << false;
    QTest::newRow("own link as the output folder") << 1 << 01777 << false << false << true << false;
    QTest::newRow("the folder owner's link") << 1 << 01777 << true << true << false << false;
    QTest::newRow("a folder that is not sticky") << 1 << 0777 << false << true << false << false;
    QTest::newRow("protection off") << 0 << 01777 << false << true << false << false;
    QTest::newRow("protection off, output folder") << 0 << 01777 << false << true << true << false;
}

// In a sticky world-writable folder the kernel follows another user's link
// only where its protection allows. An output path is followed exactly so:
// a link the kernel refuses fails the entry and nothing is written.
void TestWorkThreadCodec::kernelLinkProtection()
{
    QFETCH(int, protection);
    QFETCH(int, folderMode);
    QFETCH(bool, folderOwned);
    QFETCH(bool, linkOwned);
    QFETCH(bool, asFolder);
    QFETCH(bool, refused);

    if (geteuid() != 0)
        QSKIP("setting fs.protected_symlinks and the owners of links needs root");
    const ProtectedSymlinks setting(protection);
    if (!setting.ok)
        QSKIP("fs.protected_symlinks cannot be set here");
    const uid_t other = 65534; // nobody

    QTemporaryDir dir;
    const QString root = dir.path();
    makeLayout(root, {"in/report.txt=new input", "victim/important=KEEP", "shared/"});
    const QByteArray shared = QFile::encodeName(root + "/shared");
    QVERIFY(::chmod(shared.constData(), mode_t(folderMode)) == 0);
    if (folderOwned)
        QVERIFY(::chown(shared.constData(), other, other) == 0);
    const QString link = root + (asFolder ? "/shared/outdir" : "/shared/report.txt.enc");
    QVERIFY(QFile::link(asFolder ? "../victim" : "../victim/important", link));
    if (linkOwned)
        QVERIFY(::lchown(QFile::encodeName(link).constData(), other, other) == 0);

    // The rows say what this kernel does.
    const int probe = ::open(QFile::encodeName(link).constData(), O_PATH | O_CLOEXEC);
    const bool kernelRefuses = probe < 0 && errno == EACCES;
    if (probe >= 0)
        ::close(probe);
    QCOMPARE(kernelRefuses, refused);

    const QStringList before = layoutOf(root);
    const QString outDir = root + (asFolder ? "/shared/outdir" : "/shared");
    const QStringList events = convert(root + "/in/report.txt", outDir, 0);
    if (refused) {
        QVERIFY2(events.contains("failed 1 Cannot create " + outDir + "/report.txt.enc: Permission denied"),
                 qPrintable(events.join('\n')));
        QCOMPARE(layoutOf(root), before);
    } else {
        QVERIFY2(!events.join(' ').contains("failed"), qPrintable(events.join('\n')));
        QCOMPARE(layoutOf(root), changedLayout(before, {asFolder ? "victim/report.txt.enc=bmV3IGlucHV0"
                                                                 : "victim/important=bmV3IGlucHV0"}));
    }
}

void TestWorkThreadCodec::folderRenamedDuringRun_data()
{
    QTest::addColumn<int>("decode");
    QTest::addColumn<bool>("inputChanges"); // and then the entry fails
    QTest::newRow("encode") << 0 << false;
    QTest::newRow("decode") << 1 << false;
    QTest::newRow("encode, then fails") << 0 << true;
    QTest::newRow("decode, then fails") << 1 << true;
}

// The output folder is renamed, and another made under its name, while a
// file converts into it. The output lands in the folder that was checked,
// under its new name, or fails there; either way no temporary file stays
// behind, and the new folder is left alone.
void TestWorkThreadCodec::folderRenamedDuringRun()
{
    QFETCH(int, decode);
    QFETCH(bool, inputChanges);

    QTemporaryDir src, dst;
    const QByteArray raw = randomBytes(700 * 3072, 12);
    const QString input = src.filePath("big.enc");
    writeFile(input, decode ? raw.toBase64() : raw);
    const QString out = dst.filePath("out");
    const QString moved = dst.filePath("out.moved");
    const QString name = decode ? "big" : "big.enc.enc";
    const QByteArray old = "GOOD-OLD-OUTPUT";
    QVERIFY(QDir().mkpath(out));
    writeFile(out + "/" + name, old);

    bool done = false;
    const QStringList events = runJob({input}, out, decode, [&](WorkThread &, const QString &e) {
        if (done || !e.startsWith("progress "))
            return;
        done = true;
        QVERIFY(QDir().rename(out, moved));
        QVERIFY(QDir().mkdir(out));
        if (inputChanges) {
            waitForNextTimeStamp(input);
            QFile f(input);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.write("QUJD") == 4);
        }
    });
    QVERIFY(done);

    QByteArray kept;
    if (inputChanges) {
        const QString reason = "Cannot read " + input + ": File changed while being read";
        QVERIFY2(events.contains("failed 1 " + reason), qPrintable(events.join('\n')));
        kept = old;
    } else {
        QVERIFY2(!events.join(' ').contains("failed"), qPrintable(events.join('\n')));
        kept = decode ? raw : raw.toBase64();
    }
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(kept, QCryptographicHash::Sha1).toHex());
    QCOMPARE(snapshot(dst.path()), (QStringList{"out.moved/", "out.moved/" + name + " = " + digest, "out/"}));
}

// /proc/self/exe is a link that reports no size, to a file that does.
void TestWorkThreadCodec::inputLinkWithoutSize()
{
    const QString exe = QStringLiteral("/proc/self/exe");
    QFileInfo info(exe);
    if (!info.isSymLink())
        QSKIP("no /proc here");
    QTemporaryDir out;
    const QStringList events = convert(exe, out.path(), 0);
    QVERIFY2(!events.join(' ').contains("failed"), qPrintable(events.join('\n')));
    QCOMPARE(readFile(out.filePath("exe.enc")), readFile(exe).toBase64());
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

void TestWorkThreadCodec::stopInsideCarriageReturns_data()
{
    QTest::addColumn<bool>("earlier");
    QTest::addColumn<int>("carried");    // characters of an unfinished group of four the chunk begins with
    QTest::addColumn<bool>("textInRun"); // each block of the run holds a character of the chunk
    QTest::newRow("earlier output") << true << 1 << false;
    QTest::newRow("no earlier output") << false << 1 << false;
    QTest::newRow("no earlier output, 2 carried") << false << 2 << false;
    QTest::newRow("no earlier output, 3 carried") << false << 3 << false;
    QTest::newRow("no earlier output, text in the run") << false << 3 << true;
    QTest::newRow("earlier output, text in the run") << true << 2 << true;
}

// Carriage returns do not count in a chunk, so a long run of them is one
// chunk however long it is. A stop there is still taken within a block of
// reading, and ends the file as a stop before that chunk would have: where
// there was no earlier output, what stays is exactly the decoding of the
// chunks before, the bytes of the group they left unfinished included.
void TestWorkThreadCodec::stopInsideCarriageReturns()
{
    QFETCH(bool, earlier);
    QFETCH(int, carried);
    QFETCH(bool, textInRun);

    // Wrapped text, so that ten chunks end inside a group of four; spaces
    // in front move that end to leave the row's number of characters over.
    // The eleventh chunk starts with some text of its own before the
    // carriage returns.
    const qint64 block = 64 * 1024;
    const QByteArray lines = wrapped(randomBytes(12 * 3072, 4).toBase64(), 76, "\n");
    QByteArray text;
    for (int spaces = 0; spaces < 4 && text.isEmpty(); ++spaces) {
        const QByteArray candidate = QByteArray(spaces, ' ') + lines;
        const QByteArray first = candidate.left(10 * 4096);
        if ((first.size() - first.count('\n') - spaces) % 4 == carried)
            text = candidate.left(10 * 4096 + 200);
    }
    QVERIFY(!text.isEmpty());
    const QByteArray tenChunks = QByteArray::fromBase64(text.left(10 * 4096));
    QTemporaryDir src, out;
    const QString input = src.filePath("cr.b64");
    const QString output = out.filePath("cr.b64.decoded");
    const QByteArray old = "GOOD-OLD-OUTPUT";

    // The stop has to come while the worker is inside the run; should this
    // machine read a run through before the test gets to it, it tries a
    // longer one (short enough that its characters stay within the chunk).
    for (const int mib : {16, 32, 56}) {
        QByteArray inRun; // the run's characters of text
        {
            QFile f(input);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
            // A MiB is a whole number of blocks, so each holds its
            // character at the same place.
            QByteArray returns(1024 * 1024, '\r');
            if (textInRun)
                for (qint64 at = (block + 1000 - text.size() % block) % block; at < returns.size(); at += block)
                    returns[int(at)] = 'Q';
            for (int i = 0; i < mib; ++i) {
                f.write(returns);
                if (textInRun)
                    inRun += QByteArray(returns.count('Q'), 'Q');
            }
            f.write("QUJD");
        }
        const qint64 size = QFileInfo(input).size();
        if (earlier)
            writeFile(output, old);
        else
            QFile::remove(output);

        WorkThread worker;
        worker.AddFile(input);
        worker.SetDecode(1);
        worker.SetOutputDir(out.path());
        Recording r;
        std::atomic<bool> finished{false};
        record(worker, r, [&finished](const QString &e) {
            if (e == QLatin1String("finished"))
                finished = true;
        });
        std::thread run([&worker] { worker.Process(); });
        const QByteArray path = QFile::encodeName(QFileInfo(input).canonicalFilePath());
        qint64 stoppedAt = -1;
        for (;;) {
            const qint64 at = readOffset(path);
            if (at >= block && at < size - 2 * block) {
                worker.Stop();
                stoppedAt = at;
                break;
            }
            if (at >= size - 2 * block || finished)
                break;
        }
        run.join();
        const QStringList events = r.take();
        if (stoppedAt < 0)
            continue;

        // No report: the chunk in hand never ended, and the ten before it
        // are too few for one.
        QCOMPARE(events, (QStringList{"complete 1 1",
                                      QStringLiteral("stopped 0 1 %1 %2").arg(output, earlier ? "unchanged" : "incomplete"),
                                      "finished"}));
        QVERIFY(QByteArray::fromBase64(text + inRun + "QUJD").startsWith(tenChunks));
        QCOMPARE(readFile(output), earlier ? old : tenChunks);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QFileInfo(output).fileName()});
        return;
    }
    QFAIL("every run of carriage returns was read through before the stop");
}

QTEST_GUILESS_MAIN(TestWorkThreadCodec)
#include "tst_workthread_codec.moc"
