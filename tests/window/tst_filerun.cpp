// File runs driven from the window with the real worker: the run's states,
// the status texts, what is handed to the worker, failures, drops during a
// run, closing the window mid-run, and many runs stopped at random moments.

#include "formaccess.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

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
    QString status() const { return form.statusBar->currentMessage(); }

    // Checks the Idle row of the state table; empty when it holds.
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

} // namespace

class TestFileRun : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void entriesHandedOver_data();
    void entriesHandedOver();
    void emptyList();
    void stateTable_data();
    void stateTable();
    void modeReachesWorker_data();
    void modeReachesWorker();
    void outputDirectoryAsTyped();
    void failuresCountedPerRun();
    void dropDuringRun();
    void closeDuringRun();
    void startStopStress();

private:
    QString in(const QString &name) const { return inputs->filePath(name); }
    QString out(const QString &name) const { return outputs->filePath(name); }

    std::unique_ptr<QTemporaryDir> inputs;
    std::unique_ptr<QTemporaryDir> outputs;
};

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
    QTest::addColumn<QString>("failedEntry"); // its name must appear in the failure text
    QTest::addColumn<int>("handed");

    QTest::newRow("three files")
        << QStringList{"a.txt", "b.bin", "c.dat"}
        << QStringList{progress(1, 3, 100, 100), progress(2, 3, 900, 900), progress(3, 3, 6145, 6145)}
        << QString() << 3;
    QTest::newRow("missing entry skipped and not counted")
        << QStringList{"a.txt", "missing.txt", "b.bin", "c.dat"}
        << QStringList{progress(1, 3, 100, 100), progress(2, 3, 900, 900), progress(3, 3, 6145, 6145)}
        << QString() << 3;
    QTest::newRow("empty row skipped")
        << QStringList{"", "b.bin"} << QStringList{progress(1, 1, 900, 900)} << QString() << 1;
    QTest::newRow("same path twice")
        << QStringList{"b.bin", "b.bin"}
        << QStringList{progress(1, 2, 900, 900), progress(2, 2, 900, 900)} << QString() << 2;
    QTest::newRow("folder handed over and counted")
        << QStringList{"a.txt", "folder", "b.bin"}
        << QStringList{progress(1, 3, 100, 100), progress(3, 3, 900, 900)} << QStringLiteral("folder") << 3;
    QTest::newRow("nothing exists") << QStringList{"missing.txt", ""} << QStringList{} << QString() << 0;
    QTest::newRow("report within a file")
        << QStringList{"large.bin"}
        << QStringList{progress(1, 1, 201 * 3072, 250 * 3072), progress(1, 1, 250 * 3072, 250 * 3072)}
        << QString() << 1;
}

void TestFileRun::entriesHandedOver()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expectedProgress);
    QFETCH(QString, failedEntry);
    QFETCH(int, handed);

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
    if (failedEntry.isEmpty()) {
        QCOMPARE(h.status(), QStringLiteral("Done"));
    } else {
        const QString prefix = QStringLiteral("Done, 1 of %1 files failed: ").arg(handed);
        QVERIFY2(h.status().startsWith(prefix), qPrintable(h.status()));
        QVERIFY2(h.status().contains(in(failedEntry)), qPrintable(h.status()));
    }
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

void TestFileRun::stateTable_data()
{
    QTest::addColumn<bool>("decode");
    QTest::newRow("Encode chosen") << false;
    QTest::newRow("Decode chosen") << true;
}

void TestFileRun::stateTable()
{
    QFETCH(bool, decode);
    const QString caption = decode ? QStringLiteral("Decode") : QStringLiteral("Encode");

    Harness h;
    QVERIFY(h.form.complete());
    if (decode)
        h.form.checkDecode->click();
    h.form.listFiles->addItems({in("large.bin"), in("a.txt")});
    h.form.textOutputDirectory->setText(outputs->path());

    // A first run ends in Idle with "Done".
    h.click();
    QVERIFY(h.waitIdle());
    QCOMPARE(h.status(), QStringLiteral("Done"));
    QCOMPARE(h.idleProblem(caption), QString());

    // Idle -> Running. No events are handled between the presses, so the
    // window's state does not depend on how far the worker got.
    h.click();
    QCOMPARE(h.form.btnGoFile->text(), Stop);
    QVERIFY(h.form.btnGoFile->isEnabled());
    for (QWidget *w : h.form.lockedDuringRun())
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    for (QWidget *w : h.form.liveDuringRun())
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QCOMPARE(h.status(), QStringLiteral("Done")); // the last run's text stays

    // Running -> Stopping.
    h.click();
    QCOMPARE(h.form.btnGoFile->text(), Stop);
    QVERIFY(!h.form.btnGoFile->isEnabled());
    for (QWidget *w : h.form.lockedDuringRun())
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QCOMPARE(h.status(), QStringLiteral("Done"));

    // A press on the disabled button is no second stop request.
    h.click();
    QVERIFY(!h.form.btnGoFile->isEnabled());

    // Stopping -> Idle, with the caption after the choice again.
    QVERIFY(h.waitIdle());
    QCOMPARE(h.status(), QStringLiteral("Done"));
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

void TestFileRun::closeDuringRun()
{
    QVERIFY(writeFile(in("big.bin"), pattern(16 * 1024 * 1024, 'x')));
    auto window = std::make_unique<MainWindow>();
    Form form(*window);
    QVERIFY(form.complete());
    form.listFiles->addItem(in("big.bin"));
    form.textOutputDirectory->setText(outputs->path());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QTest::mouseClick(form.btnGoFile, Qt::LeftButton);
    QCOMPARE(form.btnGoFile->text(), Stop);
    // Closing the last window ends the event loop with 0.
    QTimer::singleShot(0, window.get(), &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);

    window.reset();
    // The run ended with the window: what it left in the output folder stays
    // as it is, and is a stopped (partial) or complete conversion.
    const auto snapshot = [this] {
        QStringList state;
        for (const QFileInfo &f : QDir(outputs->path()).entryInfoList(QDir::Files | QDir::Hidden))
            state << f.fileName() + QLatin1Char(':') + QString::number(f.size());
        return state;
    };
    const QStringList left = snapshot();
    QVERIFY2(left.size() <= 1, qPrintable(left.join(", ")));
    if (!left.isEmpty()) {
        const QByteArray written = readFile(out("big.bin.enc"));
        QVERIFY(readFile(in("big.bin")).toBase64().startsWith(written));
    }
    QTest::qWait(300); // a run still going would write on meanwhile
    QCOMPARE(snapshot(), left);
}

void TestFileRun::startStopStress()
{
    // Hundreds of runs, stopped at random moments: at once, after a few
    // events, right after the last file's final report, after the window's
    // thread has been busy for a while (so the worker may have ended, or be
    // ending, with its end not yet handled), or not at all; now and then the
    // window is destroyed mid-run. Each run must end in Idle with "Done".
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QStringList files = {in("a.txt"), in("large.bin"), in("b.bin")};
    const QString lastReport = progress(3, 3, 900, 900);

    QRandomGenerator rng(20170620);
    auto h = std::make_unique<Harness>();
    int closedMidRun = 0;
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
            QCOMPARE(h->status(), QStringLiteral("Done"));
            continue;
        }
        if (i % 50 == 25) {
            // The window goes while the run may still be going.
            h = std::make_unique<Harness>();
            ++closedMidRun;
            setUp();
            continue;
        }
        if (h->running() && h->form.btnGoFile->isEnabled()) {
            h->click();
            QVERIFY(!h->form.btnGoFile->isEnabled());
            QCOMPARE(h->form.btnGoFile->text(), Stop);
        }
        QVERIFY(h->waitIdle());
        QCOMPARE(h->status(), QStringLiteral("Done"));
        QCOMPARE(h->idleProblem(QStringLiteral("Encode")), QString());
    }
    QCOMPARE(closedMidRun, 6);
    h.reset();
    QLoggingCategory::setFilterRules(QString());

    // A full run afterwards still converts everything.
    Harness last;
    last.form.listFiles->addItems(files);
    last.form.textOutputDirectory->setText(outputs->path());
    last.click();
    QVERIFY(last.waitIdle());
    QCOMPARE(last.status(), QStringLiteral("Done"));
    QCOMPARE(readFile(out("large.bin.enc")), readFile(in("large.bin")).toBase64());
}

QTEST_MAIN(TestFileRun)
#include "tst_filerun.moc"
