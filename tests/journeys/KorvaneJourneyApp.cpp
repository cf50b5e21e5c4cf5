#include "KorvaneJourneyApp.h"

#include "KorvaneTestTime.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString journeyFolder(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(path);
    return path;
}

// The argument vector of a process, or nothing when it has gone or is not ours.
QStringList journeyProcessArguments(const QString& pid)
{
    QFile status(u"/proc/"_s + pid + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QString uid = u"Uid:\t"_s + QString::number(::getuid()) + u'\t';
    if (!QString::fromLatin1(status.readAll()).contains(uid))
        return {};
    QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray& argument : cmdline.readAll().split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast();
    return arguments;
}

qint32 journeyParentOf(const QString& pid)
{
    QFile stat(u"/proc/"_s + pid + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : 0;
}

} // namespace

KorvaneJourneyApp::KorvaneJourneyApp()
    : m_probe(m_dir.filePath(u"probe.socket"_s))
{
    setScenario("{}");
}

KorvaneJourneyApp::~KorvaneJourneyApp()
{
    kill();
}

void KorvaneJourneyApp::setScenario(const QByteArray& json)
{
    QFile file(m_dir.filePath(u"scenario.json"_s));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(json);
}

QProcessEnvironment KorvaneJourneyApp::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, m_dir.path());
    environment.insert(u"XDG_DATA_HOME"_s, journeyFolder(m_dir, u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, journeyFolder(m_dir, u"config"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, journeyFolder(m_dir, u"cache"_s));
    // The desktop's proxy settings in a key file of this run, read and written with gsettings.
    environment.insert(u"GSETTINGS_BACKEND"_s, u"keyfile"_s);
    environment.insert(u"KORVANE_STANDIN_SCENARIO"_s, m_dir.filePath(u"scenario.json"_s));
    environment.insert(u"KORVANE_STANDIN_STATE_DIR"_s, m_dir.filePath(u"state"_s));
    return environment;
}

bool KorvaneJourneyApp::launch()
{
    QProcessEnvironment withProbe = environment();
    KorvaneProbeClient::addTo(withProbe, m_dir.filePath(u"probe.socket"_s));
    m_app.setProcessEnvironment(withProbe);
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    // The application leads a process group of its own, which the service it starts joins.
    m_app.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setpgid(0, 0);
    });
    QObject::connect(&m_app, &QProcess::readyRead, &m_app, [this] { m_output.append(m_app.readAll()); });
    m_app.start(QStringLiteral(KORVANE_BIN_DIR "/korvane-tray"), {});
    if (!m_app.waitForStarted(30000))
        return false;
    startGroupGuard(pid_t(m_app.processId()));
    return true;
}

void KorvaneJourneyApp::startGroupGuard(pid_t group)
{
    // A small process that ends the application's group when this test process ends, however it
    // ends (a crash, a time-out's SIGKILL): the service outlives a killed application otherwise.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    const pid_t parent = ::getpid();
    const pid_t guard = ::fork();
    if (guard == 0) {
        ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() == parent) {
            int signal = 0;
            ::sigwait(&terminate, &signal);
        }
        ::kill(-group, SIGKILL);
        ::_exit(0);
    }
    m_guard = guard;
}

void KorvaneJourneyApp::stopGroupGuard()
{
    if (m_guard <= 0)
        return;
    ::kill(m_guard, SIGTERM);
    ::waitpid(m_guard, nullptr, 0);
    m_guard = -1;
}

void KorvaneJourneyApp::kill()
{
    // The guard ends the application's group: the application and the service it started.
    stopGroupGuard();
    if (m_app.state() != QProcess::NotRunning) {
        m_app.kill();
        m_app.waitForFinished(10000);
    }
    // A stand-in outlives a killed application (it is its child, not bound to it). A killed
    // process is listed until it has been reaped, which a busy machine may take a while to do.
    const QDeadlineTimer deadline(korvaneTestWait(10000));
    while (!deadline.hasExpired()) {
        const QList<ServiceProcess> services = runningServices();
        if (services.isEmpty())
            break;
        for (const ServiceProcess& service : services)
            ::kill(service.pid, SIGKILL);
        QTest::qWait(50);
    }
}

QString KorvaneJourneyApp::gsettings(const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(u"gsettings"_s, arguments);
    if (!process.waitForFinished(10000))
        return u"(gsettings did not answer)"_s;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QList<KorvaneJourneyApp::ServiceProcess> KorvaneJourneyApp::runningServices()
{
    const QStringList tail{u"gui"_s, u"serve"_s, u"--listen"_s, controlAddress};
    const QString service = QStringLiteral(KORVANE_BIN_DIR "/korvane");
    QList<ServiceProcess> found;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint32 pid = entry.toInt(&number);
        if (!number)
            continue;
        const QStringList arguments = journeyProcessArguments(entry);
        // Only this build's service: another build's on the same machine is not ours to touch.
        if (arguments.size() == tail.size() + 1 && arguments.mid(1) == tail && arguments.constFirst() == service)
            found.append(ServiceProcess{pid, journeyParentOf(entry)});
    }
    return found;
}

QStringList KorvaneJourneyApp::controlAddressHolders()
{
    // Every TCP socket whose own end is the control port on 127.0.0.1 or a wildcard address: a
    // listener, and also a connection that was given the port as its own end (any program's
    // outgoing connection may be, since the port lies in the range the system hands out), which
    // keeps a listener off it while it lasts and for a minute after it closes (TIME_WAIT).
    struct Held {
        QString socket;
        quint64 inode = 0;
    };
    static const QHash<QString, QString> states{
        {u"01"_s, u"connected"_s}, {u"02"_s, u"connecting"_s}, {u"03"_s, u"connecting"_s},
        {u"04"_s, u"closing"_s},   {u"05"_s, u"closing"_s},    {u"06"_s, u"closed, in TIME_WAIT"_s},
        {u"07"_s, u"closed"_s},    {u"08"_s, u"closing"_s},    {u"09"_s, u"closing"_s},
        {u"0A"_s, u"listening"_s}, {u"0B"_s, u"closing"_s},
    };
    const quint16 port = quint16(controlAddress.section(u':', -1).toUInt());
    const QString portHex = u"%1"_s.arg(port, 4, 16, QLatin1Char('0')).toUpper();
    // 127.0.0.1 and the wildcard, as the tables write them (IPv4 in the host's byte order).
    const QStringList ownEnds{u"0100007F"_s, u"00000000"_s, u"0000000000000000FFFF00000100007F"_s,
                              u"00000000000000000000000000000000"_s};
    QList<Held> held;
    bool readable = false;
    for (const QString& table : {u"/proc/net/tcp"_s, u"/proc/net/tcp6"_s}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        readable = true;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList fields = QString::fromLatin1(lines.at(i)).simplified().split(u' ');
            if (fields.size() < 10)
                continue;
            const QString local = fields.at(1);
            if (local.section(u':', 1) != portHex || !ownEnds.contains(local.section(u':', 0, 0)))
                continue;
            const QString remote = fields.at(2);
            const QString state = states.value(fields.at(3), u"state "_s + fields.at(3));
            QString socket = state;
            if (state != u"listening"_s)
                socket += u" (to port %1)"_s.arg(remote.section(u':', 1).toUInt(nullptr, 16));
            held.append(Held{socket, fields.at(9).toULongLong()});
        }
    }
    if (!readable)
        return {u"the socket tables could not be read"_s};
    QHash<QString, QStringList> owners;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        const QDir descriptors(u"/proc/"_s + entry + u"/fd"_s);
        const QStringList fds = descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            const QString target = QFile::symLinkTarget(descriptors.filePath(fd)).section(u'/', -1);
            if (target.startsWith(u"socket:["_s))
                owners[target].append(u"pid %1 (parent %2): %3"_s.arg(entry).arg(journeyParentOf(entry))
                                          .arg(journeyProcessArguments(entry).join(u' ')));
        }
    }
    QStringList holders;
    for (const Held& socket : std::as_const(held)) {
        const QStringList by = socket.inode == 0 ? QStringList()
                                                 : owners.value(u"socket:[%1]"_s.arg(socket.inode));
        holders.append(socket.socket + u", "_s
                       + (by.isEmpty() ? u"held by no process of this user"_s : by.join(u" and "_s)));
    }
    if (holders.isEmpty())
        holders.append(u"nothing holds it"_s);
    return holders;
}

QStringList KorvaneJourneyApp::history() const
{
    QFile file(dataHome() + u"/Korvane/logs/activity.jsonl"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    while (!file.atEnd()) {
        const QJsonDocument line = QJsonDocument::fromJson(file.readLine());
        if (line.isObject())
            messages.append(line.object().value(u"message"_s).toString());
    }
    return messages;
}

bool KorvaneJourneyApp::historyHas(const QString& start) const
{
    return std::ranges::any_of(history(), [&start](const QString& message) { return message.startsWith(start); });
}

QJsonValue KorvaneJourneyApp::getJson(const QString& path) const
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(u"http://"_s + controlAddress + path)));
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
    QJsonValue value(QJsonValue::Undefined);
    if (finished && reply->error() == QNetworkReply::NoError) {
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        if (document.isObject())
            value = document.object();
        else if (document.isArray())
            value = document.array();
    }
    delete reply;
    return value;
}
