// Files that cannot be converted: each is reported once, with a reason that
// names the path and the system's error, leaves nothing behind, changes no
// file it was not asked to write, and never waits on an input.
#include "workerfixture.h"

#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace WorkerFixture;

namespace {

// The order of these values matters: the test picks its setup and checks by comparing kinds
// against InputFifo, OutputLinksToInput and the InputShrinks to InputStatusChanged range, so a new
// kind must go into the group whose comparisons it should match.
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
    InputRewritten,
    InputStatusChanged,
    // Inputs that are no regular file, or do not hold what their size says.
    InputFifo,
    InputFifoSilentWriter,
    InputDevZero,
    InputSocket,
    InputProcFile,
    // Outputs that must not be replaced.
    OutputLinksToInput,
    OutputIsFifo,
    OutputLinksToFifo,
    OutputLinksToDevice,
    OutputNameTooLong,
};

// Kills the test (SIGALRM) if a row blocks, instead of letting it hang.
class Deadline
{
public:
    // When the alarm fires, the default SIGALRM action ends the process. The destructor cancels
    // the pending alarm with alarm(0), so the deadline covers only the scope that holds this
    // object.
    explicit Deadline(unsigned seconds) { alarm(seconds); }
    ~Deadline() { alarm(0); }
};

// Closes a descriptor the test holds open, such as a FIFO's writer end.
class HeldOpen
{
public:
    ~HeldOpen()
    {
        // -1 means nothing is held, so an unused holder closes nothing.
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

// Binds a Unix stream socket at the path, which leaves a socket file there. The descriptor goes
// into `holder` before bind is tried, so it is closed even when binding fails.
bool makeSocket(const QString &path, HeldOpen &holder)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A name as long as sun_path would leave no room for the terminating null that qstrcpy writes,
    // so it is refused.
    if (name.size() >= int(sizeof address.sun_path))
        return false;
    qstrcpy(address.sun_path, name.constData());
    holder.fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return holder.fd >= 0 && ::bind(holder.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

// Lowers the file size limit so that writes past it fail with EFBIG
// instead of killing the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // SIGXFSZ is ignored before the limit is lowered. Without that, the first write past the
        // limit would end the process instead of failing with EFBIG.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        // `ok` tells the caller whether the lower limit took effect; the test checks it before
        // relying on it.
        ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit is restored before the handler, so there is no moment when the low limit meets
        // the default SIGXFSZ action.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    bool ok = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

// Kind must be a registered metatype for QTest::addColumn<Kind> and QFETCH to carry it.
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
        {"input shrinks", InputShrinks, "Cannot read %IN: File shrank while being read"},
        {"input grows", InputGrows, "Cannot read %IN: File grew while being read"},
        {"input rewritten in place", InputRewritten, "Cannot read %IN: File changed while being read"},
        {"input's status changed", InputStatusChanged, "Cannot read %IN: File changed while being read"},
        {"input is a FIFO without writer", InputFifo, "Cannot open %IN: Not a regular file"},
        {"input is a FIFO with a silent writer", InputFifoSilentWriter, "Cannot open %IN: Not a regular file"},
        {"input links to /dev/zero", InputDevZero, "Cannot open %IN: Not a regular file"},
        {"input is a socket", InputSocket, "Cannot open %IN: Not a regular file"},
        {"input longer than its size says", InputProcFile, "Cannot read %IN: File is longer than its reported size"},
        {"output links to the input", OutputLinksToInput, "Cannot create %OUT: It is the input file"},
        {"output is a FIFO", OutputIsFifo, "Cannot create %OUT: Not a regular file"},
        {"output links to a FIFO", OutputLinksToFifo, "Cannot create %OUT: Not a regular file"},
        {"output links to a device", OutputLinksToDevice, "Cannot create %OUT: Not a regular file"},
        {"output name too long", OutputNameTooLong, "Cannot create %OUT: File name too long"},
    };
    for (const auto &k : kinds) {
        // Each kind gives two rows with the same reason, one per direction. For example, "input
        // missing, encode" has decode 0 and "input missing, decode" has decode 1, so 23 kinds make
        // 46 rows.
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
    // An output name one byte longer than a file system's 255: the input's
    // own name is still fine.
    const QString inputName = kind != OutputNameTooLong ? QStringLiteral("in.enc")
                              : decode                  ? QString(248, QLatin1Char('n'))
                                                        : QString(252, QLatin1Char('n'));
    const QString input = src.filePath(inputName);
    // Large enough to take two blocks of reading either way.
    const QByteArray raw = randomBytes(1200000, 21);
    const QByteArray content = decode ? wrapped(raw.toBase64(), 76, "\n") : raw;
    // For OutputNameTooLong the output name is 256 characters either way: 248 + ".decoded" (8)
    // when decoding, 252 + ".enc" (4) when encoding. In the other rows, decoding strips "in.enc"
    // to "in" and encoding appends to make "in.enc.enc".
    const QString outputName = kind == OutputNameTooLong ? inputName + (decode ? ".decoded" : ".enc")
                               : decode                  ? QStringLiteral("in")
                                                         : QStringLiteral("in.enc.enc");
    // Only the three output-directory kinds point the job at a subpath. "missing" is never
    // created, "plain" becomes a file in the switch, and "locked" is created there and later made
    // unwritable.
    const QString outDir = kind == OutputDirMissing       ? dst.filePath("missing")
                           : kind == OutputParentIsFile   ? dst.filePath("plain")
                           : kind == OutputDirNotWritable ? dst.filePath("locked")
                                                          : dst.path();
    const QString output = outDir + "/" + outputName;
    // Declared outside the switch so that a FIFO's writer end or a bound socket stays open through
    // runJob and is closed only when the test returns.
    HeldOpen held;

    // Builds what each kind needs in place of a plain file. Kinds without a case here rely only on
    // the common steps below.
    switch (kind) {
    case InputMissing:
        break;
    case InputIsDirectory:
        QVERIFY(QDir().mkpath(input));
        break;
    case OutputParentIsFile:
        writeFile(outDir, "x");
        break;
    case OutputDirNotWritable:
        QVERIFY(QDir().mkpath(outDir));
        break;
    case OutputIsDirectory:
        // outDir is dst.path() for this kind, so this directory sits exactly at `output`.
        QVERIFY(QDir().mkpath(dst.filePath(outputName)));
        break;
    case InputFifo:
        QVERIFY(mkfifo(QFile::encodeName(input).constData(), 0600) == 0);
        break;
    case InputFifoSilentWriter:
        QVERIFY(mkfifo(QFile::encodeName(input).constData(), 0600) == 0);
        // Read-write does not wait for a reader; this end never writes.
        held.fd = ::open(QFile::encodeName(input).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(held.fd >= 0);
        break;
    case InputDevZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), input));
        break;
    case InputSocket:
        QVERIFY(makeSocket(input, held));
        break;
    case InputProcFile:
        // Reports a size of 0 yet holds text.
        if (!QFileInfo(QStringLiteral("/proc/self/status")).isFile())
            QSKIP("no /proc here");
        QVERIFY(QFile::link(QStringLiteral("/proc/self/status"), input));
        break;
    case OutputLinksToInput:
        // The link is made before the input exists; the input is written below, since this kind
        // counts as inputMade, so the link then resolves to it.
        QVERIFY(QFile::link(input, output));
        break;
    case OutputIsFifo:
        QVERIFY(mkfifo(QFile::encodeName(output).constData(), 0600) == 0);
        break;
    case OutputLinksToFifo:
        QVERIFY(mkfifo(QFile::encodeName(dst.filePath("fifo")).constData(), 0600) == 0);
        QVERIFY(QFile::link(dst.filePath("fifo"), output));
        break;
    case OutputLinksToDevice:
        // The same device as /dev/null.
        if (mknod(QFile::encodeName(dst.filePath("node")).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("mknod is not permitted here");
        QVERIFY(QFile::link(dst.filePath("node"), output));
        break;
    default:
        break;
    }
    // The special-input kinds (InputFifo up to InputProcFile) made their own node in the switch
    // and must not get a regular file written over it. Every other kind gets one, except the two
    // that need the input missing or a directory.
    const bool inputMade = kind < InputFifo || kind >= OutputLinksToInput;
    if (inputMade && kind != InputMissing && kind != InputIsDirectory)
        writeFile(input, content);
    if (kind == InputUnreadable)
        QVERIFY(QFile::setPermissions(input, {}));
    // An earlier output where one can stand: it must survive the failure.
    const bool outputMade = kind == OutputDirMissing || kind == OutputParentIsFile
                            || kind == OutputIsDirectory || kind >= OutputLinksToInput;
    // The kinds listed above have no place for an old output, or already have a link, FIFO or
    // directory there. Every other kind gets an "old" file, which the later snapshot requires to
    // survive unchanged.
    if (!outputMade)
        writeFile(output, "old");
    if (kind == OutputReadOnly)
        QVERIFY(QFile::setPermissions(output, QFile::ReadOwner));
    if (kind == OutputDirNotWritable)
        QVERIFY(QFile::setPermissions(outDir, QFile::ReadOwner | QFile::ExeOwner));
    // Placeholders are filled only now that both full paths are known.
    reason.replace("%IN", input).replace("%OUT", output);

    // Taken after all setup, so the old output and any links are part of what must be left as
    // found.
    const QStringList before = snapshot(dst.path());
    const QStringList inputBefore = snapshot(src.path());
    bool changed = false;
    // Acts once, on the first progress report, so the file is changed after the worker has read at
    // least one block. It shrinks the file to 1000 bytes, appends 4, overwrites the first 4 bytes
    // at the same size, or changes only the mode.
    auto changeInput = [&](WorkThread &, const QString &e) {
        if (changed || !e.startsWith("progress "))
            return;
        changed = true;
        QFile f(input);
        if (kind == InputShrinks) {
            QVERIFY(f.resize(1000));
        } else if (kind == InputGrows) {
            QVERIFY(f.open(QIODevice::Append) && f.write("QUJD") == 4);
        } else if (kind == InputRewritten) {
            // The same size, other bytes, a time stamp later.
            waitForNextTimeStamp(input);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.write("QUJD") == 4);
        } else if (kind == InputStatusChanged) {
            waitForNextTimeStamp(input);
            QVERIFY(::chmod(QFile::encodeName(input).constData(), 0640) == 0);
        }
    };

    // Covers runJob and the checks; a row that blocks, for example on opening a FIFO, ends the
    // process within 60 seconds.
    const Deadline deadline(60);
    QStringList events;
    if (kind == WriteFails) {
        // 64 KiB is far below either output: 1,600,000 base64 characters from 1,200,000 raw bytes
        // when encoding, and 1,200,000 bytes when decoding. The write fails partway through. The
        // limit is scoped to this block, so it is restored before the checks.
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok);
        events = runJob({input}, outDir, decode);
    } else {
        events = runJob({input}, outDir, decode, changeInput);
    }
    if (kind == OutputDirNotWritable)
        QFile::setPermissions(outDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A single failing file always ends with its warning, a failure for entry 1, completion of 1
    // of 1, and the finished event.
    const QStringList ending = {"warning " + reason, "failed 1 " + reason, "complete 1 1", "finished"};
    const bool reads = kind == WriteFails || (kind >= InputShrinks && kind <= InputStatusChanged);
    // These kinds read part of the input first, and the number of progress reports before the
    // failure varies, so only the tail is compared.
    if (reads) {
        QVERIFY(events.size() >= ending.size());
        QCOMPARE(events.mid(events.size() - ending.size()), ending);
    } else {
        // The input is not read at all: no progress.
        QCOMPARE(events, ending);
    }
    QCOMPARE(snapshot(dst.path()), before);
    // The input-changing kinds alter src on purpose, so only the other kinds require it unchanged.
    if (kind < InputShrinks || kind > InputStatusChanged)
        QCOMPARE(snapshot(src.path()), inputBefore);
}

QTEST_GUILESS_MAIN(TestWorkThreadFailures)
#include "tst_workthread_failures.moc"
