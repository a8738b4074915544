#include "mainwindow.h"

#include "appinfo.h"
#include "formfit.h"
#include "statusline.h"
#include "textboxlayout.h"
#include "ui_mainwindow.h"
#include "workthread.h"

#include <QThread>
#include <QTimer>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    statusLine = new StatusLine(ui->statusBar);
    TextBoxLayout::install(ui->textInput);
    TextBoxLayout::install(ui->textOutput);
    setWindowTitle(QString::fromUtf8(AppName));
    setAcceptDrops(true);
    // setupUi has wired the on_..._toggled slots already, so checking the
    // Encode choices sets the captions through them. A choice that the form
    // had checked already would emit nothing, hence the captions here too.
    ui->checkEncode->setChecked(true);
    ui->btnGoFile->setText(QStringLiteral("Encode"));
    ui->checkEncodeText->setChecked(true);
    ui->btnGoText->setText(QStringLiteral("Encode"));
    // Rows of the hand-placed panels that this platform's fonts and style
    // would cut off or crowd, fitted once to the widths that the window's
    // default size gives the panels; hence the layout at that size first.
    FormFit::layOutNow(this);
    // The go buttons' other captions: for the other direction, and the file
    // panel's while a run goes.
    const FormFit::OtherTexts captions = {
        {ui->btnGoFile, {QStringLiteral("Decode"), QStringLiteral("Stop")}},
        {ui->btnGoText, {QStringLiteral("Decode")}}};
    FormFit::fit(ui->widget,
                 {{{ui->btnAddFile, ui->btnDeleteFile, ui->btnClearList, ui->checkEncode,
                    ui->checkDecode},
                   {ui->btnGoFile}},
                  {{ui->label}},
                  {{ui->textOutputDirectory, ui->btnPickDir}}},
                 captions);
    FormFit::fit(ui->widget_2, {{{ui->checkEncodeText, ui->checkDecodeText}}});
    FormFit::fit(ui->widget_3, {{{ui->btnAbout}, {ui->btnClearText, ui->btnGoText}}}, captions);
    QTimer::singleShot(200, this, SLOT(CheckUpdates()));
}

MainWindow::~MainWindow()
{
    // A run may still be going, or its thread still winding down. Stop it
    // and wait, so that nothing of the run outlives the window. The thread's
    // quit() is normally queued to this thread by the worker's Finished, but
    // no event loop will run it now, so it is asked to quit directly: a quit
    // requested before the thread's event loop starts makes that loop return
    // at once, after the worker has finished its job. The worker deletes
    // itself on its thread as the thread ends; its signals still queued for
    // this window are dropped when the window's QObject goes.
    WorkThread::StopIfAlive(worker);
    windingDown.append(runThread);
    for (const QPointer<QThread> &thread : qAsConst(windingDown)) {
        if (thread) {
            thread->quit();
            thread->wait();
            // Its deleteLater() would need the event loop, which has ended.
            delete thread.data();
        }
    }
    delete ui;
}
