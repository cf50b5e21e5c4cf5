// The profile views of the settings window in their fixture states.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneCommandLineInstall.h"
#include "KorvaneDeleteProfileConfirmationModalView.h"
#include "KorvaneProfileAppearancePicker.h"
#include "KorvaneProfileColumn.h"
#include "KorvaneProfileEditorView.h"
#include "KorvaneProfileConnectionTest.h"
#include "KorvaneProfileHealthBar.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStore.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneUpdating.h"

#include <QCoro/QCoroTask>

#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using FeedbackKind = KorvaneProfileTestFeedback::Kind;

namespace {

// Running when ok, else waiting for a login (or in `backendState` when one is given).
KorvaneProfile galleryProfile(const QString& name, const QString& displayName, bool ok,
                              const QString& backend = u"tsnet"_s, const std::optional<QString>& backendState = std::nullopt)
{
    // A given backendState wins over the one derived from ok. That allows not ok with "Running", a
    // fault, and not ok with "Starting".
    KorvaneProfile profile = KorvaneStoreTestData::profile(
        name, ok, backendState.value_or(ok ? u"Running"_s : u"NeedsLogin"_s), displayName);
    profile.backend = backend;
    profile.hostname = u"mac-"_s + name;
    // A profile that is ok gets a fixed check time, so the picture does not change with the clock.
    // One that is not ok gets the "not checked" error, which callers overwrite to show a real
    // fault.
    if (ok)
        profile.status.checkedAt = u"2026-12-14T21:40:00Z"_s;
    else
        profile.status.error = KorvaneProfileStatus::notCheckedError;
    return profile;
}

// "lab" has to stay at index 1: the deleted-elsewhere picture removes it by position. The long
// display name of "ops" tests the column's width.
QList<KorvaneProfile> galleryProfiles()
{
    return {galleryProfile(u"work"_s, u"Work"_s, true), galleryProfile(u"lab"_s, u"Home Lab"_s, false),
            galleryProfile(u"ops"_s, u"Operations (staging and production clusters)"_s, true, u"tailscaled"_s),
            galleryProfile(u"edge"_s, u"Edge"_s, false, u"tsnet"_s, u"Starting"_s)};
}

class GalleryProfilesUpdater final : public KorvaneUpdating {
public:
    bool isConfigured() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override { }
};

// A store on fakes whose service holds the gallery's profiles, read once; the settings window
// over it.
class ProfilesFixture final : public KorvaneGalleryStore {
public:
    // These are members, not locals of window(), because the page context made there is built from
    // them and the window lives on after that call.
    GalleryProfilesUpdater updater;
    KorvanePresenters presenters;
    // The command path lies in a directory that is not expected to exist, so the installer is not
    // pointed at a command on the machine.
    KorvaneCommandLineInstall install{std::make_shared<KorvaneCLICommandLineInstaller>(
        KorvaneBundleResources{}, nullptr, u"/nonexistent/korvane"_s)};

    // `configurationError`: what the service answers to every read of its configuration.
    explicit ProfilesFixture(const QList<KorvaneProfile>& profiles = galleryProfiles(),
                             const std::optional<QString>& configurationError = std::nullopt)
    {
        // Gives the fake service its profiles; this has to precede the refresh at the end, which
        // reads them into the store.
        harness().api->serveOnline(profiles);
        if (configurationError) {
            harness().api->config.result = std::unexpected(KorvaneAPIFailure::service({*configurationError}));
            harness().api->editableConfig.result =
                std::unexpected(KorvaneAPIFailure::service({*configurationError}));
        }
        // The editable document is separate from the profile list, so it gets a matching entry for
        // each listed profile.
        KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
        for (const KorvaneProfile& profile : profiles) {
            KorvaneEditableProfile entry;
            entry.displayName = profile.displayName;
            entry.backend = profile.backend;
            // Only "work" has a host name in the document; the others leave it empty although
            // their listed profile has one such as "mac-lab".
            entry.hostname = profile.name == u"work"_s ? profile.hostname : QString();
            entry.suffixes = {u"."_s + profile.name + u".ts.net"_s};
            entry.icon = profile.name == u"work"_s ? u"briefcase.fill"_s : u"server.rack"_s;
            entry.color = profile.name == u"work"_s ? u"orange"_s : u"indigo"_s;
            // The key is the profile's name, which later pictures use to find "lab" in the
            // document.
            document.profiles.insert(profile.name, entry);
        }
        harness().api->editableConfig.result = document;
        // Blocks until the read is over, so window() and the pictures find a filled store as soon
        // as the constructor returns.
        QCoro::waitFor(store().refresh());
    }

    // Opens the profile's editor before building the view. Pictures that change the draft must
    // therefore call this first: until then profileDraft() is not the draft of the selected
    // profile.
    QWidget* window(const KorvaneSettingsSelection& selection)
    {
        // What the window does when its selection becomes a profile.
        if (selection.kind() == KorvaneSettingsSelection::Kind::profile)
            store().editors().editProfile(selection.profileName());
        KorvaneSettingsPageContext context{store(), *harness().preferences, updater, presenters, nullptr, install, {}};
        auto* view = new KorvaneSettingsWindowView(context, KorvaneSettingsPages::standard(), selection);
        return adoptBy(view);
    }
};

// Puts the feedback and the name under test into the store before the bar is made and given its
// profile. With no profile there is no name to mark as being tested, so the flag then has no
// effect.
QWidget* healthBar(const std::optional<KorvaneProfile>& profile,
                   const std::optional<KorvaneProfileTestFeedback>& feedback = std::nullopt, bool testing = false)
{
    auto* fixture = new KorvaneGalleryStore;
    KorvaneStoreTestAccess::setProfileTestFeedback(fixture->store(), feedback);
    if (testing && profile)
        KorvaneStoreTestAccess::setTestingProfileName(fixture->store(), profile->name);
    auto* bar = new KorvaneProfileHealthBar(fixture->store());
    bar->setProfile(profile);
    return fixture->adoptBy(bar);
}

// The feedback is tied to the profile named "work"; the pictures that use it build a profile of
// that name.
KorvaneProfileTestFeedback feedback(FeedbackKind kind, const QString& title, const QString& message)
{
    return {u"work"_s, kind, title, message};
}

// The store's saving flag is what puts the sheet into its deleting state, and it is set before the
// sheet is built. The text is typed afterwards, into the finished field.
QWidget* deleteSheet(const QString& typed, bool deleting, bool copied)
{
    auto* fixture = new KorvaneGalleryStore;
    if (deleting)
        KorvaneStoreTestAccess::setIsSavingSettings(fixture->store(), true);
    auto* sheet = new KorvaneDeleteProfileConfirmationModalView(fixture->store(), galleryProfile(u"work"_s, u"Work"_s, true),
                                                                [] { });
    sheet->confirmationField()->setText(typed);
    // Runs the sheet's own copy action, so the copied state comes about as it would from the
    // button.
    if (copied)
        sheet->copyName();
    return fixture->adoptBy(sheet);
}

// Sets the rows before the selection, so that the row to select already exists. There is no store
// here, so nothing has to be adopted.
QWidget* column(const QList<KorvaneProfile>& profiles, const KorvaneSettingsSelection& selection)
{
    auto* column = new KorvaneProfileColumn;
    column->setProfiles(profiles);
    column->setSelection(selection);
    return column;
}

void registerProfileViews()
{
    using KorvaneGallery::add;
    add({u"profiles/appearance-picker"_s, u"selected"_s, {720, 0}, [] {
             auto* picker = new KorvaneProfileAppearancePicker;
             picker->setIcon(u"server.rack"_s);
             picker->setColor(u"indigo"_s);
             return picker;
         }});
    // The chosen icon and colour lie past the right end: the rows are scrolled to show them.
    add({u"profiles/appearance-picker"_s, u"chosen-far-right"_s, {520, 0}, [] {
             auto* picker = new KorvaneProfileAppearancePicker;
             picker->setIcon(u"gearshape.fill"_s);
             picker->setColor(u"gray"_s);
             return picker;
         }});
    // "Green" has a capital, unlike the lower-case colour names used in the other pictures, so it
    // tests a name that matches none exactly.
    add({u"profiles/appearance-picker"_s, u"unknown-colour"_s, {720, 0}, [] {
             auto* picker = new KorvaneProfileAppearancePicker;
             picker->setIcon(u"briefcase.fill"_s);
             picker->setColor(u"Green"_s);
             return picker;
         }});

    add({u"profiles/column"_s, u"selected"_s, {260, 420}, [] {
             return column(galleryProfiles(), KorvaneSettingsSelection::profile(u"lab"_s));
         }});
    // Names with characters that act on the text around them. U+202E reverses what follows until
    // U+202C, so a raw "evil.exe" would be drawn as "exe.live". The others are a bell, a
    // zero-width space, a line separator and a soft hyphen. The last two names hold no controls
    // and show that ordinary right-to-left text remains readable.
    add({u"profiles/column"_s, u"names-with-controls"_s, {260, 420}, [] {
             return column({galleryProfile(u"override"_s, u"Lab \u202Eevil.exe\u202C"_s, true),
                            galleryProfile(u"bell"_s, u"Bell\u0007"_s, false),
                            galleryProfile(u"zero-width"_s, u"Home\u200B lab"_s, true),
                            galleryProfile(u"two-lines"_s, u"Two\u2028lines\u00AD"_s, true),
                            galleryProfile(u"hebrew"_s, u"\u05DE\u05E2\u05D1\u05D3\u05D4"_s, true),
                            galleryProfile(u"arabic"_s, u"\u0645\u062E\u062A\u0628\u0631"_s, true)},
                           KorvaneSettingsSelection::profile(u"override"_s));
         }});
    add({u"profiles/health-bar"_s, u"testing-name-with-controls"_s, {680, 0}, [] {
             // Kept in a variable because it is used twice: the bar shows it, and progress() makes
             // the feedback from it, so the name with its zero-width space takes both routes.
             const KorvaneProfile profile = galleryProfile(u"work"_s, u"Home\u200B lab"_s, true);
             return healthBar(profile, KorvaneProfileConnectionTest::progress(profile, u"https://mac-work.work.ts.net"_s),
                              true);
         }});
    // The override in this name is never closed, so if it were kept it would also reverse text
    // placed after the name in the same paragraph.
    add({u"profiles/health-bar"_s, u"login-required-name-with-controls"_s, {680, 0},
         [] { return healthBar(galleryProfile(u"work"_s, u"\u05D0\u05D1 \u202Eab"_s, false)); }});
    add({u"profiles/column"_s, u"empty"_s, {260, 420},
         [] { return column({}, KorvaneSettingsSelection::profiles()); }});
    // Nine profiles, of which 3, 6 and 9 are not ok because i % 3 is zero for them.
    add({u"profiles/column"_s, u"many-scrolling"_s, {260, 420}, [] {
             QList<KorvaneProfile> many;
             for (int i = 1; i <= 9; ++i)
                 many.append(galleryProfile(u"tailnet"_s + QString::number(i), u"Tailnet "_s + QString::number(i),
                                            i % 3 != 0));
             return column(many, KorvaneSettingsSelection::profile(u"tailnet2"_s));
         }});

    add({u"profiles/health-bar"_s, u"no-profile"_s, {680, 0}, [] { return healthBar(std::nullopt); }});
    add({u"profiles/health-bar"_s, u"ok"_s, {680, 0},
         [] { return healthBar(galleryProfile(u"work"_s, u"Work"_s, true)); }});
    add({u"profiles/health-bar"_s, u"login-required"_s, {680, 0},
         [] { return healthBar(galleryProfile(u"work"_s, u"Work"_s, false)); }});
    // Not ok but "Running" makes this an issue, not a missing login; the error replaces the "not
    // checked" text set by galleryProfile().
    add({u"profiles/health-bar"_s, u"issue"_s, {680, 0}, [] {
             KorvaneProfile running = galleryProfile(u"work"_s, u"Work"_s, false, u"tsnet"_s, u"Running"_s);
             running.status.error = u"DNS: no upstream resolvers answered"_s;
             return healthBar(running);
         }});
    // The four gallery profiles cover running, login needed and starting; the added one brings the
    // running profile with a fault, and is selected.
    add({u"profiles/column"_s, u"every-status"_s, {260, 420}, [] {
             KorvaneProfile running = galleryProfile(u"dns"_s, u"DNS trouble"_s, false, u"tsnet"_s, u"Running"_s);
             running.status.error = u"DNS: no upstream resolvers answered"_s;
             QList<KorvaneProfile> profiles = galleryProfiles();
             profiles.append(running);
             return column(profiles, KorvaneSettingsSelection::profile(u"dns"_s));
         }});
    // The backend is spelled out though it is the default, because the state comes after it in the
    // argument list.
    add({u"profiles/health-bar"_s, u"starting"_s, {680, 0},
         [] { return healthBar(galleryProfile(u"work"_s, u"Work"_s, false, u"tsnet"_s, u"Starting"_s)); }});
    // The same kind of feedback as in no-route-retry, a warning. The two differ in the profile:
    // here it needs a login, there it is running.
    add({u"profiles/health-bar"_s, u"not-connected-log-in"_s, {680, 0}, [] {
             return healthBar(galleryProfile(u"work"_s, u"Work"_s, false),
                              feedback(FeedbackKind::warning, u"Profile not connected"_s,
                                       u"Korvane routes mac-work.work.ts.net through work, but work is not connected "
                                       u"to its tailnet (NeedsLogin)."_s));
         }});
    // As wide as the bar is in a 1024-pixel window: the test below the metrics.
    add({u"profiles/health-bar"_s, u"narrow-issue"_s, {480, 0}, [] {
             // Profile and feedback equal those of not-connected-log-in, so only the width differs
             // between the two pictures.
             return healthBar(galleryProfile(u"work"_s, u"Work"_s, false),
                              feedback(FeedbackKind::warning, u"Profile not connected"_s,
                                       u"Korvane routes mac-work.work.ts.net through work, but work is not connected "
                                       u"to its tailnet (NeedsLogin)."_s));
         }});
    // As wide as the bar is in the settings window on a screen of 1024 x 600 at twice the scale:
    // the metrics one under the other.
    add({u"profiles/health-bar"_s, u"scale-2-needs-login"_s, {270, 0}, [] {
             return healthBar(galleryProfile(u"work"_s, u"Work"_s, false, u"tailscaled"_s));
         }});
    // A running test takes two settings: the progress feedback supplies the text, and the final
    // true marks the profile as the one being tested.
    add({u"profiles/health-bar"_s, u"testing"_s, {680, 0}, [] {
             return healthBar(galleryProfile(u"work"_s, u"Work"_s, true),
                              feedback(FeedbackKind::progress, u"Checking route"_s,
                                       u"Testing https://mac-work.work.ts.net through Work."_s),
                              true);
         }});
    add({u"profiles/health-bar"_s, u"verified"_s, {680, 0}, [] {
             return healthBar(galleryProfile(u"work"_s, u"Work"_s, true),
                              feedback(FeedbackKind::success, u"Connection route verified"_s,
                                       u"Korvane routes mac-work.work.ts.net through work with no fallback."_s));
         }});
    add({u"profiles/health-bar"_s, u"no-route-retry"_s, {680, 0}, [] {
             return healthBar(galleryProfile(u"work"_s, u"Work"_s, true),
                              feedback(FeedbackKind::warning, u"No matching route"_s,
                                       u"mac-work.work.ts.net is not routed through any profile."_s));
         }});
    // The message is longer than two lines on purpose, so the picture shows where it is cut.
    add({u"profiles/health-bar"_s, u"failed-log-in"_s, {680, 0}, [] {
             return healthBar(galleryProfile(u"work"_s, u"Work"_s, false),
                              feedback(FeedbackKind::failure, u"Connection test failed"_s,
                                       u"Korvane's local service is unavailable. A second line of detail so the "
                                       u"message wraps onto two lines and is cut there if it goes on any longer "
                                       u"than that, which it does here on purpose."_s));
         }});

    // The three sheets cover an empty field, the name typed and copied, and the name typed while
    // deleting. The typed text is "work", the profile's name, and not its display name "Work".
    add({u"profiles/delete-sheet"_s, u"empty"_s, {620, 0}, [] { return deleteSheet({}, false, false); }});
    add({u"profiles/delete-sheet"_s, u"typed-and-copied"_s, {620, 0},
         [] { return deleteSheet(u"work"_s, false, true); }});
    add({u"profiles/delete-sheet"_s, u"deleting"_s, {620, 0}, [] { return deleteSheet(u"work"_s, true, false); }});

    add({u"profiles/editor"_s, u"in-window"_s, {1180, 760}, [] {
             auto* fixture = new ProfilesFixture;
             return fixture->window(KorvaneSettingsSelection::profile(u"work"_s));
         }});
    // The configuration answered 500 while the profiles were read: nothing of a draft that is not
    // the profile's own.
    add({u"profiles/editor"_s, u"settings-unread"_s, {1180, 760}, [] {
             auto* fixture = new ProfilesFixture(galleryProfiles(), u"configuration store is locked by another process"_s);
             return fixture->window(KorvaneSettingsSelection::profile(u"work"_s));
         }});
    // Names in right-to-left scripts start at the left of the column's rows and of the editor.
    add({u"profiles/editor"_s, u"right-to-left-names"_s, {1180, 760}, [] {
             auto* fixture = new ProfilesFixture(
                 {galleryProfile(u"work"_s, u"\u05E2\u05D1\u05D5\u05D3\u05D4"_s, true),
                  galleryProfile(u"home"_s, u"\u0627\u0644\u0645\u0646\u0632\u0644"_s, false),
                  galleryProfile(u"lab"_s, u"Home Lab"_s, true)});
             return fixture->window(KorvaneSettingsSelection::profile(u"work"_s));
         }});
    // The window at 1024 x 600, with "lab", whose document entry has no host name, in the editor.
    add({u"profiles/editor"_s, u"narrow"_s, {1024, 600}, [] {
             auto* fixture = new ProfilesFixture;
             return fixture->window(KorvaneSettingsSelection::profile(u"lab"_s));
         }});
    add({u"profiles/editor"_s, u"warnings-and-message"_s, {1180, 760}, [] {
             auto* fixture = new ProfilesFixture;
             QWidget* window = fixture->window(KorvaneSettingsSelection::profile(u"lab"_s));
             // The local draft is a copy, so the edits count only once setProfileDraft() gives it
             // back. The name has a space and the host name starts with a hyphen, which a DNS
             // label may not.
             KorvaneProfileDraft draft = fixture->store().editors().profileDraft();
             draft.name = u"Home Lab"_s;
             draft.hostname = u"-lab"_s;
             fixture->store().editors().setProfileDraft(draft);
             // Set directly and not by a save, so the message does not depend on the draft: it
             // speaks of a suffix, which was not edited.
             KorvaneStoreTestAccess::setLastActionMessage(
                 fixture->store(), u"A tailnet suffix is invalid. Suffixes cannot contain spaces or a slash."_s);
             return window;
         }});
    // The display name of "lab" edited; another client then changed its suffixes and router host
    // name, which the editor now shows and names.
    add({u"profiles/editor"_s, u"changed-elsewhere"_s, {1180, 760}, [] {
             auto* fixture = new ProfilesFixture;
             QWidget* window = fixture->window(KorvaneSettingsSelection::profile(u"lab"_s));
             // The edit is made before the refresh, so the draft already differs from what was
             // loaded when the other client's change arrives.
             KorvaneProfileDraft draft = fixture->store().editors().profileDraft();
             draft.displayName = u"Home Lab (rack 2)"_s;
             fixture->store().editors().setProfileDraft(draft);
             // Copies the configuration the store has read, which must be present to be
             // dereferenced. Changing the copy leaves the store alone until the fake serves it and
             // the store refreshes.
             KorvaneEditableConfig document = *fixture->store().editableConfig();
             KorvaneEditableProfile& lab = document.profiles[u"lab"_s];
             // The suffixes become ".lab.ts.net" and "lab-2.ts.net", and the empty host name
             // becomes "lab-router". The display name is not touched here, so it is the user's
             // edit alone.
             lab.suffixes.append(u"lab-2.ts.net"_s);
             lab.hostname = u"lab-router"_s;
             fixture->harness().api->editableConfig.result = document;
             QCoro::waitFor(fixture->store().refresh());
             return window;
         }});
    // Edits typed into "lab", which another client then deleted; a save was tried.
    add({u"profiles/editor"_s, u"deleted-elsewhere"_s, {1180, 760}, [] {
             auto* fixture = new ProfilesFixture;
             QWidget* window = fixture->window(KorvaneSettingsSelection::profile(u"lab"_s));
             // The draft must hold an edit before the profile disappears, so that there is
             // something left to save.
             KorvaneProfileDraft draft = fixture->store().editors().profileDraft();
             draft.displayName = u"Home Lab (rack 2)"_s;
             fixture->store().editors().setProfileDraft(draft);
             KorvaneEditableConfig document = *fixture->store().editableConfig();
             // "lab" has to go from both sources, the document here and the profile list below, or
             // the service would contradict itself.
             document.profiles.remove(u"lab"_s);
             QList<KorvaneProfile> listed = galleryProfiles();
             listed.removeAt(1);
             // Serves the shorter list first and the document after it, in the same order as the
             // fixture's constructor.
             fixture->harness().api->serveOnline(listed);
             fixture->harness().api->editableConfig.result = document;
             QCoro::waitFor(fixture->store().refresh());
             // Saves only after the refresh has ended, when the store has already seen that "lab"
             // is gone. The result is not looked at; the picture is of what the editor shows
             // afterwards.
             QCoro::waitFor(fixture->store().editors().saveProfileDraftAsync());
             return window;
         }});
}

} // namespace

// Stands outside the anonymous namespace but in the same source file, where the function can still
// be named.
KORVANE_GALLERY_REGISTRATION(registerProfileViews);
