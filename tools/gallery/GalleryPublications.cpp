// The publications page, its feedback banner, rows, editor sheet and make-reachable sheet.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneMakeReachableSheet.h"
#include "KorvanePublicationEditorSheet.h"
#include "KorvanePublicationFeedbackBanner.h"
#include "KorvanePublicationsPageView.h"
#include "KorvaneStore.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

// Builds sample publication pages, feedback banners, editor sheets and policy sheets, and
// registers each under a view name, a state name and a size. Page and editor builders first create
// a KorvaneGalleryStore, give its fake API profiles and publications, and wait for a refresh; the
// widget is constructed on that store afterwards. States such as a stopped service are made by
// changing the fake's answers and refreshing again. The banner and make-reachable builders need no
// store. Sample data comes from the helper functions, whose names and list positions the builders
// rely on, so data and registrations must change together.
KorvaneProfile galleryPublicationProfile(const QString& name, const QString& displayName, const QString& icon,
                                         const QString& color, const QString& backend = u"tsnet"_s)
{
    KorvaneProfile profile = KorvaneStoreTestData::profile(name, true, u"Running"_s, displayName);
    profile.icon = icon;
    profile.color = color;
    profile.backend = backend;
    return profile;
}

KorvanePublicationPolicyHint galleryPublicationHint()
{
    KorvanePublicationPolicyHint hint;
    hint.hostAlias = u"korvane-work"_s;
    hint.nodeIP = u"100.101.7.12"_s;
    // This entry and the grant are fragments of a larger policy document, which is why both end in
    // a comma.
    hint.hostsEntry = u"\"korvane-work\": \"100.101.7.12\","_s;
    hint.grant = u"{\"src\": [\"autogroup:member\"], \"dst\": [\"korvane-work\"], \"ip\": [\"tcp:*\"]},"_s;
    hint.policyURLString = u"https://login.tailscale.com/admin/acls/file"_s;
    return hint;
}

// Listening, but the tailnet's policy lets no device in; the service sent the policy entries.
[[gnu::noinline]] KorvanePublication galleryUnreachablePublication()
{
    KorvanePublication api;
    api.name = u"api"_s;
    api.profile = u"work"_s;
    api.target = u"127.0.0.1:3000"_s;
    api.port = 8443;
    api.state = u"listening"_s;
    api.address = u"http://korvane-work.tail1234.ts.net:8443"_s;
    // The values are matched by position, not by name: the state comes first and the policy hint
    // last. Reordering the fields of KorvanePublicationReachability would change what this line
    // says.
    api.reachability = KorvanePublicationReachability{u"unreachable"_s, 0, false, {}, galleryPublicationHint()};

    return api;
}

// Builders pick from this list by position: docs 0, api 1, preview 2, grafana 3, demo 4, wiki 5,
// old-metrics 6. mid(0, 2) yields docs and api, at(4) demo and at(6) old-metrics, so a new entry
// belongs at the end unless those indexes are changed too.
QList<KorvanePublication> galleryPublications()
{
    KorvanePublication docs;
    docs.name = u"docs"_s;
    docs.displayName = u"Team docs"_s;
    docs.profile = u"work"_s;
    docs.target = u"127.0.0.1:8080"_s;
    docs.port = 443;
    docs.tls = true;
    docs.state = u"listening"_s;
    // With TLS on port 443, the https default, the address needs no port; api, on 8443, has to
    // spell its port out.
    docs.address = u"https://korvane-work.tail1234.ts.net"_s;
    docs.activeConns = 3;
    docs.reachability.state = u"reachable"_s;
    docs.reachability.peers = 4;

    // Still starting, so it has neither an address nor an error.
    KorvanePublication preview;
    preview.name = u"preview"_s;
    preview.profile = u"work"_s;
    preview.target = u"127.0.0.1:5173"_s;
    preview.port = 5173;
    preview.state = u"starting"_s;

    KorvanePublication grafana;
    grafana.name = u"grafana"_s;
    grafana.profile = u"lab"_s;
    grafana.target = u"localhost:3001"_s;
    grafana.port = 80;
    grafana.state = u"error"_s;
    // The port in the message is the publication's own, 80; keep the two equal so that the row
    // does not contradict itself.
    grafana.lastError = u"listen tcp 100.90.1.4:80: bind: address already in use"_s;

    KorvanePublication demo;
    demo.name = u"demo"_s;
    demo.profile = u"lab"_s;
    demo.target = u"127.0.0.1:9000"_s;
    demo.port = 443;
    demo.tls = true;
    // The one entry that sets reach; the others keep the default of KorvanePublication. The
    // edit-funnel editor depends on it.
    demo.reach = u"funnel"_s;
    demo.state = u"blocked"_s;
    demo.address = u"https://korvane-lab.tail9876.ts.net"_s;

    KorvanePublication wiki;
    wiki.name = u"wiki"_s;
    wiki.profile = u"lab"_s;
    wiki.target = u"127.0.0.1:8081"_s;
    wiki.port = 8081;
    // Stopped because it is disabled, unlike old-metrics below, which is stopped without the flag.
    wiki.disabled = true;
    wiki.state = u"stopped"_s;

    KorvanePublication old;
    old.name = u"old-metrics"_s;
    // No profile of this name exists in galleryPublicationProfiles(), which makes this publication
    // an orphan.
    old.profile = u"retired"_s;
    old.target = u"127.0.0.1:9090"_s;
    old.port = 9090;
    old.state = u"stopped"_s;

    QList<KorvanePublication> list{docs};
    list.append(galleryUnreachablePublication());
    list.append({preview, grafana, demo, wiki, old});
    return list;
}

// Two tsnet profiles and one on tailscaled. The sample publications use work and lab; none refers
// to corp, so it adds a profile of the other backend without adding rows.
QList<KorvaneProfile> galleryPublicationProfiles()
{
    return {galleryPublicationProfile(u"work"_s, u"Work"_s, u"briefcase.fill"_s, u"green"_s),
            galleryPublicationProfile(u"lab"_s, u"Home lab"_s, u"server.rack"_s, u"indigo"_s),
            galleryPublicationProfile(u"corp"_s, u"Corp VPN"_s, u"building.2.fill"_s, u"blue"_s, u"tailscaled"_s)};
}

// Sets the fake's answers before refreshing, since the refresh is what carries them into the
// store. Callers that want a failure change the answers after this returns.
void galleryPublicationsOnline(KorvaneGalleryStore& fixture, const QList<KorvaneProfile>& profiles,
                               const QList<KorvanePublication>& publications)
{
    // The empty middle argument is the list of tunnels, which these pictures do without.
    fixture.harness().api->serveOnline(profiles, {}, publications);
    // Refresh is a coroutine; waitFor blocks until it has finished, so a widget built after this
    // call finds the store already filled.
    QCoro::waitFor(fixture.store().refresh());
}

void registerPublicationViews()
{
    using KorvaneGallery::add;
    add({u"publications/page"_s, u"mixed"_s, {900, 1080}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryPublicationsOnline(*fixture, galleryPublicationProfiles(), galleryPublications());
             auto* page = new KorvanePublicationsPageView(fixture->store());
             page->showFeedback(KorvanePublicationFeedback::success(u"Publication docs restarted."_s));
             return fixture->adoptBy(page);
         }});
    add({u"publications/page"_s, u"long-profile-name"_s, {760, 560}, [] {
             auto* fixture = new KorvaneGalleryStore;
             // Both publications taken here, docs and api, belong to work, so one profile is
             // enough and its long name applies to both.
             galleryPublicationsOnline(
                 *fixture,
                 {galleryPublicationProfile(u"work"_s,
                                            u"Customer Environment Production Cluster in Frankfurt am Main, "
                                            u"Primary Region, Blue Deployment"_s,
                                            u"briefcase.fill"_s, u"green"_s)},
                 galleryPublications().mid(0, 2));
             return fixture->adoptBy(new KorvanePublicationsPageView(fixture->store()));
         }});
    add({u"publications/page"_s, u"empty-error-banner"_s, {900, 520}, [] {
             auto* fixture = new KorvaneGalleryStore;
             // No publications at all, so the failure banner is shown together with the empty
             // page.
             galleryPublicationsOnline(*fixture, galleryPublicationProfiles(), {});
             auto* page = new KorvanePublicationsPageView(fixture->store());
             page->showFeedback(KorvanePublicationFeedback::failure(
                 u"The Korvane service is not running, so the publication was not deleted."_s));
             return fixture->adoptBy(page);
         }});
    add({u"publications/page"_s, u"service-stopped"_s, {900, 560}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryPublicationsOnline(*fixture, galleryPublicationProfiles(), galleryPublications().mid(0, 2));
             // Comes after a complete refresh on purpose: the store has already read docs and api
             // when the second refresh meets the failure. Failing from the start would picture a
             // service that had never answered.
             fixture->harness().api->healthy = false;
             fixture->harness().api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
             QCoro::waitFor(fixture->store().refresh());
             return fixture->adoptBy(new KorvanePublicationsPageView(fixture->store()));
         }});
    // A start brings the service up: the page says so rather than asking for one.
    add({u"publications/page"_s, u"service-starting"_s, {900, 560}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryPublicationsOnline(*fixture, galleryPublicationProfiles(), galleryPublications().mid(0, 2));
             // Written straight into the store, after the refresh has ended, so that nothing later
             // in this builder reports on the service again.
             KorvaneStoreTestAccess::setServiceState(fixture->store(), KorvaneServiceState::starting());
             return fixture->adoptBy(new KorvanePublicationsPageView(fixture->store()));
         }});
    // The publications could not be read while the rest was: no "No Publications Yet".
    add({u"publications/page"_s, u"unread"_s, {900, 520}, [] {
             auto* fixture = new KorvaneGalleryStore;
             fixture->harness().api->serveOnline(galleryPublicationProfiles());
             // Replaces only the publications answer, and only after serveOnline has set up the
             // fake; the profiles are still read normally by the refresh below.
             fixture->harness().api->publications.result =
                 std::unexpected(KorvaneAPIFailure::decoding({u"[json.exception.parse_error.101] parse error"_s}));
             QCoro::waitFor(fixture->store().refresh());
             return fixture->adoptBy(new KorvanePublicationsPageView(fixture->store()));
         }});
    add({u"publications/page"_s, u"no-tsnet-profile"_s, {900, 420}, [] {
             auto* fixture = new KorvaneGalleryStore;
             // The only profile runs on the tailscaled backend, so no tsnet profile is left to
             // choose.
             galleryPublicationsOnline(
                 *fixture,
                 {galleryPublicationProfile(u"corp"_s, u"Corp VPN"_s, u"building.2.fill"_s, u"blue"_s, u"tailscaled"_s)},
                 {});
             return fixture->adoptBy(new KorvanePublicationsPageView(fixture->store()));
         }});

    add({u"publications/feedback-banner"_s, u"success"_s, {560, 0}, [] {
             return new KorvanePublicationFeedbackBanner(KorvanePublicationFeedback::success(u"Publication created."_s), {});
         }});
    add({u"publications/feedback-banner"_s, u"error-long"_s, {560, 0}, [] {
             return new KorvanePublicationFeedbackBanner(
                 KorvanePublicationFeedback::failure(
                     u"Publication \"docs\" already uses port 443 on profile \"work\". Choose another tailnet port, or "
                     "stop the other publication first; a port serves one publication per profile."_s),
                 {});
         }});

    add({u"publications/editor"_s, u"add-with-warnings"_s, {540, 620}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryPublicationsOnline(*fixture, galleryPublicationProfiles(), galleryPublications());
             // The draft is derived from the store, so the profiles have to be loaded first. Its
             // name below, Docs, differs from the existing docs only in its capital letter.
             KorvanePublicationDraft draft = KorvanePublicationsPageView::newDraft(fixture->store());
             // As typed: a name in use, a LAN address, a port out of range.
             draft.name = u"Docs"_s;
             draft.target = u"192.168.1.20:8080"_s;
             // The draft keeps the port as text, so it can hold a number above 65535, the highest
             // TCP port, just as it was entered.
             draft.port = u"70000"_s;
             auto* shown = new KorvanePublicationEditorSheet(fixture->store(), draft, {}, {});
             return fixture->adoptBy(shown);
         }});
    add({u"publications/editor"_s, u"edit-funnel"_s, {540, 620}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryPublicationsOnline(*fixture, galleryPublicationProfiles(), galleryPublications());
             // Copied into a value because at() returns a reference into a temporary list, which
             // is gone at the end of this statement.
             KorvanePublication demo = galleryPublications().at(4);
             auto* sheet = new KorvanePublicationEditorSheet(fixture->store(), KorvanePublicationDraft(demo), {}, {});
             return fixture->adoptBy(sheet);
         }});
    add({u"publications/editor"_s, u"edit-orphan-offline"_s, {540, 620}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryPublicationsOnline(*fixture, galleryPublicationProfiles(), galleryPublications());
             KorvanePublication old = galleryPublications().at(6);
             // The publication was copied from the sample list, not read from the store, so going
             // offline here cannot take it away from the draft.
             fixture->harness().api->healthy = false;
             fixture->harness().api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
             QCoro::waitFor(fixture->store().refresh());
             auto* sheet = new KorvanePublicationEditorSheet(fixture->store(), KorvanePublicationDraft(old), {}, {});
             return fixture->adoptBy(sheet);
         }});

    add({u"publications/make-reachable"_s, u"with-policy-page"_s, {560, 560}, [] {
             return new KorvaneMakeReachableSheet(u"api"_s, galleryPublicationHint(), {});
         }});
    add({u"publications/make-reachable"_s, u"http-policy-page"_s, {560, 560}, [] {
             KorvanePublicationPolicyHint hint = galleryPublicationHint();
             // The same hint with only the scheme changed, http in place of https, so a difference
             // between this picture and the previous one comes from the scheme or the name.
             hint.policyURLString = u"http://login.tailscale.com/admin/acls/file"_s;
             return new KorvaneMakeReachableSheet(u"Team docs"_s, hint, {});
         }});
}

} // namespace

// Nothing else here calls registerPublicationViews(); without this line none of these pictures
// would be registered.
KORVANE_GALLERY_REGISTRATION(registerPublicationViews);
