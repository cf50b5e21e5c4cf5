#pragma once

#include "KorvaneProbeClient.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// One run of the real tray application (bin/korvane-tray) for a journey: a home of its own
// (HOME, XDG data, config and cache folders, the desktop proxy settings in a gsettings key file
// there), the stand-in service's scenario and state folder, and the probe loaded into it. The
// application starts the stand-in itself, as its child, on the fixed control address. Whatever
// is left of the run (the application, a stand-in it started) is ended with the object, and with
// the test process.
class KorvaneJourneyApp {
public:
    static inline const QString controlAddress = QStringLiteral("127.0.0.1:43200");

    KorvaneJourneyApp();
    ~KorvaneJourneyApp();

    KorvaneJourneyApp(const KorvaneJourneyApp&) = delete;
    KorvaneJourneyApp& operator=(const KorvaneJourneyApp&) = delete;

    // The stand-in's scenario (tools/README.md); write it before launch().
    void setScenario(const QByteArray& json);
    QProcessEnvironment environment() const;
    bool launch();
    // Ends the application at once (SIGKILL) and every stand-in of this run.
    void kill();

    QProcess& process() { return m_app; }
    KorvaneProbeClient& probe() { return m_probe; }
    // What the application wrote on standard error and output so far.
    QByteArray output() const { return m_output; }
    QString home() const { return m_dir.path(); }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }

    // gsettings with the application's environment (the same key file); its trimmed output.
    QString gsettings(const QStringList& arguments) const;

    struct ServiceProcess {
        qint32 pid = 0;
        qint32 parent = 0;
    };
    // Running stand-in services of this build (bin/korvane) and this user on the control address.
    static QList<ServiceProcess> runningServices();
    // Every socket that holds the control address, listening or connected from it, and the
    // process that holds it, one line each ("listening, pid 12 (parent 3): /path/program
    // arguments…"), for a failure report.
    static QStringList controlAddressHolders();

    // The messages of the application's activity history so far, oldest first.
    QStringList history() const;
    bool historyHas(const QString& start) const;

    // A request to the running service; the parsed JSON answer, or an undefined value.
    QJsonValue getJson(const QString& path) const;

private:
    void startGroupGuard(pid_t group);
    void stopGroupGuard();

    QTemporaryDir m_dir;
    QProcess m_app;
    KorvaneProbeClient m_probe;
    QByteArray m_output;
    pid_t m_guard = -1;
};
