// PLACEHOLDER - being written
#include "mainwindow.h"
void MainWindow::UpdateProgress(qint64, qint64) {}
void MainWindow::FileComplete(int, int) {}
void MainWindow::OperationComplete() {}
void MainWindow::on_btnGoFile_clicked() {}
void MainWindow::on_checkEncode_toggled(bool) {}
void MainWindow::on_checkDecode_toggled(bool) {}
void MainWindow::FileFailed(int, QString) {}
void MainWindow::SetControlsEnabled(bool) {}
