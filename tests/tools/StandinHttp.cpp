#include "StandinHttp.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

nlohmann::ordered_json StandinReply::json() const
{
    // With exceptions turned off a bad body gives a discarded value, which is not an object, so
    // error() returns an empty string for it.
    return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
}

QString StandinReply::error() const
{
    const nlohmann::ordered_json value = json();
    if (value.is_object() && value.contains("error") && value["error"].is_string())
        return QString::fromStdString(value["error"].get<std::string>());
    return {};
}

StandinHttp::StandinHttp(quint16 port)
    : m_port(port)
{
}

StandinReply StandinHttp::get(const QByteArray& target, const Headers& headers) const
{
    return perform("GET", target, {}, headers);
}

StandinReply StandinHttp::send(const QByteArray& method, const QByteArray& target, const QByteArray& token,
                               const QByteArray& body, const Headers& headers) const
{
    Headers all = headers;
    if (!token.isEmpty())
        all.append(qMakePair(QByteArray("X-Korvane-Token"), token));
    if (!body.isEmpty())
        all.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return perform(method, target, body, all);
}

StandinReply StandinHttp::perform(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                                  const Headers& headers) const
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(m_port) + target);
    QNetworkRequest request(url);
    // A redirect comes back with its own 3xx status instead of being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QBuffer data;
    data.setData(body);
    data.open(QIODevice::ReadOnly);
    // The reply reads from the buffer while the loop runs, so the buffer has to outlive it.
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body.isEmpty() ? nullptr : &data);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(15000);
    loop.exec();
    StandinReply out;
    if (reply->isFinished()) {
        // Without an HTTP answer, as on a refused connection, the attribute is empty and the
        // status is 0; a time-out leaves it 0 too.
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.contentType = reply->rawHeader("Content-Type");
        out.connection = reply->rawHeader("Connection");
    } else {
        reply->abort();
    }
    delete reply;
    return out;
}

QByteArray StandinHttp::raw(const QByteArray& request, int timeoutMs) const
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    // Wait for the first bytes, then read until the service closes or goes quiet for a moment
    // (a connection it keeps alive stays open).
    QByteArray answer;
    // The first bytes may take timeoutMs, each further piece 300 ms: an answer on a connection
    // kept open returns about 300 ms after its last bytes.
    int wait = timeoutMs;
    while (socket.waitForReadyRead(wait)) {
        answer += socket.readAll();
        wait = 300;
    }
    answer += socket.readAll();
    return answer;
}
