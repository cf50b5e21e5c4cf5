// The tunnels page, its rows, the tunnel editor sheet and the editors' shared controls.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneProfileSelector.h"
#include "KorvaneSettingRow.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneTunnelEditorSheet.h"
#include "KorvaneTunnelPasswords.h"
#include "KorvaneTunnelRow.h"
#include "KorvaneTunnelsPageView.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneGallery::add;

namespace {

// Builds sample tunnel pages, rows, editor sheets and two shared controls, and registers each as a
// named picture with a state and a size. Most store-backed pictures write profiles and tunnels
// directly into a KorvaneGalleryStore, while those about failed reads or saves also prepare the
// fake API or the fake keyring. For the latter the order matters: answers are set first, then the
// widget is built, adopted and told to save. Profiles and tunnels are linked by plain name, and
// some names are deliberately left without a profile.
KorvaneProfile tunnelsGalleryProfile(const QString& name, const QString& displayName, const QString& icon = {},
                                     const QString& color = {})
{
    KorvaneProfile value;
    value.id = name;
    value.name = name;
    value.displayName = displayName;
    value.icon = icon;
    value.color = color;
    value.status.ok = true;
    return value;
}

// Home has an icon and a colour, work has neither, so both the decorated and the plain form
// appear. The name gone, used by a tunnel and a selector below, must stay out of this list.
QList<KorvaneProfile> tunnelsGalleryProfiles()
{
    return {tunnelsGalleryProfile(u"home"_s, u"Home lab"_s, u"house.fill"_s, u"blue"_s),
            tunnelsGalleryProfile(u"work"_s, u"Work"_s)};
}

// Fills in a target and a listen address so that callers set only what their state is about. A
// caller that wants no address has to clear it, as the blocked tunnel does.
KorvaneTunnel tunnelsGalleryTunnel(const QString& name, const QString& profile, const QString& state)
{
    KorvaneTunnel tunnel;
    tunnel.name = name;
    tunnel.profile = profile;
    tunnel.state = state;
    tunnel.target = u"postgres.corp.internal:5432"_s;
    tunnel.listen = u"127.0.0.1:15432"_s;
    return tunnel;
}

// One tunnel in every state a row shows.
QList<KorvaneTunnel> tunnelsGalleryStates()
{
    // The order counts: prod-db 0, jump 1, cache 2, metrics 3, grafana 4, legacy 5. The
    // long-profile-name page takes the first two and the retrying row takes index 3, so append new
    // states at the end.
    KorvaneTunnel listening = tunnelsGalleryTunnel(u"prod-db"_s, u"work"_s, u"listening"_s);
    listening.displayName = u"Production database"_s;
    listening.activeConns = 3;
    KorvaneTunnel ssh = tunnelsGalleryTunnel(u"jump"_s, u"work"_s, u"listening"_s);
    // The only sample here with a mode of its own; the bastion and user belong to it, and the
    // others keep the default mode.
    ssh.mode = u"ssh"_s;
    ssh.sshBastion = u"bastion.example-tailnet.ts.net"_s;
    ssh.sshUser = u"deploy"_s;
    ssh.target = u"10.20.0.5:22"_s;
    ssh.listen = u"127.0.0.1:12222"_s;
    ssh.activeConns = 1;
    KorvaneTunnel starting = tunnelsGalleryTunnel(u"cache"_s, u"work"_s, u"starting"_s);
    starting.target = u"redis.corp.internal:6379"_s;
    starting.listen = u"127.0.0.1:16379"_s;
    KorvaneTunnel failed = tunnelsGalleryTunnel(u"metrics"_s, u"home"_s, u"error"_s);
    // Long on purpose, so that the row has to cope with an error that does not fit on one line,
    // most of all in the narrow picture.
    failed.lastError = u"dial tcp 100.64.0.12:9090: connect: connection refused — the profile's node could not reach "
                       u"the target, and the tunnel will not retry on its own until it is restarted or edited."_s;
    failed.listen = u"127.0.0.1:19090"_s;
    KorvaneTunnel stopped = tunnelsGalleryTunnel(u"grafana"_s, u"home"_s, u"stopped"_s);
    stopped.disabled = true;
    // A disabled tunnel that still carries an error text, which shows how a row treats a message
    // beside a deliberate stop.
    stopped.lastError = u"stopped by the user"_s;
    // Its profile, gone, is not among tunnelsGalleryProfiles(), so the row names a profile that
    // the page cannot find.
    KorvaneTunnel blocked = tunnelsGalleryTunnel(u"legacy"_s, u"gone"_s, u"blocked"_s);
    // Removes the default address set by tunnelsGalleryTunnel(), leaving a tunnel with nothing to
    // listen on.
    blocked.listen.clear();
    return {listening, ssh, starting, failed, stopped, blocked};
}

// Puts the lists straight into the store without a refresh, so the fake API needs no answers. The
// unread picture cannot use this helper, because its state arises only from a read that fails.
QWidget* tunnelsGalleryPage(const QList<KorvaneProfile>& profiles, const QList<KorvaneTunnel>& tunnels)
{
    auto* fixture = new KorvaneGalleryStore;
    KorvaneStoreTestAccess::setProfiles(fixture->store(), profiles);
    KorvaneStoreTestAccess::setTunnels(fixture->store(), tunnels);
    return fixture->adoptBy(new KorvaneTunnelsPageView(&fixture->store()));
}

// Stacks the rows without a page or a store. The column is the parent of its rows and layout, so
// deleting it deletes them too.
QWidget* tunnelsGalleryRows()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Kept in a const local: the loop then does not detach the shared list, and at(3) below still
    // refers to a living element.
    const QList<KorvaneTunnel> tunnels = tunnelsGalleryStates();
    for (const KorvaneTunnel& tunnel : tunnels)
        layout->addWidget(new KorvaneTunnelRow(tunnel, column));
    // A retry in progress.
    auto* retrying = new KorvaneTunnelRow(tunnels.at(3), column);
    // Index 3 is metrics, the tunnel in the error state. It therefore appears twice, once failed
    // and once retrying, and the column has seven rows for six tunnels.
    retrying->retry();
    layout->addWidget(retrying);
    return column;
}

// Creates a sheet for the draft on a store holding the two sample profiles and, if given, other
// tunnels for the draft to clash with. The result is typed as QWidget but is the sheet itself,
// which the save-failed picture relies on.
QWidget* tunnelsGallerySheet(const KorvaneTunnelDraft& draft, const QList<KorvaneTunnel>& tunnels = {})
{
    auto* fixture = new KorvaneGalleryStore;
    KorvaneStoreTestAccess::setProfiles(fixture->store(), tunnelsGalleryProfiles());
    KorvaneStoreTestAccess::setTunnels(fixture->store(), tunnels);
    return fixture->adoptBy(new KorvaneTunnelEditorSheet(&fixture->store(), draft));
}

// Describes an existing SSH tunnel, matching jump in the sample list. Callers that want a new
// tunnel reset originalName, and those that need a key file, a password or a stored password add
// it themselves.
KorvaneTunnelDraft tunnelsGallerySshDraft(KorvaneTunnelSSHAuth auth)
{
    KorvaneTunnelDraft draft;
    // Equal to name, so the draft stands for an edit that does not rename the tunnel.
    draft.originalName = u"jump"_s;
    draft.name = u"jump"_s;
    draft.profile = u"work"_s;
    draft.target = u"10.20.0.5:22"_s;
    draft.useSSH = true;
    draft.bastion = u"bastion.example-tailnet.ts.net"_s;
    draft.sshUser = u"deploy"_s;
    draft.sshAuth = auth;
    draft.listen = u"127.0.0.1:12222"_s;
    return draft;
}

void registerTunnelViews()
{
    // No profiles and no tunnels; the next picture has profiles but still no tunnels, so the two
    // empty pages can be compared.
    add({u"tunnels/page"_s, u"empty-no-profiles"_s, {900, 620}, [] { return tunnelsGalleryPage({}, {}); }});
    add({u"tunnels/page"_s, u"empty"_s, {900, 620},
         [] { return tunnelsGalleryPage(tunnelsGalleryProfiles(), {}); }});
    // The tunnels answered an error page while the rest was read: no "No Tunnels Yet".
    add({u"tunnels/page"_s, u"unread"_s, {900, 520}, [] {
             auto* fixture = new KorvaneGalleryStore;
             fixture->harness().api->serveOnline(tunnelsGalleryProfiles());
             // Set after serveOnline and before the refresh: the profiles are read as usual and
             // only the tunnels fail.
             fixture->harness().api->tunnels.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
             QCoro::waitFor(fixture->store().refresh());
             return fixture->adoptBy(new KorvaneTunnelsPageView(&fixture->store()));
         }});
    add({u"tunnels/page"_s, u"every-state"_s, {900, 900},
         [] { return tunnelsGalleryPage(tunnelsGalleryProfiles(), tunnelsGalleryStates()); }});
    add({u"tunnels/page"_s, u"long-profile-name"_s, {760, 520}, [] {
             // Takes prod-db and jump. Both belong to work, which this page does not have, so the
             // loop moves them to home, the one profile with the long name.
             QList<KorvaneTunnel> tunnels = tunnelsGalleryStates().mid(0, 2);
             // Iterates by reference; with a copy in the loop variable the new profile would never
             // reach the list.
             for (KorvaneTunnel& tunnel : tunnels)
                 tunnel.profile = u"home"_s;
             return tunnelsGalleryPage({tunnelsGalleryProfile(u"home"_s,
                                                              u"Customer Environment Production Cluster in Frankfurt "
                                                              u"am Main, Primary Region, Blue Deployment"_s,
                                                              u"house.fill"_s, u"blue"_s)},
                                       tunnels);
         }});
    add({u"tunnels/rows"_s, u"every-state"_s, {820, 0}, [] { return tunnelsGalleryRows(); }});
    // The same rows as above in 520 instead of 820, to show how they give way when space is short.
    add({u"tunnels/rows"_s, u"narrow"_s, {520, 0}, [] { return tunnelsGalleryRows(); }});

    add({u"tunnels/editor"_s, u"add-direct"_s, {540, 0}, [] {
             KorvaneTunnelDraft draft;
             draft.profile = u"work"_s;
             return tunnelsGallerySheet(draft);
         }});
    add({u"tunnels/editor"_s, u"messages"_s, {540, 0}, [] {
             KorvaneTunnelDraft draft;
             draft.profile = u"work"_s;
             draft.name = u"prod-db"_s;
             // Has no port, unlike the host:port form of the other targets, and the name above is
             // already taken by the tunnel passed in below. One picture thus shows the messages
             // for both fields.
             draft.target = u"postgres.corp.internal"_s;
             return tunnelsGallerySheet(draft, {tunnelsGalleryTunnel(u"prod-db"_s, u"work"_s, u"listening"_s)});
         }});
    add({u"tunnels/editor"_s, u"save-failed"_s, {540, 0}, [] {
             KorvaneTunnelDraft draft;
             draft.profile = u"home"_s;
             draft.name = u"metrics"_s;
             draft.target = u"prometheus.home.internal:9090"_s;
             // The cast is valid because adoptBy() returns the widget it was given, here the sheet
             // made in tunnelsGallerySheet(). If that helper ever wrapped the sheet in another
             // widget, the cast would still compile but be wrong.
             auto* sheet = static_cast<KorvaneTunnelEditorSheet*>(tunnelsGallerySheet(draft));
             // The fake service is not running: the store's sentence shows above the footer.
             sheet->save();
             return sheet;
         }});
    add({u"tunnels/editor"_s, u"password-not-stored"_s, {540, 0}, [] {
             KorvaneTunnelDraft draft = tunnelsGallerySshDraft(KorvaneTunnelSSHAuth::password);
             // Without an original name the draft is a new tunnel rather than an edit of jump.
             draft.originalName.reset();
             draft.password = u"s3cret"_s;
             auto* fixture = new KorvaneGalleryStore;
             KorvaneStoreTestAccess::setProfiles(fixture->store(), tunnelsGalleryProfiles());
             // The service accepts the save and answers with the new tunnel, so what goes wrong
             // afterwards is the password alone.
             fixture->harness().api->tunnelOperation.result =
                 QList<KorvaneTunnel>{tunnelsGalleryTunnel(u"jump"_s, u"work"_s, u"listening"_s)};
             // The tunnel is saved, but the keyring refuses its password.
             fixture->harness().secrets->setFailWrites(true);
             // Built here rather than through the helper, because the fake API and keyring of this
             // fixture have to be prepared before save() runs.
             auto* sheet = new KorvaneTunnelEditorSheet(&fixture->store(), draft);
             fixture->adoptBy(sheet);
             sheet->save();
             return sheet;
         }});
    add({u"tunnels/editor"_s, u"password-no-keyring"_s, {540, 0}, [] {
             KorvaneTunnelDraft draft = tunnelsGallerySshDraft(KorvaneTunnelSSHAuth::password);
             draft.originalName.reset();
             draft.password = u"s3cret"_s;
             auto* fixture = new KorvaneGalleryStore;
             KorvaneStoreTestAccess::setProfiles(fixture->store(), tunnelsGalleryProfiles());
             // The same successful answer as in password-not-stored; the two pictures differ only
             // in how the keyring fails.
             fixture->harness().api->tunnelOperation.result =
                 QList<KorvaneTunnel>{tunnelsGalleryTunnel(u"jump"_s, u"work"_s, u"listening"_s)};
             // The tunnel is saved, but the session has no keyring service at all.
             fixture->harness().secrets->setNoKeyring(true);
             auto* sheet = new KorvaneTunnelEditorSheet(&fixture->store(), draft);
             fixture->adoptBy(sheet);
             sheet->save();
             return sheet;
         }});
    add({u"tunnels/editor"_s, u"password-for-another-login"_s, {540, 0}, [] {
             KorvaneTunnelDraft draft = tunnelsGallerySshDraft(KorvaneTunnelSSHAuth::password);
             draft.hasStoredPassword = true;
             draft.displayName = u"Jump host"_s;
             auto* fixture = new KorvaneGalleryStore;
             KorvaneStoreTestAccess::setProfiles(fixture->store(), tunnelsGalleryProfiles());
             // The tunnel as the user last saw it. Target, bastion and user are copied from the
             // draft, so the draft itself changes nothing about the login, and any difference in
             // login comes from the later change.
             KorvaneTunnel stored = tunnelsGalleryTunnel(u"jump"_s, u"work"_s, u"listening"_s);
             stored.target = draft.target;
             stored.mode = u"ssh"_s;
             stored.sshBastion = draft.bastion;
             stored.sshUser = draft.sshUser;
             stored.sshAuth = u"password"_s;
             // Stored under the tunnel's name, jump, before adopt() is called, so the password is
             // already there when the tunnel is taken over.
             fixture->harness().secrets->setPassword(u"s3cret"_s, stored.name);
             fixture->store().tunnelPasswords().adopt({stored});
             // Meanwhile another program pointed the tunnel at another bastion and account: the
             // save keeps the user's change but not the password stored for the old login.
             KorvaneTunnel moved = stored;
             // Only the bastion and the user differ from stored; name, profile and target stay the
             // same, so it is still the same tunnel with another login.
             moved.sshBastion = u"bastion-b.example-tailnet.ts.net"_s;
             moved.sshUser = u"root"_s;
             // Both the list and the answer to the save report the moved tunnel, so the service is
             // consistent with itself.
             fixture->harness().api->tunnels.result = QList<KorvaneTunnel>{moved};
             fixture->harness().api->tunnelOperation.result = QList<KorvaneTunnel>{moved};
             // The store still holds the old tunnel. This gap between what the sheet was opened on
             // and what the service now says is the point of the picture.
             KorvaneStoreTestAccess::setTunnels(fixture->store(), {stored});
             auto* sheet = new KorvaneTunnelEditorSheet(&fixture->store(), draft);
             fixture->adoptBy(sheet);
             sheet->save();
             return sheet;
         }});
    add({u"tunnels/editor"_s, u"name-taken-elsewhere"_s, {540, 0}, [] {
             KorvaneTunnelDraft draft = tunnelsGallerySshDraft(KorvaneTunnelSSHAuth::password);
             draft.originalName.reset();
             draft.password = u"s3cret"_s;
             auto* fixture = new KorvaneGalleryStore;
             // The save gets no answer; the read after it lists a tunnel of that name made elsewhere.
             KorvaneTunnel other = tunnelsGalleryTunnel(u"jump"_s, u"home"_s, u"listening"_s);
             other.target = u"elsewhere.example:22"_s;
             fixture->harness().api->serveOnline(tunnelsGalleryProfiles(), {other});
             // Overrides the answer to the save alone and leaves the lists from serveOnline
             // readable, since the read that follows has to succeed.
             fixture->harness().api->tunnelOperation.result = std::unexpected(KorvaneAPIFailure::noAnswer());
             auto* sheet = new KorvaneTunnelEditorSheet(&fixture->store(), draft);
             fixture->adoptBy(sheet);
             sheet->save();
             return sheet;
         }});
    add({u"tunnels/editor"_s, u"ssh-agent"_s, {540, 0},
         [] { return tunnelsGallerySheet(tunnelsGallerySshDraft(KorvaneTunnelSSHAuth::agent)); }});
    add({u"tunnels/editor"_s, u"ssh-key"_s, {540, 0}, [] {
             KorvaneTunnelDraft draft = tunnelsGallerySshDraft(KorvaneTunnelSSHAuth::key);
             // Only this draft names a key file; the agent picture above leaves the field at its
             // default.
             draft.identityFile = u"/home/user/keys/deploy_ed25519"_s;
             return tunnelsGallerySheet(draft);
         }});
    add({u"tunnels/editor"_s, u"ssh-password-stored"_s, {540, 0}, [] {
             KorvaneTunnelDraft draft = tunnelsGallerySshDraft(KorvaneTunnelSSHAuth::password);
             // Only the flag is set: the draft has no password text, and none is put into the fake
             // keyring.
             draft.hasStoredPassword = true;
             return tunnelsGallerySheet(draft);
         }});

    // Places a row that is on, with a long subtitle, above one that is off, with a short one, so
    // both values and both text lengths are seen together.
    add({u"tunnels/setting-row"_s, u"on-and-off"_s, {480, 0}, [] {
             auto* column = new QWidget;
             auto* layout = new QVBoxLayout(column);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(new KorvaneSettingRow(u"Forward through an SSH bastion"_s,
                                                     u"For targets reachable only from inside the remote network. "
                                                     u"Korvane keeps a background ssh -L up through the bastion."_s,
                                                     true, column));
             layout->addWidget(new KorvaneSettingRow(u"Use TLS"_s, u"A short subtitle."_s, false, column));
             return column;
         }});
    add({u"profiles/selector"_s, u"chosen-and-empty"_s, {320, 0}, [] {
             auto* column = new QWidget;
             auto* layout = new QVBoxLayout(column);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(new KorvaneProfileSelector(tunnelsGalleryProfiles(), u"home"_s, column));
             layout->addWidget(new KorvaneProfileSelector(tunnelsGalleryProfiles(), u"work"_s, column));
             // No profile is called gone, so this selector has a name but nothing to match it; the
             // two above it find theirs.
             layout->addWidget(new KorvaneProfileSelector(tunnelsGalleryProfiles(), u"gone"_s, column));
             return column;
         }});
}

} // namespace

// Runs registerTunnelViews() for the gallery; no other code here calls it.
KORVANE_GALLERY_REGISTRATION(registerTunnelViews);
