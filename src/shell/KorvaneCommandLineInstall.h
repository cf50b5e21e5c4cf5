#pragma once

#include "KorvaneCLICommandLineInstaller.h"

#include <QObject>

#include <memory>

// The command-line tool's install as the "Command Line" section shows it. It lives as long as the
// settings window, not as long as the page (which is rebuilt on every selection), so at most one
// install runs in the application, and a page opened again during an install shows "Installing..."
// and then the outcome.
class KorvaneCommandLineInstall final : public QObject {
    Q_OBJECT

public:
    using InstallState = KorvaneCLICommandLineInstaller::InstallState;

    static inline const QString installedMessage = QStringLiteral("Command-line tool installed.");

    explicit KorvaneCommandLineInstall(std::shared_ptr<KorvaneCLICommandLineInstaller> installer,
                                       QObject* parent = nullptr);

    const InstallState& state() const { return m_state; }
    bool isInstalling() const { return m_isInstalling; }
    const QString& resultMessage() const { return m_resultMessage; }
    bool resultIsError() const { return m_resultIsError; }

    // Reads the state afresh from the disk (each time the row comes on screen).
    void refreshState();
    // Starts one install; nothing while one runs.
    void install();

    // The texts of the row for the current values.
    QString statusDescription() const;
    QString buttonTitle() const;
    bool isButtonEnabled() const;

signals:
    void changed();

private:
    std::shared_ptr<KorvaneCLICommandLineInstaller> m_installer;
    InstallState m_state = InstallState::notInstalled();
    bool m_isInstalling = false;
    QString m_resultMessage;
    bool m_resultIsError = false;
};
