// PLACEHOLDER - being written
#include "mainwindow.h"
void MainWindow::on_btnAbout_clicked() {}
