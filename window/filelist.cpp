// PLACEHOLDER - being written
#include "mainwindow.h"
void MainWindow::on_btnAddFile_clicked() {}
void MainWindow::on_btnDeleteFile_clicked() {}
void MainWindow::on_btnClearList_clicked() {}
void MainWindow::on_btnPickDir_clicked() {}
void MainWindow::dragEnterEvent(QDragEnterEvent *) {}
void MainWindow::dropEvent(QDropEvent *) {}
