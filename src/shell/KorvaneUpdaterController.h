#pragma once

#include "KorvaneUpdating.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>



// Software updates of this build. Korvane on Linux is updated by the package that installed it,
// so there is no update framework in the application: it is never configured, and a check the
// user asks for explains where updates come from instead.
class KorvaneUpdaterController final : public QObject, public KorvaneUpdating {
    Q_OBJECT

public:
    static inline const QString alertTitle = QStringLiteral("Korvane Updates");
    static inline const QString alertText = QStringLiteral("Korvane does not update itself.");
    static inline const QString alertInformativeText = QStringLiteral(
        "Updates to Korvane come from the package that installed it. Update that package with your "
        "system's package manager, or install a newer package, to get a new version.");

    explicit KorvaneUpdaterController(QObject* parent = nullptr);
    ~KorvaneUpdaterController() override;

    bool isConfigured() const override { return false; }
    bool canCheckForUpdates() const override { return true; }
    // Shows the informational alert (opened, never run in a nested loop); while one is open it is
    // brought forward instead of a second one.
    void checkForUpdates() override;

    // The alert while it is open.
    QMessageBox* alert() const { return m_alert; }

private:
    void showConfigurationAlert();

    QPointer<QMessageBox> m_alert;
};
