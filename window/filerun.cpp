// A file run: the go button starts a worker on a thread of its own and, while
// it reads "Stop", stops it; the worker's signals drive the status bar.

#include "mainwindow.h"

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
    failedFiles = 0;
    firstFailure.clear();

    // Only entries that exist now are handed over (a folder too); the rest
    // stay listed for a later run.
    for (int row = 0; row < ui->listFiles->count(); ++row) {
        const QString path = ui->listFiles->item(row)->text();
        if (QFileInfo(path).exists()) {
            worker->AddFile(path);
            ++queuedFiles;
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
    // Emitted before that file's FileComplete, so every failure is counted
    // by the time the run's end is shown.
    connect(worker, &WorkThread::FileFailed, this, &MainWindow::FileFailed);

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
    ui->statusBar->showMessage(QLatin1String("[") + QString::number(currentFile)
                               + QLatin1String("/") + QString::number(queuedFiles)
                               + QLatin1String("] Processing ") + QString::number(Position)
                               + QLatin1String(" of ") + QString::number(Size)
                               + QLatin1String(" bytes"),
                               0);
}

void MainWindow::FileComplete(int index, int count)
{
    currentFile = index + 1;
    queuedFiles = count;
}

void MainWindow::FileFailed(int, QString reason)
{
    if (failedFiles++ == 0)
        firstFailure = reason;
}

void MainWindow::OperationComplete()
{
    if (failedFiles == 0) {
        ui->statusBar->showMessage(QStringLiteral("Done"), 0);
    } else {
        ui->statusBar->showMessage(QStringLiteral("Done, %1 of %2 files failed: ")
                                           .arg(failedFiles)
                                           .arg(queuedFiles)
                                       + firstFailure,
                                   0);
    }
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
