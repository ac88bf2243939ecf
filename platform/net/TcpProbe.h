#pragma once
#include <QString>

// Connects to host:port and disconnects at once. True when the connection was accepted; every
// failure (name resolution, refusal, time-out) is false. Blocks the calling thread.
bool TcpConnectProbe(const QString& host, quint16 port, int connectTimeoutMs = 3000,
                     int readTimeoutMs = 3000);
