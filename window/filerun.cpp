// A file run: the go button starts a worker on a thread of its own and, while
// it reads "Stop", stops it; the worker's signals drive the status bar.

#include "mainwindow.h"

#include "statusline.h"
#include "ui_mainwindow.h"
#include "workthread.h"

#include <QFileInfo>
#include <QThread>

namespace {
const QString StopCaption = QStringLiteral("Stop");
}

void MainWindow::on_btnGoFile_clicked()
{
    if (ui->btnGoFile->text() == StopCaption) {
        // The worker deletes itself on its own thread and may be doing so
        // right now; StopIfAlive tests and calls it under the worker's own
        // guard, so it never reaches a worker that is being destroyed. A
        // worker already gone has emitted Finished, and the OperationComplete
        // on its way enables the button again.
        WorkThread::StopIfAlive(worker);
        ui->btnGoFile->setEnabled(false);
        return;
    }

    SetControlsEnabled(false);
    ui->btnGoFile->setText(StopCaption);

    // The previous run's thread may still be winding down; keep track of it
    // so that closing the window can wait for it as well.
    windingDown.removeAll(QPointer<QThread>());
    if (runThread)
        windingDown.append(runThread);

    auto *thread = new QThread;
    runThread = thread;
    worker = new WorkThread;
    currentFile = 1;
    queuedFiles = 0;
    report = {};

    // Only entries that exist now are handed over (a folder too); the rest
    // stay listed for a later run, and the run's end says they were left out.
    for (int row = 0; row < ui->listFiles->count(); ++row) {
        const QString path = ui->listFiles->item(row)->text();
        if (QFileInfo(path).exists()) {
            worker->AddFile(path);
            ++queuedFiles;
        } else if (report.skippedEntries++ == 0) {
            report.firstSkipped = path;
        }
    }
    worker->SetDecode(ui->checkEncode->isChecked() ? 0 : 1);
    worker->SetOutputDir(ui->textOutputDirectory->text());
    worker->moveToThread(thread);

    connect(thread, &QThread::started, worker, &WorkThread::Process);
    connect(worker, &WorkThread::Finished, thread, &QThread::quit);
    connect(worker, &WorkThread::Finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &WorkThread::UpdateProgress, this, &MainWindow::UpdateProgress);
    connect(worker, &WorkThread::FileComplete, this, &MainWindow::FileComplete);
    connect(worker, &WorkThread::Finished, this, &MainWindow::OperationComplete);
    // Both come before Finished, so the run's end is known in full by the
    // time it is shown.
    connect(worker, &WorkThreadReports::FileFailed, this,
            [this](int, const QString &reason, const QString &path) {
                if (report.failedFiles++ == 0) {
                    report.firstFailure = reason;
                    report.firstFailurePath = path;
                }
            });
    connect(worker, &WorkThreadReports::RunStopped, this,
            [this](int completed, int, const QString &output, bool unchanged) {
                report.stopped = true;
                report.stoppedAfter = completed;
                report.stoppedOutput = output;
                report.stoppedOutputUnchanged = unchanged;
            });

    thread->start(QThread::InheritPriority);
}

void MainWindow::on_checkEncode_toggled(bool checked)
{
    if (checked)
        ui->btnGoFile->setText(QStringLiteral("Encode"));
}

void MainWindow::on_checkDecode_toggled(bool checked)
{
    if (checked)
        ui->btnGoFile->setText(QStringLiteral("Decode"));
}

void MainWindow::UpdateProgress(qint64 Position, qint64 Size)
{
    statusLine->show(StatusText(QLatin1String("[") + QString::number(currentFile)
                                + QLatin1String("/") + QString::number(queuedFiles)
                                + QLatin1String("] Processing ") + QString::number(Position)
                                + QLatin1String(" of ") + QString::number(Size)
                                + QLatin1String(" bytes")));
}

void MainWindow::FileComplete(int index, int count)
{
    currentFile = index + 1;
    queuedFiles = count;
}

StatusText MainWindow::RunOutcome() const
{
    StatusText text;
    if (!report.stopped) {
        text.add(QStringLiteral("Done"));
    } else if (report.stoppedOutput.isEmpty()) {
        text.add(QStringLiteral("Stopped after %1 of %2 files").arg(report.stoppedAfter).arg(queuedFiles));
    } else {
        text.add(QStringLiteral("Stopped: "))
            .addPath(report.stoppedOutput)
            .add(report.stoppedOutputUnchanged ? QStringLiteral(" is unchanged") : QStringLiteral(" is incomplete"));
    }
    // The details that follow give way first when the bar is narrow.
    if (report.failedFiles > 0) {
        // After "Done" the count is part of how the run ended; after a stop
        // it is a clause of its own.
        const QString failed = QStringLiteral("%1 of %2 files failed").arg(report.failedFiles).arg(queuedFiles);
        if (report.stopped)
            text.detail().add(QStringLiteral("; ") + failed);
        else
            text.add(QStringLiteral(", ") + failed);
        text.detail().add(QStringLiteral(": ")).addNaming(report.firstFailure, report.firstFailurePath);
    }
    if (report.skippedEntries > 0) {
        text.detail().add(report.skippedEntries == 1
                              ? QStringLiteral("; 1 listed entry was not found: ")
                              : QStringLiteral("; %1 listed entries were not found, the first: ")
                                    .arg(report.skippedEntries));
        if (report.firstSkipped.isEmpty())
            text.add(QStringLiteral("(an empty row)"));
        else
            text.addPath(report.firstSkipped);
    }
    return text;
}

void MainWindow::OperationComplete()
{
    statusLine->show(RunOutcome());
    SetControlsEnabled(true);
    if (ui->btnGoFile->text() == StopCaption) {
        ui->btnGoFile->setEnabled(true);
        ui->btnGoFile->setText(ui->checkEncode->isChecked() ? QStringLiteral("Encode")
                                                            : QStringLiteral("Decode"));
    }
}

void MainWindow::SetControlsEnabled(bool enabled)
{
    ui->btnAddFile->setEnabled(enabled);
    ui->btnClearList->setEnabled(enabled);
    ui->btnDeleteFile->setEnabled(enabled);
    ui->btnPickDir->setEnabled(enabled);
    ui->textOutputDirectory->setEnabled(enabled);
    ui->checkDecode->setEnabled(enabled);
    ui->checkEncode->setEnabled(enabled);
}
