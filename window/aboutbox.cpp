// The About box.

#include "mainwindow.h"

#include "appinfo.h"
#include "buildconfig.h"

#include <QMessageBox>

void MainWindow::on_btnAbout_clicked()
{
    // The text starts with a tag, so the box shows it as rich text; the
    // images come from the compiled-in resources. The link targets are build
    // settings and are escaped in case one holds "&" or a quote.
    const QString text =
        QStringLiteral("<p><b style=\"font-size: 14pt\">") + QLatin1String(AppName)
        + QStringLiteral("</b> ") + QLatin1String(AppVersion) + QStringLiteral("<br>\n")
        + QStringLiteral("Made by the Kestrix developers")
        + QStringLiteral("<p>A base64 file encoder/decoder.</p>")
        + QStringLiteral("<p><a href=\"") + QStringLiteral(KESTRIX_TWITTER_URL).toHtmlEscaped()
        + QStringLiteral("\"><img src=\":/images/logo_twitter_25px.png\"></a> <a href=\"")
        + QStringLiteral(KESTRIX_PROJECT_URL).toHtmlEscaped()
        + QStringLiteral("\"><img src=\":/images/sourceforge_logo_small.png\"></a></p>");

    QMessageBox::about(this, QStringLiteral("About ") + QLatin1String(AppName), text);
}
