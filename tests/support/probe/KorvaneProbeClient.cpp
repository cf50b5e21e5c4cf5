/*
 * Talks to the probe inside another program over a local socket, one text line out and one line
 * back. addTo() prepares that program's environment and so has to run before it starts. request()
 * connects when needed and turns the answer line into a JSON value; the named queries build on it
 * and give an empty result when the answer is of another kind. Calls block until the answer comes
 * or the time is up.
 */
#include "KorvaneProbeClient.h"
#include "KorvaneTestTime.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

using namespace Qt::StringLiterals;

void KorvaneProbeClient::addTo(QProcessEnvironment& environment, const QString& socketPath)
{
    QString preload = libraryPath();
#ifdef KORVANE_SANITIZER_RUNTIME
    // An instrumented program wants its sanitizer run-time first among the preloaded libraries.
    preload.prepend(QStringLiteral(KORVANE_SANITIZER_RUNTIME) + u' ');
#endif
    // This replaces any preload list already in the environment. The dynamic linker accepts a
    // space between entries.
    environment.insert(u"LD_PRELOAD"_s, preload);
    environment.insert(u"KORVANE_PROBE_SOCKET"_s, socketPath);
}

QString KorvaneProbeClient::libraryPath()
{
    return QStringLiteral(KORVANE_TEST_PROBE_LIBRARY);
}

KorvaneProbeClient::KorvaneProbeClient(QString socketPath)
    : m_path(std::move(socketPath))
{
}

bool KorvaneProbeClient::connectWithin(int timeoutMs)
{
    // The deadline is looked at only after a try, so even a time of 0 gives one attempt.
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (m_socket.state() == QLocalSocket::ConnectedState)
            return true;
        // connectToServer needs an unconnected socket, so what is left of an earlier try is
        // dropped first.
        m_socket.abort();
        m_socket.connectToServer(m_path);
        if (m_socket.waitForConnected(500))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

QJsonValue KorvaneProbeClient::request(const QString& line, int timeoutMs)
{
    // Connecting and answering each get the whole scaled time: 15000 with a factor of 3 allows 45
    // s to connect and another 45 s for the answer.
    timeoutMs = korvaneTestWait(timeoutMs);
    if (m_socket.state() != QLocalSocket::ConnectedState && !connectWithin(timeoutMs))
        return QJsonValue(QJsonValue::Undefined);
    // An answer left over from a request that timed out belongs to no one.
    m_socket.readAll();
    m_socket.write(line.toUtf8() + '\n');
    m_socket.flush();
    const QDeadlineTimer deadline(timeoutMs);
    // One read may bring only part of a line, so the loop goes on until a newline is there.
    while (!m_socket.canReadLine()) {
        if (deadline.hasExpired() || m_socket.state() != QLocalSocket::ConnectedState)
            return QJsonValue(QJsonValue::Undefined);
        // Kept at 1 or more because Qt takes -1 as a wait without end.
        m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QByteArray answer = m_socket.readLine().trimmed();
    // QJsonDocument takes only an object or an array at the top level, so a bare null or number is
    // recognised by hand.
    if (answer == "null")
        return QJsonValue(QJsonValue::Null);
    bool isNumber = false;
    const qint64 number = answer.toLongLong(&isNumber);
    if (isNumber)
        return QJsonValue(number);
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<QJsonObject> KorvaneProbeClient::find(const QString& name)
{
    const QJsonValue value = request(u"find "_s + name);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// No answer looks like an empty list here; request() itself tells the two apart.
QJsonArray KorvaneProbeClient::widgets()
{
    return request(u"widgets"_s).toArray();
}

std::optional<QRect> KorvaneProbeClient::tray()
{
    const QJsonValue value = request(u"tray"_s);
    if (!value.isObject())
        return std::nullopt;
    return rect(value.toObject());
}

std::optional<QJsonObject> KorvaneProbeClient::focus()
{
    const QJsonValue value = request(u"focus"_s);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<qint64> KorvaneProbeClient::painted(const QString& name)
{
    const QJsonValue value = request(u"painted "_s + name);
    // isDouble() is true for integers as well.
    if (!value.isDouble())
        return std::nullopt;
    return value.toInteger();
}

QRect KorvaneProbeClient::rect(const QJsonObject& widget)
{
    return QRect(widget.value(u"x"_s).toInt(), widget.value(u"y"_s).toInt(), widget.value(u"w"_s).toInt(),
                 widget.value(u"h"_s).toInt());
}
