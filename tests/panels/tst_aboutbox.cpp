#include "mainwindow.h"
#include "offline.h"

#include "buildconfig.h"

#include <QtTest>
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QToolButton>

namespace {

// What an open About box showed.
struct SeenBox
{
    bool found = false;
    QString title;
    QString text;
    QWidget *parent = nullptr;
    bool modal = false;
    int buttons = 0;
};

// Clicks the About button and reads the box, found by a timer while the
// box's own event loop runs, then closes it with its one button.
SeenBox openAbout(MainWindow &w)
{
    SeenBox seen;
    auto *about = w.findChild<QToolButton *>(QStringLiteral("btnAbout"));
    if (!about)
        return seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen.found = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.parent = box->parentWidget();
        seen.modal = box->isModal();
        seen.buttons = box->buttons().size();
        if (seen.buttons > 0)
            box->buttons().first()->click();
        else
            box->reject();
    });
    poll.start();
    // A deadline, so that a box that never appears cannot hang the test.
    QTimer::singleShot(10000, &poll, &QTimer::stop);
    about->click(); // returns once the box is closed
    return seen;
}

} // namespace

class TestAboutBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { sendUpdateChecksNowhere(); }

    void titleAndText()
    {
        MainWindow w;
        w.show();
        const QString windowTitle = w.windowTitle();

        const SeenBox seen = openAbout(w);
        QVERIFY(seen.found);
        QCOMPARE(seen.title, QStringLiteral("About Kestrix"));
        // The two link targets are build settings, written into the HTML.
        const QString twitter = QStringLiteral(KESTRIX_TWITTER_URL).toHtmlEscaped();
        const QString project = QStringLiteral(KESTRIX_PROJECT_URL).toHtmlEscaped();
        QCOMPARE(seen.text,
                 QStringLiteral("<p><b style=\"font-size: 14pt\">Kestrix</b> 2.0<br>\n"
                                "Made by the Kestrix developers"
                                "<p>A base64 file encoder/decoder.</p>"
                                "<p><a href=\"")
                     + twitter
                     + QStringLiteral("\"><img src=\":/images/logo_twitter_25px.png\"></a> "
                                      "<a href=\"")
                     + project
                     + QStringLiteral("\"><img src=\":/images/sourceforge_logo_small.png\"></a></p>"));
        QCOMPARE(seen.parent, static_cast<QWidget *>(&w));
        QVERIFY(seen.modal);
        QCOMPARE(seen.buttons, 1);
        QCOMPARE(w.windowTitle(), windowTitle);

        // A second opening shows the same box.
        const SeenBox again = openAbout(w);
        QVERIFY(again.found);
        QCOMPARE(again.title, seen.title);
        QCOMPARE(again.text, seen.text);
    }

    // The two pictures of the links are compiled in and shown at their own
    // size, 25 by 25 pixels.
    void linkImages()
    {
        MainWindow w;
        const SeenBox seen = openAbout(w);
        QVERIFY(seen.found);
        const QRegularExpression img(QStringLiteral("<img src=\"([^\"]*)\">"));
        auto it = img.globalMatch(seen.text);
        int images = 0;
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            const QImage image(path);
            QVERIFY2(!image.isNull(), qPrintable(path));
            QCOMPARE(image.size(), QSize(25, 25));
            ++images;
        }
        QCOMPARE(images, 2);
    }
};

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
