#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread's event loop. The handler
// only writes the signal's number into a socket pair (the one thing that is safe inside a signal
// handler); the event loop reads it and emits terminationRequested(). One instance per process.
class KorvaneTerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit KorvaneTerminationSignals(QObject* parent = nullptr);
    // Gives the three signals back their default handling.
    ~KorvaneTerminationSignals() override;

    // Whether the handlers are installed.
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};
