// The editor forms: whatever the user types into a tunnel, publication, profile or router form,
// the draft answers with a record or one sentence, and a record it makes is one the service can
// be sent and that reads back as itself. Each line of the input is one form field.

#include "KorvaneFuzz.h"
#include "KorvaneLoopback.h"
#include "KorvaneProfileDraft.h"
#include "KorvanePublicationDraft.h"
#include "KorvaneRouterSettingsDraft.h"
#include "KorvaneText.h"
#include "KorvaneTunnelDraft.h"

namespace {

// The reads below take the input's lines in order, so the order of the statements is the input
// format: moving, adding or dropping one gives every later field a different line.
void tunnelForm(KorvaneFuzz::Fields& fields)
{
    KorvaneTunnelDraft draft;
    // The name line is read only when the flag is set. Without it originalName keeps its default
    // and the next line goes to draft.name.
    if (fields.flag())
        draft.originalName = fields.text();
    draft.name = fields.text();
    draft.displayName = fields.text();
    draft.profile = fields.text();
    draft.target = fields.text();
    draft.useSSH = fields.flag();
    draft.bastion = fields.text();
    draft.sshUser = fields.text();
    // The 3 has to match the number of entries korvaneTunnelSSHAuthCases() returns: with a larger
    // list the extra cases are not reached, with a shorter one the index can run past its end.
    draft.sshAuth = korvaneTunnelSSHAuthCases().at(fields.choice(3));
    draft.identityFile = fields.text();
    draft.password = fields.text();
    draft.hasStoredPassword = fields.flag();
    draft.listen = fields.text();
    draft.disabled = fields.flag();

    // Copied once the form is filled and before the first question is put to it, so the comparison
    // below covers the validity calls as well as makeTunnel.
    const KorvaneTunnelDraft before = draft;
    (void)draft.isValidName();
    (void)draft.isValidTarget();
    (void)draft.needsPassword();
    const bool ready = draft.isReadyToSave();
    const auto tunnel = draft.makeTunnel();
    KORVANE_FUZZ_CHECK(draft == before); // checking never changes the form
    // A second call has to give an equal answer, whether that is a record or an error.
    KORVANE_FUZZ_CHECK(draft.makeTunnel() == tunnel);
    if (!tunnel) {
        KORVANE_FUZZ_CHECK(!tunnel.error().message.isEmpty());
        return;
    }
    // The only check left to the save itself is the local endpoint.
    KORVANE_FUZZ_CHECK(ready);
    KORVANE_FUZZ_CHECK(KorvaneProfileDraft::isValidProfileName(draft.nameKey()));
    // SSH fields filled in while the switch is off must not produce an ssh part, and with the
    // switch on the part must be there.
    KORVANE_FUZZ_CHECK(tunnel->ssh.has_value() == draft.useSSH);
    // An empty listen address is accepted. Any other must already be in normalized form, so that
    // normalizing it again changes nothing.
    KORVANE_FUZZ_CHECK(tunnel->listen.isEmpty()
                       || KorvaneLoopback::normalizedAddress(tunnel->listen, QString()) == tunnel->listen);
    const auto reread = KorvaneFuzz::reread<KorvaneEditableTunnel>(tunnel->toJson());
    KORVANE_FUZZ_CHECK(reread.has_value() && *reread == *tunnel);
    // The serialized text is dropped; the call is there to run the serializer on whatever names
    // and values got this far.
    const KorvaneTunnelSaveRequest request{draft.nameKey(), draft.originalName, *tunnel};
    (void)KorvaneJsonText::serialize(request.toJson());
}

void publicationForm(KorvaneFuzz::Fields& fields)
{
    KorvanePublicationDraft draft;
    if (fields.flag())
        draft.originalName = fields.text();
    draft.name = fields.text();
    draft.displayName = fields.text();
    draft.profile = fields.text();
    draft.target = fields.text();
    draft.port = fields.text();
    draft.tls = fields.flag();
    // Two choices for the reach cases; this count has to follow the list in the same way as the
    // SSH one.
    draft.reach = korvanePublicationReachCases().at(fields.choice(2));
    draft.disabled = fields.flag();

    const KorvanePublicationDraft before = draft;
    (void)draft.isValidName();
    (void)draft.isValidTarget();
    (void)draft.isValidPort();
    const bool ready = draft.isReadyToSave();
    const auto publication = draft.makePublication();
    KORVANE_FUZZ_CHECK(draft == before);
    KORVANE_FUZZ_CHECK(draft.hasSameContent(before));
    // Stricter than the tunnel form, where a ready draft may still be refused: here ready and a
    // made publication must agree in both directions.
    KORVANE_FUZZ_CHECK(ready == publication.has_value());
    if (!publication) {
        KORVANE_FUZZ_CHECK(!publication.error().message.isEmpty());
        return;
    }
    KORVANE_FUZZ_CHECK(KorvaneProfileDraft::isValidProfileName(draft.nameKey()));
    // The port was typed as free text, so a record holding 0 or 65536 would stop here.
    KORVANE_FUZZ_CHECK(publication->port >= 1 && publication->port <= 65535);
    // Unlike a tunnel's listen address, the target has no exemption for being empty.
    KORVANE_FUZZ_CHECK(KorvaneLoopback::normalizedAddress(publication->target, QString()) == publication->target);
    const KorvanePublicationSaveRequest request{draft.nameKey(), draft.originalName, *publication};
    (void)KorvaneJsonText::serialize(request.toJson());
}

void profileForm(KorvaneFuzz::Fields& fields)
{
    KorvaneProfileDraft draft;
    if (fields.flag())
        draft.originalName = fields.text();
    draft.name = fields.text();
    draft.displayName = fields.text();
    draft.icon = fields.text();
    draft.color = fields.text();
    draft.backend = fields.text();
    draft.suffixesText = fields.text();
    draft.ipRoutesText = fields.text();
    draft.matchRoot = fields.flag();
    draft.acceptRoutes = fields.flag();
    draft.hostname = fields.text();
    draft.runtimeFields.stateDir = fields.text();
    draft.runtimeFields.socket = fields.text();
    draft.runtimeFields.httpProxy = fields.text();
    draft.runtimeFields.socks5Proxy = fields.text();
    // Text that does not parse as an integer becomes 0; a parsed number goes in without a range
    // check here, leaving that to the draft.
    draft.runtimeFields.port = KorvaneText::parseInteger(fields.text()).value_or(0);
    // Left empty, this stands for a profile with no stored version. When filled, it supplies
    // authKeyEnv and controlURL, which the draft is not given above, and a stateDir that may
    // differ from the typed one.
    std::optional<KorvaneEditableProfile> existing;
    if (fields.flag()) {
        existing.emplace();
        existing->authKeyEnv = fields.text();
        existing->controlURL = fields.text();
        existing->stateDir = fields.text();
    }

    const KorvaneProfileDraft before = draft;
    (void)draft.isValidName();
    const bool ready = draft.isReadyToSave();
    const auto profile = draft.makeProfile(existing);
    KORVANE_FUZZ_CHECK(draft == before);
    KORVANE_FUZZ_CHECK(draft.makeProfile(existing) == profile);
    if (!profile) {
        KORVANE_FUZZ_CHECK(!profile.error().message.isEmpty());
        return;
    }
    // One direction only: a made profile implies a ready draft, while a ready draft that is
    // refused has already returned above.
    KORVANE_FUZZ_CHECK(ready);
    const QString name = KorvaneText::trimmed(draft.name);
    KORVANE_FUZZ_CHECK(KorvaneProfileDraft::isValidProfileName(name));
    const auto reread = KorvaneFuzz::reread<KorvaneEditableProfile>(profile->toJson());
    KORVANE_FUZZ_CHECK(reread.has_value() && *reread == *profile);
    // Opening the saved profile in the editor and saving it unchanged stores the same profile.
    const auto again = KorvaneProfileDraft::fromProfile(name, *profile).makeProfile(*profile);
    KORVANE_FUZZ_CHECK(again.has_value() && *again == *profile);
}

void routerForm(KorvaneFuzz::Fields& fields)
{
    KorvaneRouterSettingsDraft draft;
    draft.httpProxy = fields.text();
    draft.socks5Proxy = fields.text();
    draft.pacListen = fields.text();
    draft.profileHTTPProxyBase = fields.text();
    draft.profileSOCKS5ProxyBase = fields.text();
    draft.profileUDPPortBase = fields.text();
    draft.profileHostnameBase = fields.text();
    draft.tunnelListenBase = fields.text();

    const KorvaneRouterSettingsDraft before = draft;
    const auto router = draft.makeRouter();
    KORVANE_FUZZ_CHECK(draft == before);
    if (!router) {
        KORVANE_FUZZ_CHECK(!router.error().message.isEmpty());
        return;
    }
    // All three addresses must come out normalized, with no exception for an empty one.
    for (const QString& address : {router->httpProxy, router->socks5Proxy, router->pacListen})
        KORVANE_FUZZ_CHECK(KorvaneLoopback::normalizedAddress(address, QString()) == address);
    const auto reread = KorvaneFuzz::reread<KorvaneEditableRouterConfig>(router->toJson());
    KORVANE_FUZZ_CHECK(reread.has_value() && *reread == *router);
    // Opening the saved router settings and saving them unchanged stores the same section.
    const auto again = KorvaneRouterSettingsDraft::fromRouter(*router).makeRouter();
    KORVANE_FUZZ_CHECK(again.has_value() && *again == *router);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The form functions take this reader by reference and carry on from the line after the one
    // that picks the form.
    KorvaneFuzz::Fields fields(data, size);
    // The first line picks the form.
    switch (fields.choice(4)) {
    case 0: tunnelForm(fields); break;
    case 1: publicationForm(fields); break;
    case 2: profileForm(fields); break;
    case 3: routerForm(fields); break;
    }
    return 0;
}
