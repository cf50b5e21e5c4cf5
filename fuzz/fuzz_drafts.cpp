// The editor forms: whatever the user types into a tunnel or publication form, the draft answers
// with a record or one sentence, and a record it makes is one the service can be sent.
// Each line of the input is one form field.

#include "KorvaneFuzz.h"
#include "KorvaneLoopback.h"
#include "KorvaneProfileDraft.h"
#include "KorvanePublicationDraft.h"
#include "KorvaneTunnelDraft.h"

namespace {

void tunnelForm(KorvaneFuzz::Fields& fields)
{
    KorvaneTunnelDraft draft;
    if (fields.flag())
        draft.originalName = fields.text();
    draft.name = fields.text();
    draft.displayName = fields.text();
    draft.profile = fields.text();
    draft.target = fields.text();
    draft.useSSH = fields.flag();
    draft.bastion = fields.text();
    draft.sshUser = fields.text();
    draft.sshAuth = korvaneTunnelSSHAuthCases().at(fields.choice(3));
    draft.identityFile = fields.text();
    draft.password = fields.text();
    draft.hasStoredPassword = fields.flag();
    draft.listen = fields.text();
    draft.disabled = fields.flag();

    const KorvaneTunnelDraft before = draft;
    (void)draft.isValidName();
    (void)draft.isValidTarget();
    (void)draft.needsPassword();
    const bool ready = draft.isReadyToSave();
    const auto tunnel = draft.makeTunnel();
    KORVANE_FUZZ_CHECK(draft == before); // checking never changes the form
    KORVANE_FUZZ_CHECK(draft.makeTunnel() == tunnel);
    if (!tunnel) {
        KORVANE_FUZZ_CHECK(!tunnel.error().message.isEmpty());
        return;
    }
    // The only check left to the save itself is the local endpoint.
    KORVANE_FUZZ_CHECK(ready);
    KORVANE_FUZZ_CHECK(KorvaneProfileDraft::isValidProfileName(draft.nameKey()));
    KORVANE_FUZZ_CHECK(tunnel->ssh.has_value() == draft.useSSH);
    KORVANE_FUZZ_CHECK(tunnel->listen.isEmpty()
                       || KorvaneLoopback::normalizedAddress(tunnel->listen, QString()) == tunnel->listen);
    const auto reread = KorvaneFuzz::reread<KorvaneEditableTunnel>(tunnel->toJson());
    KORVANE_FUZZ_CHECK(reread.has_value() && *reread == *tunnel);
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
    KORVANE_FUZZ_CHECK(ready == publication.has_value());
    if (!publication) {
        KORVANE_FUZZ_CHECK(!publication.error().message.isEmpty());
        return;
    }
    KORVANE_FUZZ_CHECK(KorvaneProfileDraft::isValidProfileName(draft.nameKey()));
    KORVANE_FUZZ_CHECK(publication->port >= 1 && publication->port <= 65535);
    KORVANE_FUZZ_CHECK(KorvaneLoopback::normalizedAddress(publication->target, QString()) == publication->target);
    const KorvanePublicationSaveRequest request{draft.nameKey(), draft.originalName, *publication};
    (void)KorvaneJsonText::serialize(request.toJson());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvaneFuzz::Fields fields(data, size);
    // The first line picks the form.
    switch (fields.choice(2)) {
    case 0: tunnelForm(fields); break;
    case 1: publicationForm(fields); break;
    }
    return 0;
}
