// The quit and restart-router confirmations, idle and busy.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneQuitConfirmationModalView.h"
#include "KorvaneRestartRouterModalView.h"

using namespace Qt::StringLiterals;
using KorvaneGallery::add;

namespace {

std::function<QWidget*()> quitConfirmation(bool quitting)
{
    return [quitting] {
        auto* fixture = new KorvaneGalleryStore;
        if (quitting)
            KorvaneStoreTestAccess::setIsQuitting(fixture->store());
        return fixture->adoptBy(new KorvaneQuitConfirmationModalView(fixture->store(), {}, {}));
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

void registerConfirmationViews()
{
    add({u"diagnostics/quit-confirmation"_s, u"idle"_s, {620, 0}, quitConfirmation(false)});
    add({u"diagnostics/quit-confirmation"_s, u"quitting"_s, {620, 0}, quitConfirmation(true)});
    add({u"diagnostics/restart-router"_s, u"idle"_s, {720, 0}, restartRouter(false)});
    add({u"diagnostics/restart-router"_s, u"restarting"_s, {720, 0}, restartRouter(true)});
}

} // namespace

KORVANE_GALLERY_REGISTRATION(registerConfirmationViews);
