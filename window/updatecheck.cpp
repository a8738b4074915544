// PLACEHOLDER - being written
#include "mainwindow.h"
void MainWindow::CheckUpdates() {}
