// Files that cannot be converted: each is reported once, with a reason that
// names the path and the system's error, and leaves nothing behind.
#include "workerfixture.h"

#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace WorkerFixture;

namespace {

enum Kind {
    InputMissing,
    InputIsDirectory,
    InputUnreadable,
    OutputDirMissing,
    OutputParentIsFile,
    OutputDirNotWritable,
    OutputReadOnly,
    OutputIsDirectory,
    WriteFails,
    InputShrinks,
    InputGrows,
};

// Lowers the file size limit so that writes past it fail with EFBIG
// instead of killing the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    bool ok = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestWorkThreadFailures : public QObject
{
    Q_OBJECT

private slots:
    void failedFile_data();
    void failedFile();
};

void TestWorkThreadFailures::failedFile_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("decode");
    QTest::addColumn<QString>("reason"); // %IN and %OUT stand for the paths

    const struct
    {
        const char *name;
        Kind kind;
        const char *reason;
    } kinds[] = {
        {"input missing", InputMissing, "Cannot open %IN: No such file or directory"},
        {"input is a directory", InputIsDirectory, "Cannot open %IN: Is a directory"},
        {"input unreadable", InputUnreadable, "Cannot open %IN: Permission denied"},
        {"output directory missing", OutputDirMissing, "Cannot create %OUT: No such file or directory"},
        {"output parent is a file", OutputParentIsFile, "Cannot create %OUT: Not a directory"},
        {"output directory not writable", OutputDirNotWritable, "Cannot create %OUT: Permission denied"},
        {"output read-only", OutputReadOnly, "Cannot create %OUT: Permission denied"},
        {"output is a directory", OutputIsDirectory, "Cannot create %OUT: Is a directory"},
        {"write fails", WriteFails, "Cannot write %OUT: File too large"},
        {"input shrinks", InputShrinks, "Cannot read %IN: Unexpected end of file"},
        {"input grows", InputGrows, "Cannot read %IN: File grew while being read"},
    };
    for (const auto &k : kinds) {
        QTest::addRow("%s, encode", k.name) << k.kind << 0 << QString::fromLatin1(k.reason);
        QTest::addRow("%s, decode", k.name) << k.kind << 1 << QString::fromLatin1(k.reason);
    }
}

void TestWorkThreadFailures::failedFile()
{
    QFETCH(Kind, kind);
    QFETCH(int, decode);
    QFETCH(QString, reason);

    const bool needsPermissions = kind == InputUnreadable || kind == OutputDirNotWritable || kind == OutputReadOnly;
    if (needsPermissions && geteuid() == 0)
        QSKIP("root reads and writes regardless of permissions");

    QTemporaryDir src, dst;
    QVERIFY(src.isValid() && dst.isValid());
    const QString input = src.filePath("in.enc");
    // Large enough to take two blocks of reading either way.
    const QByteArray raw = randomBytes(1200000, 21);
    const QByteArray content = decode ? wrapped(raw.toBase64(), 76, "\n") : raw;
    const QString outputName = decode ? "in" : "in.enc.enc";
    QString outDir = dst.path();

    switch (kind) {
    case InputMissing:
        break;
    case InputIsDirectory:
        QVERIFY(QDir().mkpath(input));
        break;
    case OutputDirMissing:
        outDir = dst.filePath("missing");
        break;
    case OutputParentIsFile:
        writeFile(dst.filePath("plain"), "x");
        outDir = dst.filePath("plain");
        break;
    case OutputDirNotWritable:
        QVERIFY(QDir().mkpath(dst.filePath("locked")));
        outDir = dst.filePath("locked");
        break;
    case OutputIsDirectory:
        QVERIFY(QDir().mkpath(dst.filePath(outputName)));
        break;
    default:
        break;
    }
    if (kind != InputMissing && kind != InputIsDirectory)
        writeFile(input, content);
    if (kind == InputUnreadable)
        QVERIFY(QFile::setPermissions(input, {}));
    // An earlier output where one can stand: it must survive the failure.
    const QString output = outDir + "/" + outputName;
    if (kind != OutputDirMissing && kind != OutputParentIsFile && kind != OutputIsDirectory)
        writeFile(output, "old");
    if (kind == OutputReadOnly)
        QVERIFY(QFile::setPermissions(output, QFile::ReadOwner));
    if (kind == OutputDirNotWritable)
        QVERIFY(QFile::setPermissions(outDir, QFile::ReadOwner | QFile::ExeOwner));
    reason.replace("%IN", input).replace("%OUT", output);

    const QStringList before = snapshot(dst.path());
    bool changed = false;
    auto changeInput = [&](WorkThread &, const QString &e) {
        if (changed || !e.startsWith("progress "))
            return;
        changed = true;
        QFile f(input);
        if (kind == InputShrinks)
            QVERIFY(f.resize(1000));
        else if (kind == InputGrows)
            QVERIFY(f.open(QIODevice::Append) && f.write("QUJD") == 4);
    };

    QStringList events;
    if (kind == WriteFails) {
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok);
        events = runJob({input}, outDir, decode);
    } else {
        events = runJob({input}, outDir, decode, changeInput);
    }
    if (kind == OutputDirNotWritable)
        QFile::setPermissions(outDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QStringList ending = {"warning " + reason, "failed 1 " + reason, "complete 1 1", "finished"};
    const bool reads = kind == WriteFails || kind == InputShrinks || kind == InputGrows;
    if (reads) {
        QVERIFY(events.size() >= ending.size());
        QCOMPARE(events.mid(events.size() - ending.size()), ending);
    } else {
        // The input is not read at all: no progress.
        QCOMPARE(events, ending);
    }
    QCOMPARE(snapshot(dst.path()), before);
}

QTEST_GUILESS_MAIN(TestWorkThreadFailures)
#include "tst_workthread_failures.moc"
