#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

// A blocking HTTP helper for the stand-in's own tests, built on QNetworkAccessManager like the
// application's client, so what passes here also passes for the application's requests.
struct StandinReply {
    int status = 0; // 0: no answer at all
    QByteArray body;
    QByteArray contentType;
    QByteArray connection; // the Connection header

    // The body as JSON, keys in the order they came; a discarded value when it is not JSON.
    nlohmann::ordered_json json() const;
    QString error() const; // the "error" text of an error body
};

class StandinHttp {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit StandinHttp(quint16 port);

    // `target` is the path and query, already percent-encoded, sent as it stands.
    StandinReply get(const QByteArray& target, const Headers& headers = {}) const;
    // A write with the token (none when empty); a body makes it "Content-Type: application/json".
    StandinReply send(const QByteArray& method, const QByteArray& target, const QByteArray& token,
                      const QByteArray& body = {}, const Headers& headers = {}) const;
    StandinReply post(const QByteArray& target, const QByteArray& token, const QByteArray& body = {}) const
    {
        return send("POST", target, token, body);
    }
    StandinReply post(const QByteArray& target, const QByteArray& token, const nlohmann::ordered_json& body) const
    {
        return send("POST", target, token, QByteArray::fromStdString(body.dump()));
    }

    // Writes raw bytes on a fresh connection and returns everything the service answers until
    // it closes the connection or goes quiet.
    QByteArray raw(const QByteArray& request, int timeoutMs = 3000) const;

private:
    StandinReply perform(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                         const Headers& headers) const;

    quint16 m_port;
};
