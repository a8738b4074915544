// The update check: once per start the window asks the web site for the
// newest release's build date and shows a banner when it is later than ours.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "appinfo.h"
#include "buildconfig.h"
#include "osversion.h"

#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {

// The host is a build setting and may carry a port ("127.0.0.1:8080"). A
// build that names none has no web site to ask.
constexpr char websiteHost[] = KESTRIX_WEBSITE_HOST;

// Every address of the web site is made here.
QString siteAddress(const char *path)
{
    return QStringLiteral("http://") + QLatin1String(websiteHost) + QLatin1Char('/')
           + QLatin1String(path);
}

// A date takes a few bytes. A longer answer is not a version number, and
// reading no further keeps a broken or hostile server from filling memory.
constexpr qint64 maxBodySize = 64 * 1024;

} // namespace

void MainWindow::CheckUpdates()
{
    // Without a host there is nothing to ask: no manager is made, so no name
    // lookup, connection or proxy request happens.
    if (websiteHost[0] == '\0')
        return;

    const QString date = QString::number(BuildDate);
    const QString userAgent = QStringLiteral("Mozilla/5.0 (compatible; ") + GetOsVersionString()
                              + QStringLiteral("; ") + QLatin1String(AppName) + QLatin1Char(' ')
                              + QLatin1String(AppVersion) + QStringLiteral(" (") + date
                              + QStringLiteral("))");

    QNetworkAccessManager manager;
    const QUrl url(siteAddress("kestr.txt"));
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    // Left to itself Qt asks for gzip and inflates the answer before we see
    // it, so a small compressed answer could grow without bound past the size
    // limit below. Asking for the plain body also stops Qt inflating one
    // that comes compressed anyway: it then stays bytes that read as no
    // number.
    request.setRawHeader("Accept-Encoding", "identity");
    // Nothing else is set, so Qt's defaults stand: a redirection is not
    // followed and the wait has no time limit.
    QNetworkReply *reply = manager.get(request);
    // Qt stops reading from the connection while this much is waiting for
    // us, so however fast the server sends, no more piles up in memory.
    reply->setReadBufferSize(maxBodySize + 1);

    // The body is taken as it comes so that an over-long one is cut off
    // early instead of being buffered whole.
    QByteArray body;
    bool tooLong = false;
    QEventLoop loop;
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (tooLong)
            return;
        body += reply->read(maxBodySize + 1 - body.size());
        if (body.size() > maxBodySize) {
            tooLong = true;
            reply->abort(); // emits finished, which ends the wait
        }
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // The window stays usable while we wait: its events, dialogs included,
    // are handled inside this loop.
    const QPointer<MainWindow> self(this);
    loop.exec();

    // The loop also ends when the application quits; then the answer is
    // incomplete and the window may be on its way out.
    if (!self || !reply->isFinished() || tooLong)
        return;
    body += reply->read(maxBodySize + 1 - body.size());
    if (body.size() > maxBodySize)
        return;

    // No need to look at the HTTP status: an error page is no number. Only
    // what comes before a NUL counts, and toInt() gives 0 for whatever it
    // cannot take whole, which never beats our own date.
    const int shown = int(qstrnlen(body.constData(), uint(body.size())));
    const int newest = QString::fromUtf8(body.constData(), shown).trimmed().toInt();
    if (newest <= BuildDate)
        return;

    updateBanner = new QLabel(this);
    updateBanner->setText(QStringLiteral("<p>A new version is available, <a href=\"")
                          + siteAddress("").toHtmlEscaped()
                          + QStringLiteral("\">click here</a> to get it!"));
    updateBanner->setVisible(true);
    updateBanner->setStyleSheet(QStringLiteral(
        "background-color: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, "
        "stop:0 rgba(255, 204, 204, 255), stop:1 rgba(255, 255, 255, 255));"));
    updateBanner->setTextInteractionFlags(Qt::TextBrowserInteraction);
    updateBanner->setOpenExternalLinks(true);
    // Below the "Text" group, above the status bar.
    ui->centralWidget->layout()->addWidget(updateBanner);
}
