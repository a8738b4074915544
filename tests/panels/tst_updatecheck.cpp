#include "mainwindow.h"
#include "osversion.h"

// The check is compiled into this test once more, with a web site host that
// exists nowhere (see CMakeLists.txt). The test serves that site itself, as
// the HTTP proxy of every request, on a port chosen when it runs, so the
// name is never looked up and two runs at once do not compete for a port.
#include "buildconfig.h"

#include <QtTest>
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>

#include <functional>

static const QByteArray siteHost = KESTRIX_WEBSITE_HOST;

namespace {

// The address of a file of the site, as the proxy sees it asked for.
QByteArray siteUrl(const QByteArray &path)
{
    return "http://" + siteHost + path;
}

QByteArray http(const QByteArray &status, const QByteArray &body, const QByteArray &headers = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n"
           + body;
}

struct Request
{
    QByteArray line; // "GET http://HOST/kestr.txt HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers;

    QList<QByteArray> values(const QByteArray &name) const
    {
        QList<QByteArray> found;
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                found.append(h.second);
        return found;
    }
};

// Ends a wait that should have ended by itself, so that a fault fails the
// test instead of hanging it; fired() tells whether it had to.
class Rescue
{
public:
    Rescue(int ms, std::function<void()> act)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this, act] {
            didFire = true;
            act();
        });
        timer.start(ms);
    }
    bool fired() const { return didFire; }

private:
    QTimer timer;
    bool didFire = false;
};

// The same bytes in the two compressed forms that HTTP names "deflate" (a
// zlib stream) and "gzip" (the deflate data in gzip's frame).
QByteArray deflated(const QByteArray &data)
{
    return qCompress(data, 9).mid(4); // without Qt's length prefix
}

QByteArray gzipped(const QByteArray &data)
{
    const QByteArray zlib = deflated(data);
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    QByteArray out("\x1f\x8b\x08\0\0\0\0\0\x02\xff", 10);
    out += zlib.mid(2, zlib.size() - 6); // no zlib header, no Adler-32
    for (const quint32 v : {crc, quint32(data.size())})
        for (int i = 0; i < 4; ++i)
            out += char(v >> (8 * i));
    return out;
}

// The check's reply is local to the check. Every event Qt delivers to a
// reply passes the application's filters, which is where this finds it and
// from then on follows it to its end.
class ReplyWatch : public QObject
{
public:
    struct Ended
    {
        QUrl url;
        QNetworkReply::NetworkError error;
    };
    QList<Ended> ended;

    ReplyWatch() { qApp->installEventFilter(this); }
    ~ReplyWatch() override { qApp->removeEventFilter(this); }

    bool checkEnded() const
    {
        for (const Ended &e : ended)
            if (e.url.toEncoded() == siteUrl("/kestr.txt"))
                return true;
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *) override
    {
        auto *reply = qobject_cast<QNetworkReply *>(watched);
        if (!reply || followed.contains(reply))
            return false;
        followed.insert(reply);
        connect(reply, &QObject::destroyed, this, [this, reply] { followed.remove(reply); });
        connect(reply, &QNetworkReply::finished, this,
                [this, reply] { ended.append({reply->url(), reply->error()}); });
        return false;
    }

private:
    QSet<QObject *> followed;
};

} // namespace

// The web site: a small HTTP/1.1 server that answers each GET from a table
// of raw answers by path, then closes the connection. Unknown paths get 404.
// It stands in as the HTTP proxy, so request lines carry absolute addresses.
class Site : public QObject
{
    Q_OBJECT

public:
    Site()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
            }
        });
    }

    bool listen() { return server.listen(QHostAddress(QHostAddress::LocalHost), 0); }
    quint16 port() const { return server.serverPort(); }

    QMap<QByteArray, QByteArray> answers;
    QList<Request> requests;
    // While true, requests are recorded but not answered until release().
    bool hold = false;
    int answered = 0;

    void release()
    {
        hold = false;
        const auto waiting = held;
        held.clear();
        for (const auto &h : waiting)
            if (h.first)
                answer(h.first, h.second);
    }

    void reset()
    {
        answers.clear();
        requests.clear();
        hold = false;
        held.clear();
        buffers.clear();
        answered = 0;
        const auto sockets = findChildren<QTcpSocket *>();
        for (QTcpSocket *s : sockets)
            s->abort();
    }

signals:
    void requestReceived();

private:
    void read(QTcpSocket *s)
    {
        QByteArray &buffer = buffers[s];
        buffer += s->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffers.remove(s);
        Request r;
        r.line = lines.value(0).trimmed();
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            r.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
        }
        requests.append(r);
        const QByteArray path = QUrl::fromEncoded(r.line.split(' ').value(1)).path().toUtf8();
        emit requestReceived();
        if (hold)
            held.append({QPointer<QTcpSocket>(s), path});
        else
            answer(s, path);
    }

    void answer(QTcpSocket *s, const QByteArray &path)
    {
        s->write(answers.value(path, http("404 Not Found", "no such file")));
        s->disconnectFromHost();
        ++answered;
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> held;
};

class TestUpdateCheck : public QObject
{
    Q_OBJECT

    Site site;
    ReplyWatch watch;

    static void proxyTo(quint16 port)
    {
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    }

    static QLayout *centralLayout(MainWindow &w) { return w.centralWidget()->layout(); }

    // The banner where it belongs: the third item of the central layout.
    static QLabel *bannerOf(MainWindow &w)
    {
        QLayout *layout = centralLayout(w);
        if (!layout || layout->count() != 3)
            return nullptr;
        return qobject_cast<QLabel *>(layout->itemAt(2)->widget());
    }

    // Any new-version label anywhere in the window.
    static int bannerCount(MainWindow &w)
    {
        int n = 0;
        const auto labels = w.findChildren<QLabel *>();
        for (QLabel *l : labels)
            n += l->text().contains(QLatin1String("A new version is available"));
        return n;
    }

    // Waits for the window's one check. The check runs inside the wait, and
    // the wait only returns once the check's nested loop and the rest of the
    // check are over, so the result can be read right after.
    static bool waitForCheck(const Site &site)
    {
        return QTest::qWaitFor([&] { return !site.requests.isEmpty(); }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!siteHost.isEmpty());
        QVERIFY(site.listen());
        proxyTo(site.port());
    }

    void cleanup()
    {
        site.reset();
        watch.ended.clear();
        proxyTo(site.port());
    }

    void request()
    {
        site.answers["/kestr.txt"] = http("200 OK", "20170620");
        MainWindow w;
        QVERIFY(waitForCheck(site));

        QCOMPARE(site.requests.size(), 1);
        const Request &r = site.requests.first();
        QCOMPARE(r.line, "GET " + siteUrl("/kestr.txt") + " HTTP/1.1");
        QCOMPARE(r.values("Host"), QList<QByteArray>{siteHost});
        const QByteArray userAgent = "Mozilla/5.0 (compatible; " + GetOsVersionString().toUtf8()
                                     + "; Kestrix 2.0 (20170620))";
        QCOMPARE(r.values("User-Agent"), QList<QByteArray>{userAgent});
        // The body as it is stored, never compressed.
        QCOMPARE(r.values("Accept-Encoding"), QList<QByteArray>{"identity"});
        // Besides these two, only what Qt's HTTP client sends itself.
        const QSet<QByteArray> ownHeaders{"host", "user-agent", "connection", "accept-encoding",
                                          "accept-language"};
        for (const auto &h : r.headers)
            QVERIFY2(ownHeaders.contains(h.first.toLower()), h.first.constData());
    }

    void answer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("banner");

        QTest::newRow("equal to the build date") << http("200 OK", "20170620") << false;
        QTest::newRow("newer") << http("200 OK", "20170621") << true;
        QTest::newRow("older") << http("200 OK", "20161231") << false;
        QTest::newRow("white space and CRLF around it")
            << http("200 OK", "  \t20170621\r\n") << true;
        QTest::newRow("blank lines around it") << http("200 OK", "\n\n20170621\n\n") << true;
        QTest::newRow("zero byte after it")
            << http("200 OK", QByteArray("20170621\0trailing junk 99", 25)) << true;
        QTest::newRow("zero byte before it") << http("200 OK", QByteArray("\0" "20170621", 9)) << false;
        QTest::newRow("byte order mark before it") << http("200 OK", "\xEF\xBB\xBF" "20170621") << true;
        QTest::newRow("date with separators") << http("200 OK", "2017-06-21") << false;
        QTest::newRow("number followed by a letter") << http("200 OK", "20170621a") << false;
        QTest::newRow("dotted version") << http("200 OK", "2.1") << false;
        QTest::newRow("negative") << http("200 OK", "-20170621") << false;
        QTest::newRow("largest int") << http("200 OK", "2147483647") << true;
        QTest::newRow("over the int range") << http("200 OK", "2147483648") << false;
        QTest::newRow("empty body") << http("200 OK", "") << false;
        QTest::newRow("blank body") << http("200 OK", " \r\n") << false;
        QTest::newRow("error page") << http("500 Internal Server Error", "<html>oops</html>") << false;
        // The status is not looked at: the body alone counts.
        QTest::newRow("error status, newer body") << http("404 Not Found", "20170621") << true;
        // Following the redirection would find a newer number.
        QTest::newRow("redirect not followed")
            << http("302 Found", "moved", "Location: /newer.txt\r\n") << false;
        QTest::newRow("body ended by closing")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n20170621") << true;
        QTest::newRow("cut off in the headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << false;

        // The body is read up to 64 KiB; a longer one is no number, even
        // where its text would end at a zero byte before the limit.
        QByteArray atLimit("20170621");
        atLimit.append('\0');
        atLimit.append(64 * 1024 - atLimit.size(), 'x');
        QTest::newRow("body of 64 KiB") << http("200 OK", atLimit) << true;
        QTest::newRow("body one byte over 64 KiB") << http("200 OK", atLimit + 'x') << false;
        QTest::newRow("body of 1 MiB") << http("200 OK", atLimit + QByteArray(1 << 20, 'x')) << false;
    }

    void answer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, banner);

        site.answers["/kestr.txt"] = answer;
        site.answers["/newer.txt"] = http("200 OK", "20170621");
        MainWindow w;
        w.show();
        QVERIFY(waitForCheck(site));

        // Only the version file is asked for; a redirection is not followed.
        // (Qt's HTTP client itself sends the GET again when the connection
        // breaks before a whole answer has come.)
        for (const Request &r : qAsConst(site.requests))
            QCOMPARE(r.line, "GET " + siteUrl("/kestr.txt") + " HTTP/1.1");
        QCOMPARE(bannerCount(w), banner ? 1 : 0);
        QCOMPARE(centralLayout(w)->count(), banner ? 3 : 2);
        QCOMPARE(bannerOf(w) != nullptr, banner);
    }

    // A compressed answer, though not asked for, is taken as it comes: its
    // bytes read as no number. Qt on its own would inflate it to a newer
    // date, as the test's own request without our header shows.
    void compressedAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");

        QTest::newRow("gzip") << http("200 OK", gzipped("20170621"), "Content-Encoding: gzip\r\n");
        QTest::newRow("deflate")
            << http("200 OK", deflated("20170621"), "Content-Encoding: deflate\r\n");
    }

    void compressedAnswer()
    {
        QFETCH(QByteArray, answer);

        site.answers["/kestr.txt"] = answer;
        site.answers["/unasked.txt"] = answer;
        {
            QNetworkAccessManager manager;
            QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(siteUrl("/unasked.txt"))));
            QSignalSpy done(reply, &QNetworkReply::finished);
            QVERIFY(done.wait(5000));
            QCOMPARE(reply->readAll(), QByteArray("20170621"));
        }
        site.requests.clear();

        MainWindow w;
        w.show();
        QVERIFY(waitForCheck(site));
        QCOMPARE(bannerCount(w), 0);
        QCOMPARE(centralLayout(w)->count(), 2);
        QCOMPARE(site.requests.first().values("Accept-Encoding"), QList<QByteArray>{"identity"});
    }

    void bannerLooks()
    {
        site.answers["/kestr.txt"] = http("200 OK", "20170621\r\n");
        MainWindow w;
        w.show();
        QVERIFY(waitForCheck(site));

        QLabel *banner = bannerOf(w);
        QVERIFY(banner);
        QCOMPARE(banner->text(), QStringLiteral("<p>A new version is available, <a href=\"http://%1/\">"
                                                "click here</a> to get it!").arg(QLatin1String(siteHost)));
        QCOMPARE(banner->styleSheet(),
                 QStringLiteral("background-color: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, "
                                "stop:0 rgba(255, 204, 204, 255), stop:1 rgba(255, 255, 255, 255));"));
        QCOMPARE(banner->textInteractionFlags(), Qt::TextBrowserInteraction);
        QVERIFY(banner->openExternalLinks());
        QCOMPARE(banner->windowType(), Qt::Widget);

        // Below the "Text" group, in the central area, and shown.
        auto *textGroup = w.findChild<QGroupBox *>(QStringLiteral("groupBox_2"));
        QVERIFY(textGroup);
        QCOMPARE(banner->parentWidget(), w.centralWidget());
        QCOMPARE(centralLayout(w)->indexOf(textGroup), 1);
        QCOMPARE(centralLayout(w)->indexOf(banner), 2);
        QTRY_VERIFY(banner->isVisible());
        QVERIFY(banner->geometry().top() > textGroup->geometry().bottom());
    }

    // Nothing listens where the request goes: the connection is refused.
    void closedPort()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
        const quint16 closed = probe.serverPort();
        probe.close();
        proxyTo(closed);

        MainWindow w;
        w.show();
        // The check runs inside this wait (the window's timer fires at
        // 200 ms); once its reply has ended, the check is over too when the
        // condition is next looked at.
        QVERIFY(QTest::qWaitFor([&] { return watch.checkEnded(); }, 5000));
        QCOMPARE(watch.ended.size(), 1);
        QCOMPARE(watch.ended.first().error, QNetworkReply::ConnectionRefusedError);
        QCOMPARE(bannerCount(w), 0);
        QCOMPARE(centralLayout(w)->count(), 2);
    }

    // The answer arrives while the About box is open: the check goes on,
    // and shows its banner, once the box is closed.
    void aboutBoxOpen()
    {
        site.answers["/kestr.txt"] = http("200 OK", "20170621");
        site.hold = true;
        MainWindow w;
        w.show();
        auto *about = w.findChild<QToolButton *>(QStringLiteral("btnAbout"));
        QVERIFY(about);

        // Inside the check's wait: open the box once the request is in.
        connect(&site, &Site::requestReceived, about, [about] {
            QTimer::singleShot(0, about, &QAbstractButton::click);
        });
        // Inside the box's own loop: let the answer out, wait until the
        // check's reply has finished, look, then close the box.
        int step = 0;
        int bannersWhileOpen = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (step == 0) {
                site.release();
                step = 1;
            } else if (step == 1 && watch.checkEnded()) {
                bannersWhileOpen = bannerCount(w);
                step = 2;
                poll.stop();
                box->buttons().first()->click();
            }
        });
        poll.start(10);
        // Should the box never show or the reply never end, answering and
        // closing the box end the waits, and the test fails instead of
        // hanging.
        const Rescue rescue(10000, [&] {
            site.release();
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });

        QVERIFY(waitForCheck(site));
        QVERIFY(!rescue.fired());
        QCOMPARE(step, 2);
        QCOMPARE(bannersWhileOpen, 0);
        QCOMPARE(bannerCount(w), 1);
        QVERIFY(bannerOf(w));
    }

    // Closing the window while the check waits ends the program: the wait
    // ends with the application's event loop, and nothing is shown.
    void quitWhileWaiting()
    {
        site.hold = true;
        site.answers["/kestr.txt"] = http("200 OK", "20170621");
        MainWindow w;
        w.show();
        connect(&site, &Site::requestReceived, &w, [&w] { QTimer::singleShot(0, &w, &QWidget::close); });
        // Should the wait not end with the application, answering ends it,
        // and the test fails instead of hanging.
        const Rescue rescue(15000, [&] {
            site.release();
            QCoreApplication::quit();
        });

        QApplication::exec();

        QVERIFY(!rescue.fired());
        QCOMPARE(site.requests.size(), 1);
        QCOMPARE(bannerCount(w), 0);
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
