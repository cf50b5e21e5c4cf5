#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the stand-in `korvane` service (bin/korvane, built from tools/standin) as a child process
// for one test: on a free loopback port, with a state folder of its own, and with the scenario
// the test gives (tools/README.md). The child inherits the test's environment, so its control
// token lands in the test's own $XDG_DATA_HOME/Korvane/control.token. The child is ended when the
// object goes, and also if the test process dies.
// Starts the stand-in in a test function; a failed start fails the test with the reason.
#define KORVANE_START_STANDIN(service)                                                             \
    do {                                                                                           \
        QString startError;                                                                        \
        QVERIFY2((service).start(&startError), qPrintable(startError));                            \
    } while (false)

class KorvaneStandinProcess {
public:
    KorvaneStandinProcess();
    ~KorvaneStandinProcess();

    KorvaneStandinProcess(const KorvaneStandinProcess&) = delete;
    KorvaneStandinProcess& operator=(const KorvaneStandinProcess&) = delete;

    // Before start(): the scenario as JSON text (written to a file the service reads).
    void setScenario(const QByteArray& json);
    // Before start(): an environment entry of the child (XDG_DATA_HOME, KORVANE_SITE_URL, …).
    void setEnvironmentValue(const QString& name, const QString& value);
    // Before start(): the listen address; "127.0.0.1:0" (a free port) unless set.
    void setListenAddress(const QString& address);
    // Before start(): the arguments instead of "gui serve --listen ADDRESS".
    void setArguments(const QStringList& arguments);

    // Starts the service and waits until it listens. False when it did not (the reason goes to
    // *error, with the service's output).
    bool start(QString* error = nullptr, int timeoutMs = 10000);
    // SIGTERM, then waits; true when the service ended within the time.
    bool terminate(int timeoutMs = 5000);
    // Waits for the service to end by itself.
    bool waitForExit(int timeoutMs = 5000);
    void kill();
    bool isRunning() const;
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    qint64 processId() const;

    quint16 port() const { return m_port; }
    QString baseUrl() const;
    QString tokenFilePath() const;
    // The control token the service wrote last (the file's content, trimmed).
    QByteArray token() const;
    QString stateFolder() const;
    QString scenarioPath() const;

    // Every line the service printed so far (standard output and error together).
    QStringList outputLines();
    QString output();
    // Waits until a printed line contains `fragment`.
    bool waitForOutput(const QString& fragment, int timeoutMs = 5000);

    static QString executablePath();

private:
    bool startOnce(QString* error, int timeoutMs);
    void readOutput();

    QTemporaryDir m_dir;
    QProcess m_process;
    QProcessEnvironment m_environment;
    QString m_listen = QStringLiteral("127.0.0.1:0");
    QStringList m_arguments;
    QByteArray m_pending;
    QStringList m_lines;
    quint16 m_port = 0;
    bool m_hasScenario = false;
};
