/*
 * Answers an update check with one message box, tracked by a guarded pointer that decides between
 * raising the open box and building another.
 */
#include "KorvaneUpdaterController.h"

#include "KorvanePlainText.h"
#include "KorvaneWindowForward.h"

#include <QMessageBox>

KorvaneUpdaterController::KorvaneUpdaterController(QObject* parent) : QObject(parent) { }

KorvaneUpdaterController::~KorvaneUpdaterController()
{
    // The box has no parent, so an open one must be deleted here.
    if (m_alert)
        delete m_alert.data();
}

void KorvaneUpdaterController::checkForUpdates()
{
    showConfigurationAlert();
}

void KorvaneUpdaterController::showConfigurationAlert()
{
    if (m_alert) {
        korvaneBringWindowForward(m_alert);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Information, alertTitle, QString(), QMessageBox::Ok);
    alert->setObjectName(QStringLiteral("updater.alert"));
    KorvanePlainText::setMessageBoxTexts(alert, alertText, alertInformativeText);
    // Closing deletes the box, which clears m_alert, so the next check builds a fresh one.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = alert;
    alert->open();
    alert->raise();
    alert->activateWindow();
}

#include "moc_KorvaneUpdaterController.cpp"
