#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>

// Carries the failure report of WorkThread. It lives in a base class so that
// WorkThread's own meta-object keeps exactly its four methods in their order
// (moc always lists a class's signals before its slots).
class WorkThreadReports : public QObject
{
    Q_OBJECT
signals:
    // One line naming the path and the system's error text; emitted before
    // that file's FileComplete.
    void FileFailed(int index, QString reason);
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

    // Calls Stop() on the worker if it still exists. Safe against the worker
    // being destroyed on its own thread at the same moment.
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
    // Why the file in hand failed; empty while it goes well. Set by
    // EncodeFile/DecodeFile, read and cleared by Process.
    QString failure;
};
