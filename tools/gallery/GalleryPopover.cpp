// The tray popover in its fixture states.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneFooterButton.h"
#include "KorvaneMenuFooter.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneMenuView.h"
#include "KorvaneProfilesHeaderRow.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneUrlOpener.h"

using namespace Qt::StringLiterals;
using KorvaneGallery::add;

namespace {

// Builds the tray popover on gallery stores and registers one picture for each state of it. Small
// helpers make profile, tunnel and publication values, and a configure function puts them into a
// store. popover() wraps that function in a factory which, when called, makes a store, fills it,
// builds the view over it and lets the presentation size the view for a given screen area. That
// order matters: the store is filled before the view exists, and a narrow width is set before the
// height is read. Registering only hands over the factories.
KorvaneProfile profile(const QString& name, const QString& displayName, const QStringList& suffixes,
                       const QString& hostname, bool ok, const QString& icon = {}, const QString& color = {})
{
    KorvaneProfile value;
    value.id = name;
    value.name = name;
    value.displayName = displayName;
    value.suffixes = suffixes;
    value.hostname = hostname;
    value.icon = icon;
    value.color = color;
    value.status.ok = ok;
    // A profile that is not ok is waiting for a login by default; manyProfiles() overwrites the
    // state afterwards where it wants another one.
    value.status.backendState = ok ? u"Running"_s : u"NeedsLogin"_s;
    return value;
}

// Gives twelve profiles: four written out by hand, then p5 to p12 from the loop. Callers pick by
// position, so the order must hold: at(1) is "home", and mid(0, 2) is "work" and "home", both
// running.
QList<KorvaneProfile> manyProfiles()
{
    QList<KorvaneProfile> profiles{
        profile(u"work"_s, u"Work"_s, {u"corp.example.ts.net"_s, u"int.example.com"_s, u"example.internal"_s},
                u"korvane-work"_s, true),
        profile(u"home"_s, u"Home lab"_s, {u"tail1234.ts.net"_s}, u"korvane-home"_s, true),
        profile(u"client"_s, u"A client with a display name far too long for its column"_s,
                {u"a-very-long-tailnet-suffix-that-cannot-fit.example.ts.net"_s}, u"router-host-name-that-is-long.example"_s,
                false),
        profile(u"empty"_s, u"No suffix yet"_s, {}, {}, false),
    };
    // Has to run before the loop, while last() is still "empty"; afterwards last() would be p12.
    profiles.last().backend.clear();
    // The test index % 4 != 0 leaves p8 and p12 not ok, so those two need a login. The label is
    // padded to two digits ("Profile 05"), the name and host name are not ("p5", "korvane-5").
    for (int index = 5; index <= 12; ++index)
        profiles.append(profile(u"p%1"_s.arg(index), u"Profile %1"_s.arg(index, 2, 10, QChar(u'0')),
                                {u"net%1.ts.net"_s.arg(index)}, u"korvane-%1"_s.arg(index), index % 4 != 0));
    // Every status word: one still starting, one running with a fault.
    profiles[5].status.ok = false;
    // Positions count from zero while the names count from one: profiles[5] is p6 and profiles[6]
    // is p7.
    profiles[5].status.backendState = u"Starting"_s;
    // backendState keeps the "Running" that profile() gave it; running but not ok is what sets
    // this fault apart from a missing login.
    profiles[6].status.ok = false;
    profiles[6].status.error = u"DNS: no upstream resolvers answered"_s;
    return profiles;
}

// A dozen profiles, thirty tunnels (one of them failing) and three publications.
void manyItems(KorvaneStore& store)
{
    using Access = KorvaneStoreTestAccess;
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::setProfiles(store, manyProfiles());
    QList<KorvaneTunnel> tunnels;
    for (int index = 1; index <= 30; ++index) {
        // Number 7 alone gets the error state and its text; the other 29 are listening with an
        // empty error.
        KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(u"tunnel-%1"_s.arg(index, 2, 10, QChar(u'0')),
                                                            index == 7 ? u"error"_s : u"listening"_s,
                                                            index == 7 ? u"dial tcp: connection refused"_s : QString());
        tunnel.profile = u"work"_s;
        tunnel.target = u"db%1.corp.example.ts.net:5432"_s.arg(index);
        // Ports run from 43301 to 43330, so no two tunnels share a listen address.
        tunnel.listen = u"127.0.0.1:%1"_s.arg(43300 + index);
        tunnels.append(tunnel);
    }
    Access::setTunnels(store, tunnels);
    QList<KorvanePublication> publications;
    for (const QString& name : {u"documentation-preview-server"_s, u"api"_s, u"grafana"_s}) {
        KorvanePublication publication = KorvaneStoreTestData::publication(name, u"listening"_s);
        publication.profile = u"work"_s;
        publication.target = u"127.0.0.1:8080"_s;
        publication.address = u"https://"_s + name + u".corp-example.ts.net"_s;
        publications.append(publication);
    }
    Access::publishPublicationsFromOperation(store, publications);
}

// The popover's content on a store in a fixture state; `available` is the screen's available
// area when the picture is of a screen too short for the content.
std::function<QWidget*()> popover(std::function<void(KorvaneStore&)> configure, std::optional<QRect> available = {})
{
    // Both arguments are captured by value because the factory runs after popover() has returned.
    // Each call makes its own store, so no state passes from one picture to another.
    return [configure, available] {
        auto* fixture = new KorvaneGalleryStore;
        configure(fixture->store());
        auto* presentation = new KorvaneMenuPresentation(fixture);
        auto* view = new KorvaneMenuView(&fixture->store(), presentation, {}, {});
        // Must come before naturalHeight() is read below, so that the height handed to the
        // presentation is the one for this width. Without an available area the view keeps its own
        // width.
        if (available)
            view->setAvailableWidth(available->width());
        presentation->update(view->naturalHeight(), available);
        // The view was given a pointer into the fixture's store, so the fixture has to last as
        // long as the view; handing it over is the last step.
        return fixture->adoptBy(view);
    };
}

// Each entry has a view name, a state name, a size and a factory. GalleryPopoverSections.cpp adds
// more states under the same "shell/popover" name, so a new state name should differ from those
// too.
void registerPopoverViews()
{
    using Access = KorvaneStoreTestAccess;
    add({u"shell/popover"_s, u"offline"_s, {796, 0}, popover([](KorvaneStore& store) {
             Access::setServiceState(store, KorvaneServiceState::offline());
         })});
    add({u"shell/popover"_s, u"starting"_s, {796, 0}, popover([](KorvaneStore& store) {
             Access::setServiceState(store, KorvaneServiceState::starting());
         })});
    // The message carries literal tags: text shown as plain keeps "<b>" visible, while rich text
    // would swallow it and embolden the word.
    add({u"shell/popover"_s, u"error-with-banner"_s, {796, 0}, popover([](KorvaneStore& store) {
             Access::setServiceState(store, KorvaneServiceState::error(
                                                u"The Korvane service exited unexpectedly (status 1). <b>plain</b>"_s));
             Access::setProfiles(store, manyProfiles().mid(0, 2));
         })});
    add({u"shell/popover"_s, u"unreadable-answer"_s, {796, 0}, popover([](KorvaneStore& store) {
             Access::setServiceState(store, KorvaneServiceState::unreadableAnswer());
         })});
    add({u"shell/popover"_s, u"online-no-profiles"_s, {796, 0}, popover([](KorvaneStore& store) {
             Access::setServiceState(store, KorvaneServiceState::online());
             Access::setProfiles(store, {}); // the service listed none
         })});
    add({u"shell/popover"_s, u"online-one-profile"_s, {796, 0}, popover([](KorvaneStore& store) {
             Access::setServiceState(store, KorvaneServiceState::online());
             Access::setProfiles(store, {manyProfiles().at(1)});
         })});
    add({u"shell/popover"_s, u"online-twelve-profiles"_s, {796, 0}, popover([](KorvaneStore& store) {
             Access::setServiceState(store, KorvaneServiceState::online());
             Access::setProfiles(store, manyProfiles());
         })});
    // "Web GUI" pressed where the desktop had nothing to open the web interface with.
    add({u"shell/popover"_s, u"web-gui-not-opened"_s, {796, 0}, [] {
             // The trailing () runs the factory at once, since the button can be pressed only on a
             // finished view.
             QWidget* view = popover([](KorvaneStore& store) {
                 Access::setServiceState(store, KorvaneServiceState::online());
                 Access::setProfiles(store, {manyProfiles().at(1)});
             })();
             if (auto* footer = view->findChild<KorvaneMenuFooter*>()) {
                 // The launcher is set through a static call and so outlives this lambda. It
                 // refuses every URL during the click and is replaced by an empty one straight
                 // after, so that later pictures do not inherit the refusal.
                 KorvaneUrlOpener::setLauncher([](const QUrl&) { return false; });
                 footer->webButton()->click();
                 KorvaneUrlOpener::setLauncher({});
             }
             return view;
         }});
    // mid(0, 4) takes the four handwritten profiles, including the overlong names and the one
    // without a suffix.
    add({u"shell/popover"_s, u"restart-to-apply"_s, {796, 0}, popover([](KorvaneStore& store) {
             Access::setServiceState(store, KorvaneServiceState::online());
             Access::setRouterNeedsRestart(store, true);
             Access::setProfiles(store, manyProfiles().mid(0, 4));
         })});
    add({u"shell/popover"_s, u"screen-too-short"_s, {796, 0},
         popover(
             [](KorvaneStore& store) {
                 Access::setServiceState(store, KorvaneServiceState::online());
                 Access::setProfiles(store, manyProfiles());
             },
             QRect(0, 0, 1280, 444))});
    // 1024 x 600 at twice the scale, less a panel of 24.
    add({u"shell/popover"_s, u"screen-too-narrow"_s, {512, 0},
         popover(
             [](KorvaneStore& store) {
                 Access::setServiceState(store, KorvaneServiceState::online());
                 Access::setProfiles(store, manyProfiles().mid(0, 3));
             },
             QRect(0, 24, 512, 276))});
    // A dozen profiles and thirty tunnels: taller than the screen, the lists scroll between the
    // header and the footer; on a screen of 1024 x 600 at twice the scale, narrower too.
    add({u"shell/popover"_s, u"many-items-1024x600"_s, {796, 0}, popover(manyItems, QRect(0, 24, 1024, 576))});
    // The area is in scaled units: 1024 x 600 halves to 512 x 300, and the 24 at the top leaves
    // 276.
    add({u"shell/popover"_s, u"many-items-1024x600-scale-2"_s, {512, 0}, popover(manyItems, QRect(0, 24, 512, 276))});
    // The same lists, whole, as narrow as that: every table in its narrow columns.
    add({u"shell/popover"_s, u"many-items-narrow-whole"_s, {512, 0}, popover(manyItems, QRect(0, 0, 512, 4000))});
    // Names in right-to-left scripts start at the left of the rows, as the settings window's do.
    add({u"shell/popover"_s, u"right-to-left-names"_s, {796, 0}, popover([](KorvaneStore& store) {
             // Two right-to-left names stand above a Latin one, so their left edges can be
             // compared in one picture.
             Access::setServiceState(store, KorvaneServiceState::online());
             Access::setProfiles(
                 store, {profile(u"work"_s, u"\u05E2\u05D1\u05D5\u05D3\u05D4"_s, {u"corp.example.ts.net"_s},
                                 u"korvane-work"_s, true),
                         profile(u"home"_s, u"\u0627\u0644\u0645\u0646\u0632\u0644"_s, {u"tail1234.ts.net"_s},
                                 u"korvane-home"_s, false),
                         profile(u"lab"_s, u"Home lab"_s, {u"lab.ts.net"_s}, u"korvane-lab"_s, true)});
         })});
    // The width comes from the column constants, so the picture follows them when the columns
    // change.
    add({u"profiles/header-row"_s, u"columns"_s, {KorvaneProfileColumns::rowWidth, 0},
         [] { return new KorvaneProfilesHeaderRow; }});
}

} // namespace

// Names a function in the anonymous namespace, so it has to stay in this source file, below the
// definition.
KORVANE_GALLERY_REGISTRATION(registerPopoverViews);
