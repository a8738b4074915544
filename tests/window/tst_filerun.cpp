// File runs driven from the window with the real worker: the go button and
// the panel through a run, the status texts, what is handed to the worker,
// failures, stops by the button and by closing the window, drops during a
// run, and many runs stopped at random moments.

#include "formaccess.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Stop = QStringLiteral("Stop");

// Spins the event loop until `done` holds; false on time-out.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
    return done();
}

QByteArray pattern(int size, char seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7);
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void dropUrls(QWidget &window, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

// A window with its widgets and a log of every status text it shows.
struct Harness
{
    Harness() : window(new MainWindow), form(*window) { attach(); }

    void attach()
    {
        QObject::connect(form.statusBar, &QStatusBar::messageChanged, window.get(),
                         [this](const QString &text) {
                             if (!text.isEmpty())
                                 log << text;
                         });
    }

    void click() { QTest::mouseClick(form.btnGoFile, Qt::LeftButton); }
    bool running() const { return form.btnGoFile->text() == Stop; }
    bool waitIdle() { return waitFor([this] { return !running(); }); }
    // The text as shown, long paths possibly shortened to fit the bar.
    QString status() const { return form.statusBar->currentMessage(); }
    // The whole text, which the bar offers as its tool tip.
    QString fullStatus() const { return form.statusBar->toolTip(); }

    // Why the panel is not ready for the next run (button enabled and
    // reading `caption`, the file controls enabled); empty when it is.
    QString idleProblem(const QString &caption) const
    {
        if (form.btnGoFile->text() != caption)
            return QStringLiteral("caption ") + form.btnGoFile->text();
        if (!form.btnGoFile->isEnabled())
            return QStringLiteral("go button disabled");
        for (QWidget *w : form.lockedDuringRun())
            if (!w->isEnabled())
                return w->objectName() + QStringLiteral(" disabled");
        return QString();
    }

    std::unique_ptr<MainWindow> window;
    Form form;
    QStringList log;
};

QString progress(int file, int files, qint64 position, qint64 size)
{
    return QStringLiteral("[%1/%2] Processing %3 of %4 bytes").arg(file).arg(files).arg(position).arg(size);
}

// A file of zero bytes that takes no room on disk.
bool makeSparse(const QString &path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

// Installs logging filter rules for a scope; the defaults come back however
// the scope is left, also by a failed check.
class FilterRules
{
public:
    explicit FilterRules(const QString &rules) { QLoggingCategory::setFilterRules(rules); }
    ~FilterRules() { QLoggingCategory::setFilterRules(QString()); }
};

// Files in dir that a run may have left besides its outputs.
QStringList leftovers(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("kestrix-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestFileRun : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void entriesHandedOver_data();
    void entriesHandedOver();
    void unrepresentableNameIsNamed();
    void emptyList();
    void goButtonThroughARun_data();
    void goButtonThroughARun();
    void modeReachesWorker_data();
    void modeReachesWorker();
    void outputDirectoryAsTyped();
    void failuresCountedPerRun();
    void dropDuringRun();
    void stopButton_data();
    void stopButton();
    void closeDuringRun_data();
    void closeDuringRun();
    void longPathsShortened_data();
    void longPathsShortened();
    void outcomeShownFirst_data();
    void outcomeShownFirst();
    void failureKeepsItsFileName_data();
    void failureKeepsItsFileName();
    void startStopStress();

private:
    QString in(const QString &name) const { return inputs->filePath(name); }
    QString out(const QString &name) const { return outputs->filePath(name); }

    // big.bin, an input far larger than a run converts before a test stops
    // it; with `earlier`, an earlier output of it stands in the output folder.
    bool prepareBig(bool earlier) const;
    // Why the output folder is not as a stop must leave it; empty when it is.
    QString bigOutputProblem(bool earlier) const;

    std::unique_ptr<QTemporaryDir> inputs;
    std::unique_ptr<QTemporaryDir> outputs;
};

namespace {
const QByteArray OldOutput = "GOOD-OLD-OUTPUT";
constexpr qint64 BigSize = Q_INT64_C(8) << 30;
} // namespace

bool TestFileRun::prepareBig(bool earlier) const
{
    return makeSparse(in("big.bin"), BigSize) && (!earlier || writeFile(out("big.bin.enc"), OldOutput));
}

QString TestFileRun::bigOutputProblem(bool earlier) const
{
    if (!leftovers(outputs->path()).isEmpty())
        return QStringLiteral("left: ") + leftovers(outputs->path()).join(", ");
    if (earlier)
        return readFile(out("big.bin.enc")) == OldOutput ? QString() : QStringLiteral("earlier output replaced");
    if (!QFile::exists(out("big.bin.enc")))
        return QString(); // stopped before it began
    // Whole chunks of zero bytes: "A"s, a multiple of 4096 and no "=".
    const qint64 size = QFileInfo(out("big.bin.enc")).size();
    if (size % 4096 != 0 || size >= BigSize / 3 * 4)
        return QStringLiteral("output of %1 bytes").arg(size);
    const QByteArray head = readFile(out("big.bin.enc")).left(1 << 20);
    return head == QByteArray(head.size(), 'A') ? QString() : QStringLiteral("output is no conversion of zeros");
}

void TestFileRun::init()
{
    inputs = std::make_unique<QTemporaryDir>();
    outputs = std::make_unique<QTemporaryDir>();
    QVERIFY(inputs->isValid() && outputs->isValid());
    QVERIFY(writeFile(in("a.txt"), pattern(100, 'a')));
    QVERIFY(writeFile(in("b.bin"), pattern(900, 'b')));
    QVERIFY(writeFile(in("c.dat"), pattern(6145, 'c')));
    // 250 chunks of 3072 bytes: a report at the 201st chunk and at the end.
    QVERIFY(writeFile(in("large.bin"), pattern(250 * 3072, 'l')));
    QVERIFY(QDir(inputs->path()).mkdir(QStringLiteral("folder")));
}

void TestFileRun::entriesHandedOver_data()
{
    QTest::addColumn<QStringList>("entries"); // names in the input folder; "" is an empty row
    QTest::addColumn<QStringList>("expectedProgress");
    QTest::addColumn<QString>("expectedStatus"); // %IN is the input folder

    QTest::newRow("three files")
        << QStringList{"a.txt", "b.bin", "c.dat"}
        << QStringList{progress(1, 3, 100, 100), progress(2, 3, 900, 900), progress(3, 3, 6145, 6145)}
        << "Done";
    QTest::newRow("missing entry skipped, not counted, named")
        << QStringList{"a.txt", "missing.txt", "b.bin", "c.dat"}
        << QStringList{progress(1, 3, 100, 100), progress(2, 3, 900, 900), progress(3, 3, 6145, 6145)}
        << "Done; 1 listed entry was not found: %IN/missing.txt";
    QTest::newRow("empty row skipped")
        << QStringList{"", "b.bin"} << QStringList{progress(1, 1, 900, 900)}
        << "Done; 1 listed entry was not found: (an empty row)";
    QTest::newRow("same path twice")
        << QStringList{"b.bin", "b.bin"}
        << QStringList{progress(1, 2, 900, 900), progress(2, 2, 900, 900)} << "Done";
    QTest::newRow("folder handed over and counted")
        << QStringList{"a.txt", "folder", "b.bin"}
        << QStringList{progress(1, 3, 100, 100), progress(3, 3, 900, 900)}
        << "Done, 1 of 3 files failed: Cannot open %IN/folder: Is a directory";
    QTest::newRow("nothing exists")
        << QStringList{"missing.txt", "", "gone.txt"} << QStringList{}
        << "Done; 3 listed entries were not found, the first: %IN/missing.txt";
    QTest::newRow("report within a file")
        << QStringList{"large.bin"}
        << QStringList{progress(1, 1, 201 * 3072, 250 * 3072), progress(1, 1, 250 * 3072, 250 * 3072)}
        << "Done";
}

void TestFileRun::entriesHandedOver()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expectedProgress);
    QFETCH(QString, expectedStatus);

    Harness h;
    QVERIFY(h.form.complete());
    QStringList rows;
    for (const QString &name : entries)
        rows << (name.isEmpty() ? QString() : in(name));
    h.form.listFiles->addItems(rows);
    h.form.textOutputDirectory->setText(outputs->path());

    h.click();
    QVERIFY(h.running());
    QVERIFY(h.waitIdle());

    QVERIFY(!h.log.isEmpty());
    QCOMPARE(h.log.last(), h.status());
    QCOMPARE(h.log.mid(0, h.log.size() - 1), expectedProgress);
    QCOMPARE(h.fullStatus(), expectedStatus.replace("%IN", inputs->path()));
    QCOMPARE(h.idleProblem(QStringLiteral("Encode")), QString());
    QCOMPARE(h.form.rows(), rows); // the list itself is left as it was

    // Every existing file was converted into the output directory; nothing
    // was written for the entries left out.
    for (const QString &name : entries) {
        const QFileInfo input(in(name));
        if (!name.isEmpty() && input.isFile())
            QCOMPARE(readFile(out(name + ".enc")), readFile(in(name)).toBase64());
    }
    QVERIFY(!QFile::exists(out("missing.txt.enc")));
}

// A file whose name is no text in the locale's encoding cannot be reached
// through its listed name: the run says so instead of reporting "Done".
void TestFileRun::unrepresentableNameIsNamed()
{
    const QByteArray raw = QFile::encodeName(inputs->path()) + "/caf\xe9.txt"; // Latin-1
    const QString listed = QFile::decodeName(raw);
    if (QFile::encodeName(listed) == raw)
        QSKIP("the locale's encoding represents this name");
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    Harness h;
    QVERIFY(h.form.complete());
    h.form.listFiles->addItems({in("a.txt"), listed});
    h.form.textOutputDirectory->setText(outputs->path());
    h.click();
    QVERIFY(h.waitIdle());
    QCOMPARE(h.fullStatus(), QStringLiteral("Done; 1 listed entry was not found: ") + listed);
    QCOMPARE(readFile(out("a.txt.enc")), readFile(in("a.txt")).toBase64());
    QCOMPARE(h.form.rows(), (QStringList{in("a.txt"), listed}));
}

void TestFileRun::emptyList()
{
    Harness h;
    QVERIFY(h.form.complete());

    h.click();
    QCOMPARE(h.form.btnGoFile->text(), Stop);
    QVERIFY(h.form.btnGoFile->isEnabled());
    for (QWidget *w : h.form.lockedDuringRun())
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));

    QVERIFY(h.waitIdle());
    QCOMPARE(h.log, QStringList{"Done"}); // no progress text at all
    QCOMPARE(h.idleProblem(QStringLiteral("Encode")), QString());
}

void TestFileRun::goButtonThroughARun_data()
{
    QTest::addColumn<bool>("decode");
    QTest::newRow("Encode chosen") << false;
    QTest::newRow("Decode chosen") << true;
}

// The go button and the panel from one run to the next: a run locks the
// panel and makes the button a stop button; a press on it disables it until
// the worker has ended; then the panel is ready again.
void TestFileRun::goButtonThroughARun()
{
    QFETCH(bool, decode);
    const QString caption = decode ? QStringLiteral("Decode") : QStringLiteral("Encode");

    Harness h;
    QVERIFY(h.form.complete());
    if (decode)
        h.form.checkDecode->click();
    h.form.listFiles->addItems({in("large.bin"), in("a.txt")});
    h.form.textOutputDirectory->setText(outputs->path());

    // A first run ends ready for the next, with "Done".
    h.click();
    QVERIFY(h.waitIdle());
    QCOMPARE(h.status(), QStringLiteral("Done"));
    QCOMPARE(h.idleProblem(caption), QString());

    // Start. No events are handled between the presses, so the window's
    // state does not depend on how far the worker got.
    h.click();
    QCOMPARE(h.form.btnGoFile->text(), Stop);
    QVERIFY(h.form.btnGoFile->isEnabled());
    for (QWidget *w : h.form.lockedDuringRun())
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    for (QWidget *w : h.form.liveDuringRun())
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QCOMPARE(h.status(), QStringLiteral("Done")); // the last run's text stays

    // Stop.
    h.click();
    QCOMPARE(h.form.btnGoFile->text(), Stop);
    QVERIFY(!h.form.btnGoFile->isEnabled());
    for (QWidget *w : h.form.lockedDuringRun())
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QCOMPARE(h.status(), QStringLiteral("Done"));

    // A press on the disabled button is no second stop request.
    h.click();
    QVERIFY(!h.form.btnGoFile->isEnabled());

    // The end, with the caption after the choice again. The worker may
    // have finished before the stop reached it.
    QVERIFY(h.waitIdle());
    QVERIFY2(h.status() == QStringLiteral("Done") || h.status().startsWith(QStringLiteral("Stopped")),
             qPrintable(h.status()));
    QCOMPARE(h.idleProblem(caption), QString());
    QVERIFY(h.form.listFiles->isEnabled());
}

void TestFileRun::modeReachesWorker_data()
{
    QTest::addColumn<bool>("decode");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("encode") << false << "note.txt" << QByteArray("hello") << "note.txt.enc"
                            << QByteArray("aGVsbG8=");
    QTest::newRow("decode .enc") << true << "note.txt.enc" << QByteArray("aGVsbG8=") << "note.txt"
                                 << QByteArray("hello");
    QTest::newRow("decode other name") << true << "plain.b64" << QByteArray("aGk=")
                                       << "plain.b64.decoded" << QByteArray("hi");
}

void TestFileRun::modeReachesWorker()
{
    QFETCH(bool, decode);
    QFETCH(QString, input);
    QFETCH(QByteArray, content);
    QFETCH(QString, output);
    QFETCH(QByteArray, expected);

    Harness h;
    QVERIFY(h.form.complete());
    QVERIFY(writeFile(in(input), content));
    h.form.listFiles->addItem(in(input));
    h.form.textOutputDirectory->setText(outputs->path());
    (decode ? h.form.checkDecode : h.form.checkEncode)->click();

    h.click();
    QVERIFY(h.waitIdle());
    QCOMPARE(h.status(), QStringLiteral("Done"));
    QCOMPARE(readFile(out(output)), expected);
    QCOMPARE(QDir(outputs->path()).entryList(QDir::Files), QStringList{output});
}

void TestFileRun::outputDirectoryAsTyped()
{
    // Blanks belong to the directory text: a trimmed text would name
    // another (missing) folder.
    QVERIFY(QDir(outputs->path()).mkdir(QStringLiteral("out ")));
    const QString typed = outputs->path() + QStringLiteral("/out ");

    Harness h;
    QVERIFY(h.form.complete());
    h.form.listFiles->addItem(in("a.txt"));
    h.form.textOutputDirectory->setText(typed);

    h.click();
    QVERIFY(h.waitIdle());
    QCOMPARE(h.status(), QStringLiteral("Done"));
    QCOMPARE(readFile(typed + QStringLiteral("/a.txt.enc")), readFile(in("a.txt")).toBase64());
    QCOMPARE(h.form.textOutputDirectory->text(), typed); // the worker's "/" is its own
}

void TestFileRun::failuresCountedPerRun()
{
    Harness h;
    QVERIFY(h.form.complete());
    const QString missingDir = outputs->path() + QStringLiteral("/not yet");
    h.form.listFiles->addItems({in("a.txt"), in("b.bin"), in("c.dat")});
    h.form.textOutputDirectory->setText(missingDir);

    // Every file fails; the first failure is named.
    h.click();
    QVERIFY(h.waitIdle());
    const QString prefix = QStringLiteral("Done, 3 of 3 files failed: ");
    QVERIFY2(h.status().startsWith(prefix), qPrintable(h.status()));
    QVERIFY2(h.status().contains(missingDir + QStringLiteral("/a.txt.enc")), qPrintable(h.status()));
    QVERIFY2(!h.status().contains(QStringLiteral("b.bin")), qPrintable(h.status()));
    QCOMPARE(h.idleProblem(QStringLiteral("Encode")), QString());

    // The count starts afresh with each run.
    QVERIFY(QDir(outputs->path()).mkdir(QStringLiteral("not yet")));
    h.click();
    QVERIFY(h.waitIdle());
    QCOMPARE(h.status(), QStringLiteral("Done"));

    // One of three: the folder cannot be read as a file.
    h.form.listFiles->item(1)->setText(in("folder"));
    h.click();
    QVERIFY(h.waitIdle());
    QVERIFY2(h.status().startsWith(QStringLiteral("Done, 1 of 3 files failed: ")), qPrintable(h.status()));
    QVERIFY2(h.status().contains(in("folder")), qPrintable(h.status()));
}

void TestFileRun::dropDuringRun()
{
    Harness h;
    QVERIFY(h.form.complete());
    h.form.listFiles->addItem(in("large.bin"));
    h.form.textOutputDirectory->setText(outputs->path());

    h.click();
    QVERIFY(h.running());
    dropUrls(*h.window, {QUrl::fromLocalFile(in("b.bin"))});
    QCOMPARE(h.form.rows(), (QStringList{in("large.bin"), in("b.bin")}));

    QVERIFY(h.waitIdle());
    QCOMPARE(h.status(), QStringLiteral("Done"));
    QVERIFY(QFile::exists(out("large.bin.enc")));
    QVERIFY(!QFile::exists(out("b.bin.enc"))); // not part of the run it joined
    for (const QString &text : h.log.mid(0, h.log.size() - 1))
        QVERIFY2(text.startsWith(QStringLiteral("[1/1] ")), qPrintable(text));

    // The next run takes both.
    h.log.clear();
    h.click();
    QVERIFY(h.waitIdle());
    QCOMPARE(h.log.last(), QStringLiteral("Done"));
    QCOMPARE(h.log.at(h.log.size() - 2), progress(2, 2, 900, 900));
    QCOMPARE(readFile(out("b.bin.enc")), readFile(in("b.bin")).toBase64());
}

void TestFileRun::stopButton_data()
{
    QTest::addColumn<bool>("earlier"); // an earlier output stands at the output path
    QTest::newRow("earlier output") << true;
    QTest::newRow("no earlier output") << false;
}

// Stop ends the run in the file in hand. An earlier output stays as it
// was; where there was none the part converted so far stays. The status
// says which.
void TestFileRun::stopButton()
{
    QFETCH(bool, earlier);
    QVERIFY(prepareBig(earlier));

    Harness h;
    QVERIFY(h.form.complete());
    h.form.listFiles->addItems({in("big.bin"), in("a.txt")});
    h.form.textOutputDirectory->setText(outputs->path());
    h.click();
    QVERIFY(waitFor([&] { return !h.log.isEmpty(); })); // the first progress
    QVERIFY(h.running());
    h.click();
    QVERIFY(h.waitIdle());

    QCOMPARE(h.fullStatus(), QStringLiteral("Stopped: %1 is %2").arg(out("big.bin.enc"), earlier ? "unchanged" : "incomplete"));
    QVERIFY(!QFile::exists(out("a.txt.enc"))); // the rest of the list is skipped
    QVERIFY(QFile::exists(out("big.bin.enc")));
    QCOMPARE(bigOutputProblem(earlier), QString());
}

void TestFileRun::closeDuringRun_data()
{
    stopButton_data();
}

// Closing the window during a run stops it as Stop does: the program ends
// promptly and an earlier output is kept.
void TestFileRun::closeDuringRun()
{
    QFETCH(bool, earlier);
    QVERIFY(prepareBig(earlier));

    auto window = std::make_unique<MainWindow>();
    Form form(*window);
    QVERIFY(form.complete());
    form.listFiles->addItem(in("big.bin"));
    form.textOutputDirectory->setText(outputs->path());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QTest::mouseClick(form.btnGoFile, Qt::LeftButton);
    QCOMPARE(form.btnGoFile->text(), Stop);
    // Closing the last window ends the event loop with 0; the window's
    // teardown then ends the run.
    QTimer::singleShot(0, window.get(), &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
    window.reset();

    // Nothing of the run goes on, and the output is what a stop leaves.
    QCOMPARE(bigOutputProblem(earlier), QString());
}

void TestFileRun::longPathsShortened_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("whole"); // "|" stands for the path
    QTest::addColumn<QString>("outcome"); // always shown, first
    QTest::newRow("failure") << "failure" << "Done, 1 of 1 files failed: Cannot create |: No such file or directory"
                             << "Done, 1 of 1 files failed";
    QTest::newRow("stop") << "stop" << "Stopped: | is unchanged" << "Stopped: ";
    QTest::newRow("entry not found") << "missing" << "Done; 1 listed entry was not found: |" << "Done";
}

// At the window's first size a long path loses its folders in the middle so
// that how the run ended stays readable, and where there is room the rest,
// the cause above all; the tool tip holds the whole text.
void TestFileRun::longPathsShortened()
{
    QFETCH(QString, what);
    QFETCH(QString, whole);
    QFETCH(QString, outcome);
    const QString deep = outputs->path() + QStringLiteral("/a folder with a rather long name/and another one below it");
    QString path;

    Harness h;
    QVERIFY(h.form.complete());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    if (what == "failure") {
        h.form.listFiles->addItem(in("a.txt"));
        h.form.textOutputDirectory->setText(deep);
        path = deep + "/a.txt.enc";
    } else if (what == "stop") {
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(makeSparse(in("big.bin"), Q_INT64_C(8) << 30));
        path = deep + "/big.bin.enc";
        QVERIFY(writeFile(path, "old"));
        h.form.listFiles->addItem(in("big.bin"));
        h.form.textOutputDirectory->setText(deep);
    } else {
        path = deep + "/missing.txt";
        h.form.listFiles->addItem(path);
    }

    h.click();
    if (what == "stop") {
        QVERIFY(waitFor([&] { return !h.log.isEmpty(); }));
        h.click();
    }
    QVERIFY(h.waitIdle());

    const QString head = whole.section('|', 0, 0);
    const QString tail = whole.section('|', 1);
    QCOMPARE(h.fullStatus(), head + path + tail);
    // The shown text fits the bar, beside its size grip, and starts with how
    // the run ended.
    const QString shown = h.status();
    QVERIFY2(shown.startsWith(outcome) && shown.contains(QChar(0x2026)), qPrintable(shown));
    const QWidget *grip = h.form.statusBar->findChild<QSizeGrip *>();
    const int right = grip && grip->isVisible() ? grip->x() : h.form.statusBar->width() - 12;
    QVERIFY2(h.form.statusBar->fontMetrics().horizontalAdvance(shown) <= right - 6, qPrintable(shown));
    // Where the font leaves room for it, all but the folders shows; where
    // not, a detail shows its end whole or gives way entirely, never cut.
    const QString name = path.mid(path.lastIndexOf('/'));
    if (h.form.statusBar->fontMetrics().horizontalAdvance(head + QChar(0x2026) + name + tail) <= right - 6)
        QVERIFY2(shown.startsWith(head) && shown.endsWith(name + tail), qPrintable(shown));
    else
        QVERIFY2(shown.endsWith(tail) || shown == outcome + QLatin1Char(' ') + QChar(0x2026), qPrintable(shown));
}

void TestFileRun::outcomeShownFirst_data()
{
    QTest::addColumn<bool>("earlier"); // big.bin's output stands already
    QTest::addColumn<QString>("whole"); // %D is the deep folder, %O the output folder in it
    QTest::addColumn<QString>("named"); // what the shown text must hold in full

    const QString details = QStringLiteral("; 1 of 2 files failed: Cannot open %D/fifo: Not a regular file"
                                           "; 1 listed entry was not found: %D/removed.bin");
    QTest::newRow("earlier output, a failure and an entry not found")
        << true << "Stopped: %O/big.bin.enc is unchanged" + details << "/big.bin.enc is unchanged";
    QTest::newRow("no earlier output, a failure and an entry not found")
        << false << "Stopped: %O/big.bin.enc is incomplete" + details << "/big.bin.enc is incomplete";
}

// At the window's first size, with everything in a deep folder, a run that
// ended in a stop after a failure and with an entry not found: the shown text
// starts with the stop and names the file it left; the details give way
// first. The tool tip holds the whole text.
void TestFileRun::outcomeShownFirst()
{
    QFETCH(bool, earlier);
    QFETCH(QString, whole);
    QFETCH(QString, named);
    const QString deep = inputs->path() + QStringLiteral("/a folder with a rather long name/and another one below it");
    const QString output = deep + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(output));
    QVERIFY(writeFile(deep + "/removed.bin", "soon gone"));
    QVERIFY(QFile::remove(deep + "/removed.bin"));
    QVERIFY(mkfifo(QFile::encodeName(deep + "/fifo").constData(), 0600) == 0);
    QVERIFY(makeSparse(deep + "/big.bin", BigSize));
    if (earlier)
        QVERIFY(writeFile(output + "/big.bin.enc", "OLD\n"));

    Harness h;
    QVERIFY(h.form.complete());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    h.form.listFiles->addItems({deep + "/removed.bin", deep + "/fifo", deep + "/big.bin"});
    h.form.textOutputDirectory->setText(output);
    h.click();
    QVERIFY(waitFor([&] { return !h.log.isEmpty(); })); // big.bin is under way
    h.click();
    QVERIFY(h.waitIdle());

    QCOMPARE(h.fullStatus(), whole.replace("%O", output).replace("%D", deep));
    const QString shown = h.status();
    QVERIFY2(shown.startsWith(QStringLiteral("Stopped: ")), qPrintable(shown));
    QVERIFY2(shown.contains(named), qPrintable(shown));
    const QWidget *grip = h.form.statusBar->findChild<QSizeGrip *>();
    const int right = grip && grip->isVisible() ? grip->x() : h.form.statusBar->width() - 12;
    QVERIFY2(h.form.statusBar->fontMetrics().horizontalAdvance(shown) <= right - 6, qPrintable(shown));
    if (earlier)
        QCOMPARE(readFile(output + "/big.bin.enc"), QByteArray("OLD\n"));
}

void TestFileRun::failureKeepsItsFileName_data()
{
    QTest::addColumn<int>("windowWidth");
    for (int width : {300, 340, 380, 400, 420, 440, 460, 480, 500, 520, 560, 600, 700, 800})
        QTest::addRow("%d px", width) << width;
}

// A FIFO deep in long folders and a good file, encoded: the run ends "Done"
// with one failure, whose reason names the FIFO. At every width the outcome
// and its count show whole and first; the reason shows only with the
// FIFO's name whole, its folders shortened, or gives way to " …". The tool
// tip holds the whole text.
void TestFileRun::failureKeepsItsFileName()
{
    QFETCH(int, windowWidth);
    const QString deep = inputs->path()
                         + QStringLiteral("/a-rather-long-folder-name/another-quite-long-folder"
                                          "/and-yet-another-folder-level");
    QVERIFY(QDir().mkpath(deep));
    const QString fifo = deep + QStringLiteral("/pipe-input-stream");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);

    Harness h;
    QVERIFY(h.form.complete());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    h.form.listFiles->addItems({fifo, in("a.txt")});
    h.form.textOutputDirectory->setText(outputs->path());
    h.click();
    QVERIFY(h.waitIdle());
    QCOMPARE(readFile(out("a.txt.enc")), readFile(in("a.txt")).toBase64());

    h.window->resize(windowWidth, h.window->height());
    QTRY_COMPARE(h.form.statusBar->width(), windowWidth);

    const QString outcome = QStringLiteral("Done, 1 of 2 files failed");
    const QString tail = QStringLiteral("/pipe-input-stream: Not a regular file");
    const QString whole = outcome + QStringLiteral(": Cannot open ") + fifo + QStringLiteral(": Not a regular file");
    QCOMPARE(h.fullStatus(), whole);
    const QString shown = h.status();
    const QFontMetrics fm = h.form.statusBar->fontMetrics();
    const QWidget *grip = h.form.statusBar->findChild<QSizeGrip *>();
    const int right = grip && grip->isVisible() ? grip->x() : h.form.statusBar->width() - 12;
    QVERIFY2(fm.horizontalAdvance(shown) <= right - 6, qPrintable(shown));
    QVERIFY2(shown.startsWith(outcome), qPrintable(shown));
    // Shown, the reason ends in the FIFO's whole name; else only " …" follows.
    const bool named = shown.startsWith(outcome + QStringLiteral(": Cannot open ")) && shown.endsWith(tail);
    QVERIFY2(named || shown == outcome + QStringLiteral(" ") + QChar(0x2026), qPrintable(shown));
    // Where the bar has room for it, the reason shows, its folders shortened
    // as far as needed.
    if (fm.horizontalAdvance(outcome + QStringLiteral(": Cannot open ") + QChar(0x2026) + tail) <= right - 6)
        QVERIFY2(named, qPrintable(shown));
    if (fm.horizontalAdvance(whole) <= right - 6)
        QCOMPARE(shown, whole);
    else
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    qInfo("%d px: %s", windowWidth, qPrintable(shown));
}

void TestFileRun::startStopStress()
{
    // Hundreds of runs, stopped at random moments: at once, after a few
    // events, right after the last file's final report, after the window's
    // thread has been busy for a while (so the worker may have ended, or be
    // ending, with its end not yet handled), or not at all; now and then the
    // window is destroyed mid-run. Each run must end with the panel ready,
    // a status that tells how it ended, and outputs that are whole or, after
    // a stop, a part of the whole; never a temporary file.
    const FilterRules quiet(QStringLiteral("default.debug=false"));
    const QStringList names = {"a.txt", "large.bin", "b.bin"};
    QStringList files;
    QList<QByteArray> expected;
    for (const QString &name : names) {
        files << in(name);
        expected << readFile(in(name)).toBase64();
    }
    const QString lastReport = progress(3, 3, 900, 900);
    // Empty when every output is whole, or (`partsAllowed`) a prefix of it.
    auto outputsProblem = [&](bool partsAllowed) -> QString {
        if (!leftovers(outputs->path()).isEmpty())
            return QStringLiteral("left: ") + leftovers(outputs->path()).join(", ");
        for (int n = 0; n < names.size(); ++n) {
            const QByteArray written = readFile(out(names[n] + ".enc"));
            const bool ok = partsAllowed ? (written == "<missing>" || expected[n].startsWith(written))
                                         : written == expected[n];
            if (!ok)
                return names[n] + QStringLiteral(".enc: ") + QString::number(written.size()) + QStringLiteral(" bytes");
        }
        return QString();
    };

    QRandomGenerator rng(20170620);
    auto h = std::make_unique<Harness>();
    auto setUp = [&] {
        h->form.listFiles->addItems(files);
        h->form.textOutputDirectory->setText(outputs->path());
    };
    setUp();

    for (int i = 0; i < 300; ++i) {
        h->log.clear();
        h->click();
        QVERIFY(h->running());

        switch (rng.bounded(5)) {
        case 0: // stop at once
            break;
        case 1: { // after a few events
            const int spins = int(rng.bounded(30));
            for (int s = 0; s < spins && h->running(); ++s)
                QCoreApplication::processEvents();
            break;
        }
        case 2: // right at the end
            QVERIFY(waitFor([&] { return h->log.contains(lastReport) || !h->running(); }));
            break;
        case 3: // while this thread is busy
            QThread::usleep(rng.bounded(4000));
            break;
        default: // no stop
            QVERIFY(h->waitIdle());
            QCOMPARE(h->fullStatus(), QStringLiteral("Done"));
            QCOMPARE(outputsProblem(false), QString());
            continue;
        }
        if (i % 50 == 25) {
            // The window goes while the run may still be going; its
            // teardown ends the run.
            h = std::make_unique<Harness>();
            QCOMPARE(outputsProblem(true), QString());
            setUp();
            continue;
        }
        if (h->running() && h->form.btnGoFile->isEnabled()) {
            h->click();
            QVERIFY(!h->form.btnGoFile->isEnabled());
            QCOMPARE(h->form.btnGoFile->text(), Stop);
        }
        QVERIFY(h->waitIdle());
        const QString status = h->fullStatus();
        if (status == QStringLiteral("Done"))
            QCOMPARE(outputsProblem(false), QString());
        else
            QVERIFY2(status.startsWith(QStringLiteral("Stopped")), qPrintable(status));
        QCOMPARE(outputsProblem(true), QString());
        QCOMPARE(h->idleProblem(QStringLiteral("Encode")), QString());
    }
    h.reset();

    // A full run afterwards still converts everything.
    Harness last;
    last.form.listFiles->addItems(files);
    last.form.textOutputDirectory->setText(outputs->path());
    last.click();
    QVERIFY(last.waitIdle());
    QCOMPARE(last.status(), QStringLiteral("Done"));
    QCOMPARE(outputsProblem(false), QString());
}

QTEST_MAIN(TestFileRun)
#include "tst_filerun.moc"
