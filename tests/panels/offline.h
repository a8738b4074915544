#pragma once

#include <QNetworkProxy>
#include <QTcpServer>

// Every MainWindow runs its update check 200 ms after construction. Tests
// that are not about it send it to a local port where nothing listens, so
// it fails at once and never reaches the network or a name server.
inline void sendUpdateChecksNowhere()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = probe.serverPort();
    probe.close();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), closedPort));
}
