// The job as a whole: the meta-object the window connects to, output naming
// and how the directory text is joined to it, list handling and stopping.
#include "workerfixture.h"

#include <QMetaMethod>
#include <QProcess>
#include <QStandardPaths>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace WorkerFixture;

namespace {

// Inputs for one direction: raw bytes when encoding, CRLF-wrapped base64
// (64 characters a line, as PEM files have it) when decoding. With these
// lines the 201st chunk ends inside a group of four, so a stop there leaves
// a partial group for the decoder to finish.
QByteArray inputFor(int decode, int rawSize, quint32 seed)
{
    const QByteArray raw = randomBytes(rawSize, seed);
    return decode ? wrapped(raw.toBase64(), 64, "\r\n") : raw;
}

// What converting the first `consumed` bytes of input gives.
QByteArray convertedPrefix(int decode, const QByteArray &input, qint64 consumed)
{
    const QByteArray part = input.left(int(consumed));
    return decode ? QByteArray::fromBase64(part) : part.toBase64();
}

std::atomic<int> stoppingMessages{0};
std::atomic<int> stoppedMessages{0};

void countStops(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg)
        return;
    if (text == QLatin1String("Stopping"))
        ++stoppingMessages;
    else if (text == QLatin1String("Stopped!"))
        ++stoppedMessages;
}

// Runs a helper program quietly; true when it succeeds.
bool succeeds(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// A FAT image mounted through FUSE at `dir`, numbered with the file
// system's own inodes, as a USB stick is: one file answers to every case of
// its name.
class FatMount
{
public:
    FatMount(const QString &image, const QString &dir) : dir(dir)
    {
        const QString mkfs = QStandardPaths::findExecutable("mkfs.vfat", {"/sbin", "/usr/sbin", "/usr/bin"});
        const QString fusefat = QStandardPaths::findExecutable("fusefat");
        if (mkfs.isEmpty() || fusefat.isEmpty() || !QFileInfo::exists("/dev/fuse")) {
            why = "needs mkfs.vfat, fusefat and /dev/fuse";
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024)) {
            why = "cannot make the image";
            return;
        }
        file.close();
        if (!succeeds(mkfs, {"-n", "STICK", image})) {
            why = "mkfs.vfat failed";
            return;
        }
        struct stat before, after;
        if (!succeeds(fusefat, {"-o", "rw+,use_ino", image, dir})
            || ::stat(QFile::encodeName(dir).constData(), &after) != 0
            || ::stat(QFile::encodeName(dir + "/..").constData(), &before) != 0
            || after.st_dev == before.st_dev) {
            why = "fusefat cannot mount here";
            return;
        }
        mounted = true;
    }
    ~FatMount()
    {
        if (mounted)
            succeeds("fusermount", {"-u", dir});
    }
    bool mounted = false;
    QString why;

private:
    QString dir;
};

} // namespace

class TestWorkThreadJob : public QObject
{
    Q_OBJECT

private slots:
    void metaObject();
    void outputPath_data();
    void outputPath();
    void separatorOnDisk_data();
    void separatorOnDisk();
    void emptyList();
    void missingAndDirectoryEntriesCount();
    void runLayouts_data();
    void runLayouts();
    void caseInsensitiveFolder_data();
    void caseInsensitiveFolder();
    void stopBeforeStart();
    void stopDuringSecondOfThree_data();
    void stopDuringSecondOfThree();
    void stopAfterLastChunk_data();
    void stopAfterLastChunk();
    void stopIfAlive();
    void stopIfAliveUnderContention();

private:
    void addDirections();
};

void TestWorkThreadJob::addDirections()
{
    QTest::addColumn<int>("decode");
    QTest::newRow("encode") << 0;
    QTest::newRow("decode") << 1;
}

void TestWorkThreadJob::metaObject()
{
    const QMetaObject &mo = WorkThread::staticMetaObject;
    QCOMPARE(mo.className(), "WorkThread");
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 4);
    QCOMPARE(mo.propertyCount() - mo.propertyOffset(), 0);
    QCOMPARE(mo.enumeratorCount() - mo.enumeratorOffset(), 0);
    QCOMPARE(mo.classInfoCount() - mo.classInfoOffset(), 0);

    struct Expected
    {
        const char *signature;
        QMetaMethod::MethodType type;
        QList<QByteArray> names;
    };
    const Expected expected[] = {
        {"Finished()", QMetaMethod::Signal, {}},
        // moc spells qint64 as qlonglong.
        {"UpdateProgress(qlonglong,qlonglong)", QMetaMethod::Signal, {"Position", "Size"}},
        {"FileComplete(int,int)", QMetaMethod::Signal, {"index", "count"}},
        {"Process()", QMetaMethod::Slot, {}},
    };
    for (int i = 0; i < 4; ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        QCOMPARE(m.methodSignature(), QByteArray(expected[i].signature));
        QCOMPARE(m.methodType(), expected[i].type);
        QCOMPARE(m.access(), QMetaMethod::Public);
        QCOMPARE(m.parameterNames(), expected[i].names);
    }
    // The setters, Stop and the codecs are plain members.
    for (const char *plain : {"Stop()", "SetDecode(int)", "SetOutputDir(QString)", "AddFile(QString)",
                              "EncodeFile(QString,QString)", "DecodeFile(QString,QString)"})
        QCOMPARE(mo.indexOfMethod(plain), -1);

    // FileFailed comes from the base class and still reaches a string-based
    // connection to the worker.
    const int failed = mo.indexOfSignal("FileFailed(int,QString,QString)");
    QVERIFY(failed >= 0);
    QVERIFY(failed < mo.methodOffset());
    QCOMPARE(mo.method(failed).parameterNames(), (QList<QByteArray>{"index", "reason", "path"}));

    WorkThread worker;
    QVERIFY(!worker.parent());
    QSignalSpy spy(&worker, SIGNAL(FileFailed(int,QString,QString)));
    QVERIFY(spy.isValid());
    QTemporaryDir tmp;
    const QString missing = tmp.filePath(QStringLiteral("missing"));
    worker.AddFile(missing);
    worker.SetOutputDir(tmp.path());
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Cannot open %1: No such file or directory").arg(missing)));
    worker.Process();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(spy.at(0).at(2).toString(), missing);
}

void TestWorkThreadJob::outputPath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("decode");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dirAfter");

    // Joining the directory text and the name.
    QTest::newRow("empty dir is the root") << "" << "/data/report.txt" << 0 << "/report.txt.enc" << "/";
    QTest::newRow("relative dir gets a slash") << "out" << "a/b/report.txt" << 0 << "out/report.txt.enc" << "out/";
    QTest::newRow("slash kept") << "out/" << "report.txt" << 0 << "out/report.txt.enc" << "out/";
    QTest::newRow("backslash kept") << "C:\\out\\" << "x.bin" << 0 << "C:\\out\\x.bin.enc" << "C:\\out\\";
    QTest::newRow("mixed separators untouched") << "a\\b/c" << "x.bin" << 0 << "a\\b/c/x.bin.enc" << "a\\b/c/";
    QTest::newRow("spaces kept") << " out " << "x" << 0 << " out /x.enc" << " out /";

    // Naming, encoding: always ".enc" appended.
    QTest::newRow("encode .enc again") << "o/" << "archive.enc" << 0 << "o/archive.enc.enc" << "o/";
    QTest::newRow("encode no extension") << "o/" << "/in/README" << 0 << "o/README.enc" << "o/";

    // Naming, decoding: a final lower-case ".enc" is removed, else ".decoded".
    QTest::newRow("decode .enc removed") << "o/" << "archive.zip.enc" << 1 << "o/archive.zip" << "o/";
    QTest::newRow("decode only the last .enc") << "o/" << "data.enc.enc" << 1 << "o/data.enc" << "o/";
    QTest::newRow("decode upper case") << "o/" << "notes.ENC" << 1 << "o/notes.ENC.decoded" << "o/";
    QTest::newRow("decode other name") << "o/" << "/x/notes.txt" << 1 << "o/notes.txt.decoded" << "o/";
    QTest::newRow("decode .enc inside") << "o/" << "a.enc.txt" << 1 << "o/a.enc.txt.decoded" << "o/";
    QTest::newRow("decode name is .enc") << "o/" << "/x/.enc" << 1 << "o/" << "o/";
    QTest::newRow("decode flag 2") << "o/" << "a.enc" << 2 << "o/a" << "o/";
    QTest::newRow("decode flag -1") << "o/" << "a.txt" << -1 << "o/a.txt.decoded" << "o/";
}

void TestWorkThreadJob::outputPath()
{
    QFETCH(QString, dir);
    QFETCH(QString, input);
    QFETCH(int, decode);
    QFETCH(QString, path);
    QFETCH(QString, dirAfter);

    QCOMPARE(WorkThread::OutputPath(dir, input, decode), path);
    QCOMPARE(dir, dirAfter);
    // The separator is added once: the stored text now ends in one.
    QCOMPARE(WorkThread::OutputPath(dir, input, decode), path);
    QCOMPARE(dir, dirAfter);
}

void TestWorkThreadJob::separatorOnDisk_data()
{
    QTest::addColumn<QString>("dirText");
    QTest::addColumn<QString>("written"); // relative to the working directory

    QTest::newRow("relative") << "out" << "out/in.txt.enc";
    QTest::newRow("trailing slash") << "out/" << "out/in.txt.enc";
    QTest::newRow("double slash") << "./out//" << "out/in.txt.enc";
    // Not a separator here: the backslash becomes part of the file name.
    QTest::newRow("trailing backslash") << "out\\" << "out\\in.txt.enc";
}

void TestWorkThreadJob::separatorOnDisk()
{
    QFETCH(QString, dirText);
    QFETCH(QString, written);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("src")));
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("out")));
    writeFile(tmp.filePath(QStringLiteral("src/in.txt")), "hello");

    struct Cwd
    {
        const QString previous = QDir::currentPath();
        ~Cwd() { QDir::setCurrent(previous); }
    } restore;
    QVERIFY(QDir::setCurrent(tmp.path()));
    const QStringList events = runJob({QStringLiteral("src/in.txt"), tmp.filePath(QStringLiteral("src/in.txt"))},
                                      dirText, 0);

    QCOMPARE(events, (QStringList{progress(5, 5), "complete 1 2", progress(5, 5), "complete 2 2", "finished"}));
    QCOMPARE(readFile(tmp.filePath(written)), QByteArray("aGVsbG8="));
    // Nothing else was written anywhere.
    QStringList expected = {QStringLiteral("out/"), QStringLiteral("src/"),
                            QStringLiteral("src/in.txt = ") + QCryptographicHash::hash("hello", QCryptographicHash::Sha1).toHex(),
                            written + QStringLiteral(" = ") + QCryptographicHash::hash("aGVsbG8=", QCryptographicHash::Sha1).toHex()};
    expected.sort();
    QCOMPARE(snapshot(tmp.path()), expected);
}

void TestWorkThreadJob::emptyList()
{
    QCOMPARE(runJob({}, QStringLiteral("out"), 0), QStringList{"finished"});
    QCOMPARE(runJob({}, QString(), 1), QStringList{"finished"});
}

void TestWorkThreadJob::missingAndDirectoryEntriesCount()
{
    QTemporaryDir src, out;
    writeFile(src.filePath(QStringLiteral("a.txt")), "abc");
    QVERIFY(QDir(src.path()).mkdir(QStringLiteral("sub")));
    const QString a = src.filePath(QStringLiteral("a.txt"));
    const QString sub = src.filePath(QStringLiteral("sub"));
    const QString missing = src.filePath(QStringLiteral("missing"));
    const QString isDir = QStringLiteral("Cannot open %1: Is a directory").arg(sub);
    const QString gone = QStringLiteral("Cannot open %1: No such file or directory").arg(missing);

    const QStringList events = runJob({a, sub, missing, a}, out.path(), 0);
    QCOMPARE(events, (QStringList{
        progress(3, 3), "complete 1 4",
        "warning " + isDir, "failed 2 " + isDir, "complete 2 4",
        "warning " + gone, "failed 3 " + gone, "complete 3 4",
        progress(3, 3), "complete 4 4",
        "finished"}));
    QCOMPARE(snapshot(out.path()),
             QStringList{"a.txt.enc = " + QCryptographicHash::hash("YWJj", QCryptographicHash::Sha1).toHex()});
}

void TestWorkThreadJob::runLayouts_data()
{
    QTest::addColumn<int>("decode");
    QTest::addColumn<QStringList>("layout");  // under a fresh folder %R
    QTest::addColumn<QString>("outDir");      // relative to %R
    QTest::addColumn<QStringList>("inputs");  // relative to %R
    QTest::addColumn<QStringList>("failures"); // "INDEX REASON"
    QTest::addColumn<QStringList>("changes"); // all that differs afterwards

    const QString undecodable = QString::fromUtf8(QByteArray::fromBase64("PRECIOUS"));
    QTest::newRow("output is a later entry's input")
        << 0 << QStringList{"x=ORIGINAL-X", "x.enc=USER-DATA"} << "" << QStringList{"x", "x.enc"}
        << QStringList{"1 Cannot create %R/x.enc: It is another listed input: %R/x.enc"}
        << QStringList{"x.enc.enc=VVNFUi1EQVRB"};
    QTest::newRow("decoded output is a later entry's input")
        << 1 << QStringList{"a=PRECIOUS", "a.enc=aGVsbG8="} << "" << QStringList{"a.enc", "a"}
        << QStringList{"1 Cannot create %R/a: It is another listed input: %R/a"}
        << QStringList{"a.decoded=" + undecodable};
    QTest::newRow("output is an earlier entry's input")
        << 1 << QStringList{"a=aGk=", "a.enc=aGVsbG8="} << "" << QStringList{"a", "a.enc"}
        << QStringList{"2 Cannot create %R/a: It is another listed input: %R/a"}
        << QStringList{"a.decoded=hi"};
    QTest::newRow("output is another entry's input through a link")
        << 0 << QStringList{"d/x=hi", "d/x.enc=MINE", "e/y->../d/x.enc"} << "d" << QStringList{"d/x", "e/y"}
        << QStringList{"1 Cannot create %R/d/x.enc: It is another listed input: %R/e/y"}
        << QStringList{"d/y.enc=TUlORQ=="};
    QTest::newRow("two inputs of one name")
        << 0 << QStringList{"a/readme=AAA\n", "b/readme=BBB\n", "out/"} << "out" << QStringList{"a/readme", "b/readme"}
        << QStringList{"2 Cannot create %R/out/readme.enc: This run already wrote it from %R/a/readme"}
        << QStringList{"out/readme.enc=QUFBCg=="};
    QTest::newRow("same path twice")
        << 0 << QStringList{"one/x.txt=first", "out/"} << "out" << QStringList{"one/x.txt", "one/x.txt"}
        << QStringList() << QStringList{"out/x.txt.enc=Zmlyc3Q="};
    QTest::newRow("same input through a link")
        << 0 << QStringList{"p/x=hi", "q/x->../p/x", "out/"} << "out" << QStringList{"p/x", "q/x"}
        << QStringList() << QStringList{"out/x.enc=aGk="};
    QTest::newRow("later one missing")
        << 0 << QStringList{"one/x.txt=first", "out/"} << "out" << QStringList{"one/x.txt", "three/x.txt"}
        << QStringList{"2 Cannot open %R/three/x.txt: No such file or directory"}
        << QStringList{"out/x.txt.enc=Zmlyc3Q="};
}

// A run never replaces a file it was listed to read, nor one it wrote
// from another input: that entry fails before anything is written, and
// every other entry is converted as usual.
// Runs the row's job in `root` and compares what failed and what changed.
void checkRun(const QString &root)
{
    QFETCH(int, decode);
    QFETCH(QStringList, layout);
    QFETCH(QString, outDir);
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, failures);
    QFETCH(QStringList, changes);

    makeLayout(root, layout);
    const QStringList before = layoutOf(root);
    QStringList paths;
    for (const QString &input : inputs)
        paths << root + '/' + input;

    const QStringList events = runJob(paths, root + '/' + outDir, decode);
    QStringList failed;
    for (const QString &e : events)
        if (e.startsWith(QLatin1String("failed ")))
            failed << e.mid(7);
    QCOMPARE(failed, failures.replaceInStrings("%R", root));
    QVERIFY(events.contains(QStringLiteral("complete %1 %1").arg(inputs.size())));
    QCOMPARE(events.last(), QStringLiteral("finished"));
    QCOMPARE(layoutOf(root), changedLayout(before, changes));
}

void TestWorkThreadJob::runLayouts()
{
    QTemporaryDir dir;
    checkRun(dir.path());
}

void TestWorkThreadJob::caseInsensitiveFolder_data()
{
    QTest::addColumn<int>("decode");
    QTest::addColumn<QStringList>("layout");   // under %R; stick/ is the FAT folder
    QTest::addColumn<QString>("outDir");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QStringList>("changes");

    QTest::newRow("two inputs whose names differ in case")
        << 0 << QStringList{"s1/Report=AAA", "s2/REPORT=BBB"} << "stick" << QStringList{"s1/Report", "s2/REPORT"}
        << QStringList{"2 Cannot create %R/stick/REPORT.enc: This run already wrote it from %R/s1/Report"}
        << QStringList{"stick/Report.enc=QUFB"};
    QTest::newRow("output is another listed input in another case")
        << 0 << QStringList{"stick/notes=hello", "stick/NOTES.ENC=MINE"} << "stick"
        << QStringList{"stick/notes", "stick/NOTES.ENC"}
        << QStringList{"1 Cannot create %R/stick/notes.enc: It is another listed input: %R/stick/NOTES.ENC"}
        << QStringList{"stick/NOTES.ENC.enc=TUlORQ=="};
    QTest::newRow("output links to the input in another case")
        << 0 << QStringList{"stick/in.txt=hi", "out/in.txt.enc->%R/stick/IN.TXT"} << "out"
        << QStringList{"stick/in.txt"} << QStringList{"1 Cannot create %R/out/in.txt.enc: It is the input file"}
        << QStringList();
    QTest::newRow("one input under two spellings is converted twice")
        << 0 << QStringList{"stick/a.txt=hi", "out/"} << "out" << QStringList{"stick/a.txt", "stick/A.TXT"}
        << QStringList() << QStringList{"out/a.txt.enc=aGk=", "out/A.TXT.enc=aGk="};
}

// On a folder that ignores the case of names, two spellings are one file:
// the checks that keep a run from replacing its own inputs and outputs hold
// there too.
void TestWorkThreadJob::caseInsensitiveFolder()
{
    QTemporaryDir dir, images;
    QVERIFY(QDir(dir.path()).mkdir("stick"));
    const FatMount stick(images.filePath("stick.img"), dir.filePath("stick"));
    if (!stick.mounted)
        QSKIP(qPrintable("no FAT folder to test on: " + stick.why));
    checkRun(dir.path());
}

void TestWorkThreadJob::stopBeforeStart()
{
    QTemporaryDir src, out;
    writeFile(src.filePath(QStringLiteral("a.txt")), "abc");
    writeFile(out.filePath(QStringLiteral("a.txt.enc")), "old");
    const QStringList before = snapshot(out.path());

    WorkThread worker;
    worker.AddFile(src.filePath(QStringLiteral("a.txt")));
    worker.AddFile(src.filePath(QStringLiteral("a.txt")));
    worker.SetOutputDir(out.path());
    Recording r;
    record(worker, r);
    MessageCapture capture(r);
    worker.Stop();
    worker.Process();
    QCOMPARE(r.take(), (QStringList{"debug Stopping", "debug Stopped!", "stopped 0 2", "finished"}));
    QCOMPARE(snapshot(out.path()), before);
}

void TestWorkThreadJob::stopDuringSecondOfThree_data()
{
    addDirections();
}

void TestWorkThreadJob::stopDuringSecondOfThree()
{
    QFETCH(int, decode);

    QTemporaryDir src, out;
    const QByteArray first = inputFor(decode, 1000, 1);
    const QByteArray second = inputFor(decode, 700 * 3072, 2); // several reports either way
    const QStringList paths = {src.filePath("1.enc"), src.filePath("2.enc"), src.filePath("3.enc")};
    writeFile(paths[0], first);
    writeFile(paths[1], second);
    writeFile(paths[2], "QUJD");

    bool inSecond = false;
    bool stopped = false;
    const QStringList events = runJob(paths, out.path(), decode, [&](WorkThread &w, const QString &e) {
        if (e == QLatin1String("complete 1 3"))
            inSecond = true;
        else if (inSecond && !stopped && e.startsWith(QLatin1String("progress "))) {
            stopped = true;
            w.Stop();
        }
    });

    QCOMPARE(events.size(), 8);
    const qint64 consumed = events[2].section(' ', 1, 1).toLongLong();
    const QString name1 = decode ? "1" : "1.enc.enc";
    const QString name2 = decode ? "2" : "2.enc.enc";
    QCOMPARE(events, (QStringList{
        progress(first.size(), first.size()), "complete 1 3",
        progress(consumed, second.size()), "debug Stopping", "complete 2 3",
        "debug Stopped!", "stopped 1 3 " + out.filePath(name2) + " incomplete", "finished"}));
    // The hook stopped the run at the file's first progress report. The
    // worker's chunk counter is counted up after its check, so it first
    // reads 200 on chunk 201: 201 x 3072 bytes in when encoding. Decoding
    // leaves the carriage returns out of its count, so there the output
    // below is the check.
    if (!decode)
        QCOMPARE(consumed, qint64(201 * 3072));

    QCOMPARE(readFile(out.filePath(name1)), convertedPrefix(decode, first, first.size()));
    QCOMPARE(readFile(out.filePath(name2)), convertedPrefix(decode, second, consumed));
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);
}

void TestWorkThreadJob::stopAfterLastChunk_data()
{
    QTest::addColumn<int>("decode");
    QTest::addColumn<bool>("grows"); // the input grows as the stop comes

    QTest::newRow("encode") << 0 << false;
    QTest::newRow("decode") << 1 << false;
    QTest::newRow("encode, input grows") << 0 << true;
    QTest::newRow("decode, input grows") << 1 << true;
}

// A stop that comes once the last chunk is in is too late to cut anything:
// the worker sees the end of the input before it looks at the flag. The file
// then ends as one converted in full, and that includes the check that the
// input did not grow meanwhile, which a stopped file skips. The rows where
// the input grows tell the two apart.
void TestWorkThreadJob::stopAfterLastChunk()
{
    QFETCH(int, decode);
    QFETCH(bool, grows);

    QTemporaryDir src, out;
    const QByteArray first = inputFor(decode, 500, 3);
    const QByteArray second = inputFor(decode, 5000, 4);
    const QStringList paths = {src.filePath("a"), src.filePath("b")};
    writeFile(paths[0], first);
    writeFile(paths[1], second);

    bool inLast = false;
    const QString last = progress(second.size(), second.size());
    const QStringList events = runJob(paths, out.path(), decode, [&](WorkThread &w, const QString &e) {
        if (e == QLatin1String("complete 1 2"))
            inLast = true;
        else if (inLast && e == last) {
            w.Stop();
            QFile f(paths[1]);
            if (grows)
                QVERIFY(f.open(QIODevice::Append) && f.write("QUJD") == 4);
        }
    });

    const QString suffix = decode ? ".decoded" : ".enc";
    const QString grew = QStringLiteral("Cannot read %1: File grew while being read").arg(paths[1]);
    QStringList expected = {progress(first.size(), first.size()), "complete 1 2", last, "debug Stopping"};
    if (grows)
        expected << "warning " + grew << "failed 2 " + grew;
    expected << "complete 2 2" << "debug Stopped!" << "stopped 2 2" << "finished";
    QCOMPARE(events, expected);
    if (grows)
        QVERIFY(!QFile::exists(out.filePath("b" + suffix)));
    else
        QCOMPARE(readFile(out.filePath("b" + suffix)), convertedPrefix(decode, second, second.size()));
}

void TestWorkThreadJob::stopIfAlive()
{
    Recording r;
    MessageCapture capture(r);

    WorkThread::StopIfAlive(QPointer<WorkThread>());
    QCOMPARE(r.take(), QStringList());

    auto *worker = new WorkThread;
    QPointer<WorkThread> guard(worker);
    record(*worker, r);
    WorkThread::StopIfAlive(guard);
    worker->AddFile(QStringLiteral("/nonexistent/never-opened"));
    worker->Process();
    QCOMPARE(r.take(), (QStringList{"debug Stopping", "debug Stopped!", "stopped 0 1", "finished"}));

    delete worker;
    QVERIFY(guard.isNull());
    WorkThread::StopIfAlive(guard);
    QCOMPARE(r.take(), QStringList());
}

// Many short runs on their own threads, each deleting its worker on that
// thread (as the window's connections do) while another thread keeps
// calling StopIfAlive on the guarded pointer. Where the hammering starts is
// tied to how far the run has got, not to a delay, so a loaded machine
// changes only how long a run takes, not whether it ends.
void TestWorkThreadJob::stopIfAliveUnderContention()
{
    QTemporaryDir src, out;
    const QString input = src.filePath(QStringLiteral("in.bin"));
    writeFile(input, randomBytes(20000, 5));

    // Put back even when a check below returns early.
    struct Handler
    {
        const QtMessageHandler previous = qInstallMessageHandler(countStops);
        ~Handler() { qInstallMessageHandler(previous); }
    } handler;

    const int files = 3;
    const int runs = 200;
    for (int run = 0; run < runs; ++run) {
        QThread thread;
        auto *worker = new WorkThread;
        for (int i = 0; i < files; ++i)
            worker->AddFile(input);
        worker->SetOutputDir(out.path());
        std::atomic<int> finished{0};
        std::atomic<int> completes{0};
        connect(worker, &WorkThread::FileComplete, worker, [&completes] { ++completes; }, Qt::DirectConnection);
        connect(worker, &WorkThread::Finished, worker, [&finished] { ++finished; }, Qt::DirectConnection);
        connect(worker, &WorkThread::Finished, &thread, &QThread::quit, Qt::DirectConnection);
        connect(worker, &WorkThread::Finished, worker, &QObject::deleteLater);
        connect(&thread, &QThread::started, worker, &WorkThread::Process);
        worker->moveToThread(&thread);
        const QPointer<WorkThread> guard(worker);
        stoppingMessages = 0;
        stoppedMessages = 0;

        // 0: from before the start; 1 to 3: once that many files are done;
        // 4: once the run has finished, so the calls meet the worker's
        // deletion. Up to some thousand spins on top shift the moment within
        // each (a spin is a read of `done`: CPU work, not waiting).
        const int startAfter = run % (files + 2);
        const int jitter = (run / (files + 2)) % 8 * 2000;
        std::atomic<bool> done{false};
        std::thread stopper([&, startAfter, jitter] {
            // Every wait here also ends on `done`, which the test sets once
            // the thread has ended, whatever happened.
            while (!done.load() && completes.load() + finished.load() < startAfter)
                std::this_thread::yield();
            for (int spin = 0; spin < jitter && !done.load(); ++spin) {
            }
            while (!done.load())
                WorkThread::StopIfAlive(guard);
        });
        thread.start();
        const bool ended = thread.wait(60000);
        done = true;
        stopper.join();

        QVERIFY(ended);
        QVERIFY(guard.isNull());
        QCOMPARE(finished.load(), 1);
        QVERIFY(completes.load() <= files);
        // The stops came no earlier than their starting point.
        QVERIFY(completes.load() >= qMin(startAfter, files));
        // A run ends early only when it was stopped, and says so once.
        if (completes.load() < files)
            QCOMPARE(stoppedMessages.load(), 1);
        if (stoppedMessages.load())
            QVERIFY(stoppingMessages.load() > 0);
        // Stops that come after the end change nothing.
        if (startAfter > files)
            QCOMPARE(stoppedMessages.load(), 0);
    }
}

QTEST_GUILESS_MAIN(TestWorkThreadJob)
#include "tst_workthread_job.moc"
