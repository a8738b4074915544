#include "mainwindow.h"

// This test's own copy of the check, built with no web site host, as a
// build is by default (see CMakeLists.txt).
#include "buildconfig.h"

#include <QtTest>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

// A build that names no web site makes no update check at all. An HTTP
// proxy named in the environment, which Qt would hand any request to, even
// one for a name that resolves nowhere, receives nothing from it.
class TestUnconfiguredCheck : public QObject
{
    Q_OBJECT

    // Answers every request at once with 404, so that nothing waits on it.
    QTcpServer proxy;
    QByteArray received; // every byte sent to the proxy

    // A request of the test's own through the same proxy; true once it has
    // arrived there.
    bool probeArrives(const QByteArray &path)
    {
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(
            QNetworkRequest(QUrl(QStringLiteral("http://kestrix-site.test") + QLatin1String(path))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        return done.wait(5000)
               && received.contains("GET http://kestrix-site.test" + path + " ");
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(KESTRIX_WEBSITE_HOST), QByteArray());
        connect(&proxy, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = proxy.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray bytes = s->readAll();
                    received += bytes;
                    if (bytes.contains("\r\n\r\n")) {
                        s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n");
                        s->disconnectFromHost();
                    }
                });
            }
        });
        QVERIFY(proxy.listen(QHostAddress(QHostAddress::LocalHost), 0));
        qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.serverPort()));
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
    }

    void noCheck()
    {
        // The proxy is where requests go.
        QVERIFY(probeArrives("/before"));
        received.clear();

        MainWindow w;
        w.show();

        // Called as the window's timer calls it, it returns at once: a wait
        // for an answer would have run this zero timer first.
        bool eventsRan = false;
        QTimer zero;
        zero.setSingleShot(true);
        connect(&zero, &QTimer::timeout, [&] { eventsRan = true; });
        zero.start(0);
        QVERIFY(QMetaObject::invokeMethod(&w, "CheckUpdates", Qt::DirectConnection));
        QVERIFY(!eventsRan);

        // The window's own timer (200 ms, armed first) fires before this
        // one.
        bool later = false;
        QTimer late;
        late.setSingleShot(true);
        connect(&late, &QTimer::timeout, [&] { later = true; });
        late.start(400);
        QVERIFY(QTest::qWaitFor([&] { return later; }, 5000));

        // A request sent now arrives; nothing else did.
        QVERIFY(probeArrives("/after"));
        QVERIFY2(received.startsWith("GET http://kestrix-site.test/after "), received.constData());
        QCOMPARE(received.count("GET "), 1);

        for (QLabel *l : w.findChildren<QLabel *>())
            QVERIFY(!l->text().contains(QLatin1String("A new version")));
    }
};

QTEST_MAIN(TestUnconfiguredCheck)
#include "tst_updatecheck_unconfigured.moc"
