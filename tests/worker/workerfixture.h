#pragma once
// Shared helpers of the worker tests: running a job while recording, in
// order, every signal and every message it produces.

#include "workthread.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStringList>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace WorkerFixture {

// One line per event: "progress P S", "failed I REASON", "complete I N",
// "stopped C N OUTPUT incomplete|unchanged" ("stopped C N" between files),
// "finished", "debug TEXT", "warning TEXT".
struct Recording
{
    QMutex mutex;
    QStringList events;

    void add(const QString &event)
    {
        QMutexLocker lock(&mutex);
        events << event;
    }
    QStringList take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(events, {});
    }
};

inline Recording *currentRecording = nullptr;

inline void recordMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (!currentRecording)
        return;
    if (type == QtDebugMsg)
        currentRecording->add(QStringLiteral("debug ") + text);
    else if (type == QtWarningMsg)
        currentRecording->add(QStringLiteral("warning ") + text);
}

// Records messages (from any thread) while it exists.
class MessageCapture
{
public:
    explicit MessageCapture(Recording &r)
    {
        currentRecording = &r;
        previous = qInstallMessageHandler(recordMessage);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous);
        currentRecording = nullptr;
    }

private:
    QtMessageHandler previous;
};

// Connects the worker's four signals (directly, so a hook may act on the
// worker's thread exactly when a signal is emitted). The hook sees each
// event just after it was recorded.
inline void record(WorkThread &worker, Recording &r,
                   std::function<void(const QString &)> hook = {})
{
    auto add = [&r, hook](const QString &e) {
        r.add(e);
        if (hook)
            hook(e);
    };
    QObject::connect(&worker, &WorkThread::UpdateProgress, &worker, [add](qint64 p, qint64 s) {
        add(QStringLiteral("progress %1 %2").arg(p).arg(s));
    }, Qt::DirectConnection);
    QObject::connect(&worker, &WorkThreadReports::FileFailed, &worker, [add](int i, const QString &why) {
        add(QStringLiteral("failed %1 %2").arg(i).arg(why));
    }, Qt::DirectConnection);
    QObject::connect(&worker, &WorkThread::FileComplete, &worker, [add](int i, int n) {
        add(QStringLiteral("complete %1 %2").arg(i).arg(n));
    }, Qt::DirectConnection);
    QObject::connect(&worker, &WorkThreadReports::RunStopped, &worker,
                     [add](int c, int n, const QString &output, bool unchanged) {
        QString e = QStringLiteral("stopped %1 %2").arg(c).arg(n);
        if (!output.isEmpty())
            e += QLatin1Char(' ') + output + (unchanged ? QStringLiteral(" unchanged") : QStringLiteral(" incomplete"));
        add(e);
    }, Qt::DirectConnection);
    QObject::connect(&worker, &WorkThread::Finished, &worker, [add]() {
        add(QStringLiteral("finished"));
    }, Qt::DirectConnection);
}

// Runs a whole job on the calling thread and returns its events.
inline QStringList runJob(const QStringList &inputs, const QString &outputDir, int decode,
                          std::function<void(WorkThread &, const QString &)> hook = {})
{
    WorkThread worker;
    for (const QString &path : inputs)
        worker.AddFile(path);
    worker.SetDecode(decode);
    worker.SetOutputDir(outputDir);
    Recording r;
    record(worker, r, [&worker, hook](const QString &e) {
        if (hook)
            hook(worker, e);
    });
    MessageCapture capture(r);
    worker.Process();
    return r.take();
}

inline QStringList progressOnly(const QStringList &events)
{
    QStringList out;
    for (const QString &e : events)
        if (e.startsWith(QLatin1String("progress ")))
            out << e;
    return out;
}

inline QString progress(qint64 position, qint64 size)
{
    return QStringLiteral("progress %1 %2").arg(position).arg(size);
}

inline QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray data(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : data)
        c = char(gen.bounded(256));
    return data;
}

// Base64 text broken into lines of the given width, each ended by eol.
inline QByteArray wrapped(const QByteArray &text, int width, const QByteArray &eol)
{
    QByteArray out;
    for (int i = 0; i < text.size(); i += width)
        out += text.mid(i, width) + eol;
    return out;
}

inline void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(data), qint64(data.size()));
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Every entry under root, sorted, one line each: "rel/" for a folder,
// "rel->target" for a symlink, never followed, "rel (special)" for anything
// else that is no regular file, never opened (opening a FIFO would block),
// and for a regular file its path followed by what `contents` makes of its
// bytes.
inline QStringList tree(const QString &root, QString (*contents)(const QByteArray &))
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            out << rel + QStringLiteral("->") + QFile::decodeName(QByteArray(target, int(qMax<ssize_t>(n, 0))));
        } else if (info.isDir()) {
            out << rel + QStringLiteral("/");
        } else if (info.isFile()) {
            out << rel + contents(readFile(path));
        } else {
            out << rel + QStringLiteral(" (special)");
        }
    }
    out.sort();
    return out;
}

// Every entry under dir with a digest of each file, to show that a failed
// file leaves nothing behind and touches nothing.
inline QStringList snapshot(const QString &dir)
{
    return tree(dir, [](const QByteArray &bytes) {
        return QStringLiteral(" = ")
               + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    });
}

// Builds a tree under root from lines such as "a/b.txt=text" (a file),
// "a/sub/" (a folder), "link->target" (a symlink, target as written, "%R"
// standing for root) and "name=>a/b.txt" (a hard link); missing folders are
// made on the way.
inline void makeLayout(const QString &root, const QStringList &layout)
{
    const QDir dir(root);
    for (const QString &line : layout) {
        const int equals = line.indexOf(QLatin1Char('='));
        int link = line.indexOf(QLatin1String("->"));
        if (equals >= 0 && link > equals) // an arrow in a file's text
            link = -1;
        const int hard = equals >= 0 && line.mid(equals, 2) == QLatin1String("=>") ? equals : -1;
        const QString path = line.left(link >= 0 ? link : equals >= 0 ? equals : line.size());
        QVERIFY2(dir.mkpath(QFileInfo(dir.filePath(path)).path()), qPrintable(line));
        if (link >= 0)
            QVERIFY2(QFile::link(line.mid(link + 2).replace("%R", root), dir.filePath(path)), qPrintable(line));
        else if (hard >= 0)
            QVERIFY2(::link(QFile::encodeName(dir.filePath(line.mid(hard + 2))).constData(),
                            QFile::encodeName(dir.filePath(path)).constData()) == 0, qPrintable(line));
        else if (equals >= 0)
            writeFile(dir.filePath(path), line.mid(equals + 1).toUtf8());
        else
            QVERIFY2(dir.mkpath(path), qPrintable(line));
    }
}

// The tree under root in makeLayout's lines, each file's text as it stands.
inline QStringList layoutOf(const QString &root)
{
    return tree(root, [](const QByteArray &bytes) { return QLatin1Char('=') + QString::fromUtf8(bytes); });
}

// The layout with each "path=text" of changes put in place of that path's
// line, or added.
inline QStringList changedLayout(QStringList layout, const QStringList &changes)
{
    for (const QString &change : changes) {
        const QString path = change.left(change.indexOf(QLatin1Char('=')) + 1);
        layout.erase(std::remove_if(layout.begin(), layout.end(),
                                    [&](const QString &l) { return l.startsWith(path); }),
                     layout.end());
        layout << change;
    }
    layout.sort();
    return layout;
}

// Waits until the file system's clock has passed the file's time stamps,
// so that a change made next gives it new ones.
inline void waitForNextTimeStamp(const QString &path)
{
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    const auto after = [](const struct timespec &a, const struct timespec &b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    struct timespec now;
    do
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
    while (!after(now, st.st_mtim) || !after(now, st.st_ctim));
}

} // namespace WorkerFixture
