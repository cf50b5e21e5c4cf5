// The popover's tunnels and publications sections in their fixture states, alone and in the
// whole popover.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneActivePublicationsView.h"
#include "KorvaneActiveTunnelsView.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneMenuView.h"

using namespace Qt::StringLiterals;
using KorvaneGallery::add;

namespace {

// Builds the popover's tunnels and publications sections from fixed lists, each section alone and
// both inside the whole popover, and registers the pictures. The two lists are made once and cut
// with mid() or removeAt(), so a picture's content depends on the order of the entries. A cut goes
// into a SectionsFixture, which a factory copies, applies to a new store and shows through a view
// built over that store. The last picture differs: it fills its store by refreshing against a fake
// service that fails.
KorvaneProfile sectionsProfile(const QString& name, const QString& displayName, const QString& color)
{
    KorvaneProfile value;
    value.id = value.name = name;
    value.displayName = displayName;
    value.color = color;
    value.suffixes = {name + u".example.ts.net"_s};
    value.hostname = u"korvane-"_s + name;
    value.status.ok = true;
    value.status.backendState = u"Running"_s;
    return value;
}

// "work" and "home" are the only profiles the store knows. Some tunnels and publications name
// "gone" instead, and so refer to a profile that cannot be found.
QList<KorvaneProfile> sectionsProfiles()
{
    return {sectionsProfile(u"work"_s, u"Work"_s, u"blue"_s), sectionsProfile(u"home"_s, u"Home lab"_s, u"green"_s)};
}

// Sets the six fields that the entries here share; mode, SSH details, connections, errors and the
// disabled flag are added by the caller on the returned value.
KorvaneTunnel sectionsTunnel(const QString& name, const QString& displayName, const QString& profile,
                             const QString& listen, const QString& target, const QString& state)
{
    KorvaneTunnel tunnel;
    tunnel.name = name;
    tunnel.displayName = displayName;
    tunnel.profile = profile;
    tunnel.listen = listen;
    tunnel.target = target;
    tunnel.state = state;
    return tunnel;
}

// Nine tunnels whose positions matter to the callers: 0 is an SSH tunnel with connections, 2 is
// disabled, 3 is in error and 5 names a missing profile. Put a new entry at the end, or check each
// mid() and removeAt() below.
QList<KorvaneTunnel> sectionsTunnels()
{
    QList<KorvaneTunnel> tunnels;
    KorvaneTunnel db = sectionsTunnel(u"db"_s, u"Postgres (prod)"_s, u"work"_s, u"127.0.0.1:15432"_s,
                                      u"db.internal.example.com:5432"_s, u"listening"_s);
    db.mode = u"ssh"_s;
    db.sshBastion = u"jump.corp.example"_s;
    db.sshUser = u"deploy"_s;
    db.activeConns = 2;
    tunnels.append(db);
    // The display name is left empty, so the view has just the name "grafana" to go by.
    tunnels.append(sectionsTunnel(u"grafana"_s, {}, u"home"_s, u"127.0.0.1:13000"_s,
                                  u"grafana.tail1234.ts.net:3000"_s, u"listening"_s));
    KorvaneTunnel redis = sectionsTunnel(u"redis"_s, u"Redis cache"_s, u"work"_s, u"127.0.0.1:16379"_s,
                                         u"redis.internal.example.com:6379"_s, u"stopped"_s);
    // Disabled is a flag of its own beside the "stopped" state, so both are set.
    redis.disabled = true;
    tunnels.append(redis);
    KorvaneTunnel broken = sectionsTunnel(u"ldap"_s, u"LDAP"_s, u"work"_s, u"127.0.0.1:10389"_s,
                                          u"ldap.internal.example.com:389"_s, u"error"_s);
    broken.lastError = u"dial tcp 100.64.0.7:389: connect: connection refused"_s;
    tunnels.append(broken);
    tunnels.append(sectionsTunnel(u"kafka"_s, u"Kafka"_s, u"home"_s, u"127.0.0.1:19092"_s,
                                  u"kafka.tail1234.ts.net:9092"_s, u"starting"_s));
    tunnels.append(sectionsTunnel(u"orphan"_s, u"A tunnel whose profile is gone and whose name is long"_s,
                                  u"gone"_s, u"127.0.0.1:65000"_s,
                                  u"a-very-long-host-name-that-cannot-fit.internal.example.com:8443"_s,
                                  u"listening"_s));
    // Three plain listening tunnels bring the list from six to nine, enough for the cuts of seven
    // and eight.
    for (int index = 7; index <= 9; ++index)
        tunnels.append(sectionsTunnel(u"t%1"_s.arg(index), {}, u"work"_s, u"127.0.0.1:2%1000"_s.arg(index),
                                      u"host%1.internal:22"_s.arg(index), u"listening"_s));
    return tunnels;
}

// Every publication starts with port 443, TLS and a reachable state with three peers. Callers
// overwrite what should differ, as "api" does with its reachability and "off" with its port.
KorvanePublication sectionsPublication(const QString& name, const QString& displayName, const QString& profile,
                                       const QString& target, const QString& state, const QString& address)
{
    KorvanePublication publication;
    publication.name = name;
    publication.displayName = displayName;
    publication.profile = profile;
    publication.target = target;
    publication.state = state;
    publication.address = address;
    publication.port = 443;
    publication.tls = true;
    publication.reachability.state = u"reachable"_s;
    publication.reachability.peers = 3;
    return publication;
}

// Eight publications, again used by position: the first six hold one blocked and one unreachable
// entry, the seventh is an ordinary listening one, and the eighth is a second blocked one.
QList<KorvanePublication> sectionsPublications()
{
    QList<KorvanePublication> publications;
    KorvanePublication web = sectionsPublication(u"web"_s, u"Docs site"_s, u"work"_s, u"127.0.0.1:8080"_s,
                                                 u"listening"_s, u"https://korvane-work.example.ts.net"_s);
    web.activeConns = 1;
    publications.append(web);
    KorvanePublication api = sectionsPublication(u"api"_s, u"Internal API"_s, u"home"_s, u"127.0.0.1:9000"_s,
                                                 u"listening"_s, u"https://korvane-home.tail1234.ts.net:8443"_s);
    // State and peer count are changed together; otherwise the entry would be unreachable and
    // still claim the three peers set by the helper.
    api.reachability.state = u"unreachable"_s;
    api.reachability.peers = 0;
    publications.append(api);
    KorvanePublication funnel = sectionsPublication(u"public"_s, u"Public demo"_s, u"work"_s, u"127.0.0.1:3000"_s,
                                                    u"blocked"_s, {});
    funnel.reach = u"funnel"_s;
    publications.append(funnel);
    publications.append(sectionsPublication(u"new"_s, {}, u"home"_s, u"127.0.0.1:5173"_s, u"starting"_s, {}));
    KorvanePublication off = sectionsPublication(u"off"_s, u"Staging"_s, u"work"_s, u"127.0.0.1:8443"_s,
                                                 u"stopped"_s, {});
    off.disabled = true;
    off.port = 8443;
    publications.append(off);
    KorvanePublication failing = sectionsPublication(u"metrics"_s, u"Metrics"_s, u"gone"_s, u"127.0.0.1:9090"_s,
                                                     u"error"_s, {});
    failing.lastError = u"listen tcp 100.64.0.2:443: bind: address already in use"_s;
    publications.append(failing);
    KorvanePublication second = sectionsPublication(u"admin"_s, u"Admin"_s, u"work"_s, u"127.0.0.1:8081"_s,
                                                    u"listening"_s, u"https://korvane-work.example.ts.net:8444"_s);
    publications.append(second);
    // A copy keeps the blocked state, the reach and the target of "public". append() stored its
    // own copy earlier, so renaming this one leaves the first entry as it was.
    KorvanePublication blockedTwo = funnel;
    blockedTwo.name = u"public2"_s;
    blockedTwo.displayName = u"Public API"_s;
    publications.append(blockedTwo);
    return publications;
}

// Filled by position as {tunnels, publications, service}, so the order of the fields is part of
// its use. Leaving out the third value gives an online service.
struct SectionsFixture {
    QList<KorvaneTunnel> tunnels;
    QList<KorvanePublication> publications;
    KorvaneServiceState service = KorvaneServiceState::online();
};

// Puts in the lists whatever the service state is, so an offline fixture still has its
// publications in the store.
void applySectionsFixture(KorvaneStore& store, const SectionsFixture& fixture)
{
    using Access = KorvaneStoreTestAccess;
    Access::setServiceState(store, fixture.service);
    Access::setProfiles(store, sectionsProfiles());
    Access::setTunnels(store, fixture.tunnels);
    Access::publishPublicationsFromOperation(store, fixture.publications);
}

// The fixture is captured by value, because the factory is called after this function and its
// argument are gone.
std::function<QWidget*()> tunnelsSection(SectionsFixture fixture)
{
    return [fixture] {
        auto* store = new KorvaneGalleryStore;
        applySectionsFixture(store->store(), fixture);
        // The view works on a store inside the gallery store, which therefore has to be handed
        // over with it and not left behind.
        return store->adoptBy(new KorvaneActiveTunnelsView(&store->store(), {}));
    };
}

std::function<QWidget*()> publicationsSection(SectionsFixture fixture)
{
    return [fixture] {
        auto* store = new KorvaneGalleryStore;
        applySectionsFixture(store->store(), fixture);
        return store->adoptBy(new KorvaneActivePublicationsView(&store->store(), {}));
    };
}

// Same steps as the section factories, with a presentation added that sizes the view from its
// natural height.
std::function<QWidget*()> wholePopover(SectionsFixture fixture)
{
    return [fixture] {
        auto* store = new KorvaneGalleryStore;
        applySectionsFixture(store->store(), fixture);
        auto* presentation = new KorvaneMenuPresentation(store);
        auto* view = new KorvaneMenuView(&store->store(), presentation, {}, {});
        // nullopt means that no screen area is given, so these pictures are not tied to a screen
        // size.
        presentation->update(view->naturalHeight(), std::nullopt);
        return store->adoptBy(view);
    };
}

void registerPopoverSectionViews()
{
    // Both lists are local to this function; lambdas that need them later capture copies.
    const QList<KorvaneTunnel> tunnels = sectionsTunnels();
    const QList<KorvanePublication> publications = sectionsPublications();
    const QSize width{KorvaneMenuView::columnWidth, 0};

    add({u"shell/popover-tunnels"_s, u"one"_s, width, tunnelsSection({tunnels.mid(0, 1), {}})});
    // Six and seven entries are registered as neighbours, the seven under a summary name, so a
    // change in when the section switches form shows up here.
    add({u"shell/popover-tunnels"_s, u"six"_s, width, tunnelsSection({tunnels.mid(0, 6), {}})});
    add({u"shell/popover-tunnels"_s, u"seven-summary"_s, width, tunnelsSection({tunnels.mid(0, 7), {}})});
    // Works on a copy, since the full list is used again below. Index 3 is "ldap", the one tunnel
    // in error; nine less one leaves eight.
    QList<KorvaneTunnel> calm = tunnels;
    calm.removeAt(3);
    add({u"shell/popover-tunnels"_s, u"eight-summary-no-attention"_s, width, tunnelsSection({calm, {}})});

    add({u"shell/popover-tunnels"_s, u"copied-and-retrying"_s, width, [tunnels] {
             // mid(2, 2) gives "redis" and "ldap", so there are two rows for at(0) and at(1). The
             // cast is unchecked and relies on tunnelsSection() returning the tunnels view it
             // built.
             auto* section = static_cast<KorvaneActiveTunnelsView*>(tunnelsSection({tunnels.mid(2, 2), {}})());
             section->rows().at(0)->endpointButton()->markCopied();
             section->rows().at(1)->retryButton()->setSpinning(true);
             return section;
         }});

    add({u"shell/popover-publications"_s, u"one"_s, width, publicationsSection({{}, publications.mid(0, 1)})});
    add({u"shell/popover-publications"_s, u"six-blocked-unreachable"_s, width,
         publicationsSection({{}, publications.mid(0, 6)})});
    // The same six publications as the picture before, so the two differ in the service state
    // alone.
    add({u"shell/popover-publications"_s, u"six-service-offline"_s, width,
         publicationsSection({{}, publications.mid(0, 6), KorvaneServiceState::offline()})});
    add({u"shell/popover-publications"_s, u"seven-summary"_s, width,
         publicationsSection({{}, publications.mid(0, 7)})});
    add({u"shell/popover-publications"_s, u"eight-summary-two-blocked"_s, width,
         publicationsSection({{}, publications})});

    add({u"shell/popover"_s, u"tunnels-and-publications"_s, {KorvaneMenuView::popoverWidth, 0},
         wholePopover({tunnels.mid(0, 3), publications.mid(0, 3)})});
    // All nine tunnels and all eight publications, against three of each in the picture before.
    add({u"shell/popover"_s, u"tunnels-and-publications-summaries"_s, {KorvaneMenuView::popoverWidth, 0},
         wholePopover({tunnels, publications})});
    // The tunnels answered an error page from the first read on; the publications were read once,
    // then refused: neither reads as an empty list.
    add({u"shell/popover"_s, u"sections-unread"_s, {KorvaneMenuView::popoverWidth, 0}, [publications] {
             auto* store = new KorvaneGalleryStore;
             KorvaneStoreFakes::FakeAPIClient& api = *store->harness().api;
             // Serves the profiles and three publications first; the tunnel answer is then
             // replaced by a failure before anything is read.
             api.serveOnline(sectionsProfiles(), {}, publications.mid(0, 3));
             api.tunnels.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
             // Waits for the read to end. The publications must have arrived before their answer
             // is changed below, or the store would never have held them.
             QCoro::waitFor(store->store().refresh());
             api.publications.result =
                 std::unexpected(KorvaneAPIFailure::service({u"publication table is locked"_s}));
             // The second read meets a failure for both lists: the tunnels for the second time,
             // the publications after one success.
             QCoro::waitFor(store->store().refresh());
             auto* presentation = new KorvaneMenuPresentation(store);
             auto* view = new KorvaneMenuView(&store->store(), presentation, {}, {});
             presentation->update(view->naturalHeight(), std::nullopt);
             return store->adoptBy(view);
         }});
}

} // namespace

// Registers the function above, which is visible in this source file alone.
KORVANE_GALLERY_REGISTRATION(registerPopoverSectionViews);
