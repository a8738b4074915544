// Building the job before a run: adding, removing and clearing inputs,
// choosing where the outputs go, and taking files dropped on the window.

#include "mainwindow.h"

#include "ui_mainwindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>

namespace {
// Every file: on Windows "*.*" matches names without a dot too; elsewhere it
// would hide them (Makefile, README).
#ifdef Q_OS_WIN
const QString AllFiles = QStringLiteral("*.*");
#else
const QString AllFiles = QStringLiteral("*");
#endif
} // namespace

void MainWindow::on_btnAddFile_clicked()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Select files"), QString(), AllFiles,
        nullptr, QFileDialog::Options());
    if (files.isEmpty())
        return; // cancelled
    ui->listFiles->insertItems(ui->listFiles->count(), files);
}

void MainWindow::on_btnDeleteFile_clicked()
{
    // A deleted item takes itself out of its list widget.
    const QList<QListWidgetItem *> selected = ui->listFiles->selectedItems();
    qDeleteAll(selected);
}

void MainWindow::on_btnClearList_clicked()
{
    ui->listFiles->clear();
}

void MainWindow::on_btnPickDir_clicked()
{
    const QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select directory"), QString(),
        QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return; // cancelled: a typed directory stays
    ui->textOutputDirectory->setText(dir);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *e)
{
    // Every drag is welcome; what it carries is sorted out on the drop.
    e->accept();
}

void MainWindow::dropEvent(QDropEvent *e)
{
    // Paths are listed as they come: a file may appear or vanish before the
    // run, which checks what exists when it starts. Whatever toLocalFile()
    // makes of a remote URL (an empty text) goes in too; the run skips it.
    // The event stays unaccepted, so the source keeps its data.
    const QList<QUrl> urls = e->mimeData()->urls();
    for (const QUrl &url : urls)
        ui->listFiles->insertItem(ui->listFiles->count(), url.toLocalFile());
}
