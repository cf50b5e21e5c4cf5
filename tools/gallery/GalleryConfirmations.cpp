// The quit and restart-router confirmations, idle and busy, and the question before unsaved
// input is lost.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvanePlainText.h"
#include "KorvaneQuitConfirmationModalView.h"
#include "KorvaneRestartRouterModalView.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;
using KorvaneGallery::add;

namespace {

// `savingChanges`: confirmed, and waiting for changes on their way to the service.
std::function<QWidget*()> quitConfirmation(bool quitting, bool savingChanges = false)
{
    return [quitting, savingChanges] {
        auto* fixture = new KorvaneGalleryStore;
        if (quitting)
            KorvaneStoreTestAccess::setIsQuitting(fixture->store());
        auto* view = new KorvaneQuitConfirmationModalView(fixture->store(), {}, {});
        view->setSavingChanges(savingChanges);
        return fixture->adoptBy(view);
    };
}

std::function<QWidget*()> restartRouter(bool restarting)
{
    return [restarting] {
        auto* fixture = new KorvaneGalleryStore;
        KorvaneStoreTestAccess::setIsRestartingRouter(fixture->store(), restarting);
        const KorvaneRouterRestartPrompt prompt{
            QUuid::createUuid(), u"Restart router?"_s,
            u"Router settings are saved. Restart Korvane now to apply the new ports and hostnames, or keep running "
            "and they will become active on the next router restart."_s};
        return fixture->adoptBy(new KorvaneRestartRouterModalView(fixture->store(), prompt));
    };
}

// The settings window's "Discard your changes?", as it asks before quitting; the desktop draws
// its title bar, which is not in the picture.
std::function<QWidget*()> discardQuestion(QString objectName, QString detail)
{
    return [objectName, detail] {
        QMessageBox* box = KorvanePlainText::question(nullptr, objectName, u"Discard your changes?"_s, detail);
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        QPushButton* keep = box->addButton(u"Keep Editing"_s, QMessageBox::RejectRole);
        box->addButton(u"Discard"_s, QMessageBox::DestructiveRole);
        box->setDefaultButton(keep);
        return box;
    };
}

void registerConfirmationViews()
{
    add({u"diagnostics/quit-confirmation"_s, u"idle"_s, {620, 0}, quitConfirmation(false)});
    add({u"diagnostics/quit-confirmation"_s, u"quitting"_s, {620, 0}, quitConfirmation(true)});
    add({u"diagnostics/quit-confirmation"_s, u"saving-changes"_s, {620, 0}, quitConfirmation(false, true)});
    add({u"diagnostics/restart-router"_s, u"idle"_s, {720, 0}, restartRouter(false)});
    add({u"diagnostics/restart-router"_s, u"restarting"_s, {720, 0}, restartRouter(true)});
    add({u"settings/discard-question"_s, u"quit"_s, {0, 0},
         discardQuestion(u"settings.discardDialog"_s,
                         u"The edits to work have not been saved, and quitting now loses them."_s)});
    // The new-connection wizard's, as it asks before quitting.
    add({u"settings/discard-question"_s, u"wizard"_s, {0, 0},
         discardQuestion(u"newProfile.discardDialog"_s,
                         u"The connection you entered has not been added, and quitting now loses it."_s)});
}

} // namespace

KORVANE_GALLERY_REGISTRATION(registerConfirmationViews);
