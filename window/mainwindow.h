#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QThread;
class StatusLine;
class StatusText;
class WorkThread;
class Ui_MainWindow;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private slots:
    void UpdateProgress(qint64 Position, qint64 Size);
    void FileComplete(int index, int count);
    void OperationComplete();
    void CheckUpdates();
    void on_btnGoFile_clicked();
    void on_checkEncode_toggled(bool checked);
    void on_checkDecode_toggled(bool checked);
    void on_btnAddFile_clicked();
    void on_btnDeleteFile_clicked();
    void on_btnClearList_clicked();
    void on_btnPickDir_clicked();
    void on_checkEncodeText_toggled(bool checked);
    void on_checkDecodeText_toggled(bool checked);
    void on_btnGoText_clicked();
    void on_btnClearText_clicked();
    void on_btnAbout_clicked();
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void SetControlsEnabled(bool enabled);
    // How the run ended, for the status bar.
    StatusText RunOutcome() const;

    Ui_MainWindow *ui;
    int currentFile = 0;
    int queuedFiles = 0;
    QPointer<WorkThread> worker;
    QLabel *updateBanner = nullptr;
    StatusLine *statusLine = nullptr;
    // What the current run leaves undone, for its closing status; each run
    // starts with a fresh one.
    struct RunReport
    {
        int skippedEntries = 0; // listed entries not found at the start
        QString firstSkipped;
        int failedFiles = 0;
        QString firstFailure;
        QString firstFailurePath; // the path firstFailure names
        bool stopped = false;
        int stoppedAfter = 0; // entries finished before the stop
        QString stoppedOutput; // the output a stop cut short, if any
        bool stoppedOutputUnchanged = false;
    };
    RunReport report;
    // The current run's thread, so that closing the window can wait for it.
    QPointer<QThread> runThread;
    // Threads of earlier runs that had not yet deleted themselves when the
    // next run started; closing the window waits for these too.
    QList<QPointer<QThread>> windingDown;
};
