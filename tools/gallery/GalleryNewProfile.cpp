// The new-connection wizard in each of its stages.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneNewProfileModalView.h"
#include "KorvaneStore.h"
#include "KorvaneStoreTestAccess.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// A store that has read a configuration with one profile, "work", owning work.example.ts.net.
KorvaneGalleryStore* newProfileFixture()
{
    auto* fixture = new KorvaneGalleryStore;
    KorvaneEditableConfig config = KorvaneEditableConfig::emptyForFirstProfile();
    KorvaneEditableProfile work;
    work.displayName = u"Work"_s;
    work.suffixes = {u"work.example.ts.net"_s};
    config.profiles.insert(u"work"_s, work);
    KorvaneStoreTestAccess::setEditableConfig(fixture->store(), config);
    return fixture;
}

// Builds the wizard in a fixed order: fixture, `prepare`, draft, `edit`, view, stage. `prepare`
// changes the store and `edit` the typed input. Without a stage the wizard stays where it starts,
// which the "form" states use.
QWidget* newProfileWizard(const std::optional<KorvaneNewProfileStage>& stage,
                          std::function<void(KorvaneProfileDraft&)> edit = {},
                          std::function<void(KorvaneGalleryStore&)> prepare = {})
{
    KorvaneGalleryStore* fixture = newProfileFixture();
    // Has to run before the draft is made, because the draft takes its index from the store. The
    // check is needed, as calling an empty std::function throws.
    if (prepare)
        prepare(*fixture);
    KorvaneProfileDraft draft = KorvaneProfileDraft::empty(fixture->store().editors().nextProfileIndex());
    if (edit)
        edit(draft);
    auto* view = new KorvaneNewProfileModalView(fixture->store(), {}, {}, draft);
    // The stage is set on the finished view, so "creating" and the later stages appear without a
    // profile being created.
    if (stage)
        view->setStage(*stage);
    return fixture->adoptBy(view);
}

// A fixed identifier keeps the prompt the same on each run. The name "tailnet2" matches the one
// given to the login-pending stages.
KorvaneLoginPrompt newProfilePrompt()
{
    return {QUuid::fromString(u"{6f1d1c1e-8c1a-4a43-9d55-0b6f2f0e9a11}"_s), u"tailnet2"_s, u"Tailnet 2"_s, QString(),
            u"tsnet"_s, QString(), QUrl(u"https://login.tailscale.com/a/1a2b3c4d5e6f"_s)};
}

// Most states differ by stage alone. The form states leave the stage out and vary the draft
// instead.
void registerNewProfileWizard()
{
    using KorvaneGallery::add;
    add({u"profiles/new-connection"_s, u"form"_s, {690, 760}, [] { return newProfileWizard(std::nullopt); }});
    add({u"profiles/new-connection"_s, u"form-every-note"_s, {690, 760}, [] {
             return newProfileWizard(
                 std::nullopt,
                 [](KorvaneProfileDraft& draft) {
                     // Already taken by the fixture's profile.
                     draft.name = u"work"_s;
                     // Once the leading dot and the capitals are ignored, this is
                     // work.example.ts.net, the suffix that work owns.
                     draft.suffixesText = u".Work.Example.ts.net"_s;
                     // A host name label may not begin with a hyphen.
                     draft.hostname = u"-router"_s;
                     draft.backend = u"tailscaled"_s;
                     draft.icon = u"briefcase.fill"_s;
                     draft.color = u"orange"_s;
                 },
                 [](KorvaneGalleryStore& fixture) {
                     // The answer has to be set before the refresh below, which reads it into the
                     // store.
                     fixture.harness().api->environment.result = KorvaneEnvironment{false, u"tailscaled"_s};
                     QCoro::waitFor(fixture.store().refresh());
                     // Repeats the configuration of newProfileFixture() after the refresh, so the
                     // name and suffix clashes do not depend on what the refresh left in the
                     // store.
                     KorvaneEditableConfig config = KorvaneEditableConfig::emptyForFirstProfile();
                     KorvaneEditableProfile work;
                     work.displayName = u"Work"_s;
                     work.suffixes = {u"work.example.ts.net"_s};
                     config.profiles.insert(u"work"_s, work);
                     KorvaneStoreTestAccess::setEditableConfig(fixture.store(), config);
                 });
         }});
    add({u"profiles/new-connection"_s, u"form-bad-name"_s, {690, 760}, [] {
             // Has capitals and a space, unlike the lower-case profile names used elsewhere here.
             return newProfileWizard(std::nullopt, [](KorvaneProfileDraft& draft) { draft.name = u"My Tailnet"_s; });
         }});
    add({u"profiles/new-connection"_s, u"creating"_s, {460, 260},
         [] { return newProfileWizard(KorvaneNewProfileStage::creating()); }});
    add({u"profiles/new-connection"_s, u"restarting"_s, {460, 260},
         [] { return newProfileWizard(KorvaneNewProfileStage::restarting()); }});
    add({u"profiles/new-connection"_s, u"starting-login"_s, {460, 260},
         [] { return newProfileWizard(KorvaneNewProfileStage::startingLogin()); }});
    add({u"profiles/new-connection"_s, u"approve"_s, {484, 0},
         [] { return newProfileWizard(KorvaneNewProfileStage::approve(newProfilePrompt())); }});
    add({u"profiles/new-connection"_s, u"login-pending"_s, {460, 0},
         [] { return newProfileWizard(KorvaneNewProfileStage::loginPending(u"tailnet2"_s, std::nullopt)); }});
    // The same stage as "login-pending", with a message in place of std::nullopt: the login is
    // still due, and the failed restart is reported beside it.
    add({u"profiles/new-connection"_s, u"login-pending-restart-failed"_s, {460, 0}, [] {
             return newProfileWizard(KorvaneNewProfileStage::loginPending(
                 u"tailnet2"_s, u"Router restart failed: Start Korvane to enable local routing"_s));
         }});
    add({u"profiles/new-connection"_s, u"failed"_s, {460, 0}, [] {
             return newProfileWizard(KorvaneNewProfileStage::failed(
                 u"Tailnet suffix \u201Cwork.example.ts.net\u201D overlaps the suffix of profile \u201Cwork\u201D."_s));
         }});
}

} // namespace

KORVANE_GALLERY_REGISTRATION(registerNewProfileWizard);
