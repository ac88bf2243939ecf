/*
 * Checks only that a TCP connection to host:port opens within the connect time-out, then closes
 * it. readTimeoutMs is accepted but never used.
 */
#include "net/TcpProbe.h"

#include <QTcpSocket>

bool TcpConnectProbe(const QString& host, quint16 port, int connectTimeoutMs, int readTimeoutMs)
{
    Q_UNUSED(readTimeoutMs) // nothing is read: the probe only connects
    if (host.trimmed().isEmpty() || port == 0) return false;
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        socket.abort();
        return false;
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.abort();
    return true;
}
