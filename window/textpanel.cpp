// PLACEHOLDER - being written
#include "mainwindow.h"
void MainWindow::on_checkEncodeText_toggled(bool) {}
void MainWindow::on_checkDecodeText_toggled(bool) {}
void MainWindow::on_btnGoText_clicked() {}
void MainWindow::on_btnClearText_clicked() {}
