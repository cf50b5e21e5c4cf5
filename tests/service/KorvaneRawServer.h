#pragma once

#include "KorvaneTestPorts.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <sys/socket.h>

// A raw HTTP server on loopback, on the test's own thread: every request (read up to its blank
// line, and any Content-Length body) gets the next scripted bytes; a script entry may then close
// the connection, or reset it. An entry with no bytes that closes is a service that read the
// whole request and went away without answering.
class KorvaneRawServer : public QObject {
public:
    struct Answer {
        QByteArray bytes;
        bool closeAfter = false;
        // Closes with a reset (RST) instead of an orderly close.
        bool resetAfter = false;
    };

    KorvaneRawServer()
    {
        korvaneListenOnLoopback(m_server);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                socket->setParent(this);
                connect(socket, &QIODevice::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    QUrl url(const QString& path = QStringLiteral("/api/profiles")) const
    {
        return QUrl(baseURL().toString() + path);
    }

    QList<Answer> answers;
    QList<QByteArray> requests;
    int connections = 0;
    // Closes every connection once it has answered, without saying so.
    bool closeSilentlyAfterAnswer = false;

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        for (;;) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            const qsizetype at = pending.toLower().indexOf("content-length: ");
            if (at >= 0 && at < end)
                length = pending.mid(at + 16, pending.indexOf("\r\n", at) - at - 16).toLongLong();
            if (pending.size() < end + 4 + length)
                return;
            requests.append(pending.first(end + 4 + length));
            pending.remove(0, end + 4 + length);
            const Answer answer = answers.isEmpty() ? Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}
                                                    : answers.takeFirst();
            socket->write(answer.bytes);
            if (answer.resetAfter) {
                socket->flush();
                const linger noLinger{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
                socket->abort();
                return;
            }
            if (answer.closeAfter || closeSilentlyAfterAnswer) {
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};
