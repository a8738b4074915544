// The "Text" group: converts the input box's text at once, on this thread.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "base64codec.h"

#include <QTextDocument>

void MainWindow::on_checkEncodeText_toggled(bool checked)
{
    if (checked)
        ui->btnGoText->setText(QStringLiteral("Encode"));
}

void MainWindow::on_checkDecodeText_toggled(bool checked)
{
    if (checked)
        ui->btnGoText->setText(QStringLiteral("Decode"));
}

void MainWindow::on_btnGoText_clicked()
{
    // toPlainText() turns paragraph and line separators into '\n' and
    // no-break spaces into ordinary ones, so what is encoded is what a
    // user would type.
    const QByteArray input = ui->textInput->document()->toPlainText().toUtf8();

    QByteArray bytes;
    if (ui->checkEncodeText->isChecked())
        bytes = Base64::toBase64(input);
    else
        bytes = Base64::fromBase64(input);

    // Decoded bytes are shown up to the first zero byte, as UTF-8: malformed
    // sequences become U+FFFD and a leading byte order mark is dropped.
    const int shown = int(qstrnlen(bytes.constData(), uint(bytes.size())));
    ui->textOutput->setPlainText(QString::fromUtf8(bytes.constData(), shown));
}

void MainWindow::on_btnClearText_clicked()
{
    ui->textInput->clear();
    ui->textOutput->clear();
}
