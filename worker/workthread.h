#pragma once

#include "fileio.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>

// Reports beyond progress: which files failed and how a stopped run left
// its output. They sit apart from WorkThread's own signals, which drive
// every run, because only the window's closing status text needs them.
class WorkThreadReports : public QObject
{
    Q_OBJECT
signals:
    // `reason` is one line naming `path` and the system's error text.
    // Emitted before that file's FileComplete.
    void FileFailed(int index, QString reason, QString path);
    // Emitted before Finished when the run ended on a stop. `completed`
    // entries of `count` were finished. `output` is the file whose conversion
    // the stop cut short, empty when it came between files; `unchanged`
    // tells whether an earlier file there was kept (and the partial
    // conversion dropped) or the partial conversion was left in place.
    void RunStopped(int completed, int count, QString output, bool unchanged);
};

// One file conversion job, run by Process() on a thread made for it.
class WorkThread : public WorkThreadReports
{
    Q_OBJECT
public:
    WorkThread();
    ~WorkThread() override;

    void SetDecode(int decode);
    void SetOutputDir(const QString &dir);
    void AddFile(const QString &path);

    // Raises the stop flag; callable from any thread while Process runs.
    void Stop();

    // Calls Stop() on the worker if it still exists. The worker deletes
    // itself on its own thread when its run ends, so the check and the call
    // are made under the lock its destructor takes.
    static void StopIfAlive(const QPointer<WorkThread> &worker);

    // Where Process writes the conversion of input: dir, given a trailing
    // "/" unless it already ends in "/" or "\" (dir itself is changed, as
    // Process changes its stored text), then the output name.
    static QString OutputPath(QString &dir, const QString &input, int decode);

signals:
    void Finished();
    void UpdateProgress(qint64 Position, qint64 Size);
    void FileComplete(int index, int count);

public slots:
    void Process();

public:
    // Convert one file each, on the worker's thread.
    void EncodeFile(QString input, QString output);
    void DecodeFile(QString input, QString output);

private:
    class FileJob;

    int decode = 0;
    QString outputDir;
    QStringList files;
    std::atomic<bool> stopFlag{false};
    // What became of the file in hand: set by EncodeFile/DecodeFile, read
    // by Process, which starts each file with a fresh one.
    struct FileOutcome
    {
        QString failure; // empty unless the file failed
        QString failedPath; // the path that `failure` names
        bool stopped = false; // a stop cut the file short
        bool earlierKept = false; // ... and an earlier output was kept
    };
    FileOutcome outcome;
    FileIo::RunFiles run;
};
