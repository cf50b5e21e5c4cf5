#include "KorvaneTestPorts.h"

#include <QHostAddress>
#include <QTcpServer>

quint16 korvaneFreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    if (probe.serverPort() != korvaneApplicationPort)
        return probe.serverPort();
    // Held while the second one is taken, so the system cannot hand out the same port again.
    QTcpServer other;
    if (!other.listen(QHostAddress::LocalHost, 0))
        return 0;
    return other.serverPort();
}

bool korvaneListenOnLoopback(QTcpServer& server)
{
    // Held once the system has handed it out, so that it is not handed out again.
    QTcpServer held;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        if (server.serverPort() != korvaneApplicationPort)
            return true;
        server.close();
        held.listen(QHostAddress::LocalHost, korvaneApplicationPort);
    }
    return false;
}

bool korvaneLoopbackPortIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}
