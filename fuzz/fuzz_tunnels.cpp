// The tunnel list every tunnel call answers with, and what the application builds from it: the
// popover counts, the error sentences, the editor form and the save request it sends back.

#include "KorvaneFuzz.h"
#include "KorvaneLoopback.h"
#include "KorvaneTunnel.h"
#include "KorvaneTunnelDraft.h"
#include "KorvaneTunnelErrorMessage.h"
#include "KorvaneTunnelOverview.h"

namespace {

// Writes the tunnel as JSON, reads it back and expects an equal value, so a field that toJson()
// drops or fromJson() reads differently shows up here. It is used both for tunnels built by a
// draft and for those read straight from the input.
void checkEditable(const KorvaneEditableTunnel& tunnel)
{
    const auto reread = KorvaneFuzz::reread<KorvaneEditableTunnel>(tunnel.toJson());
    KORVANE_FUZZ_CHECK(reread.has_value());
    KORVANE_FUZZ_CHECK(*reread == tunnel);
}

} // namespace

// One parsed JSON value goes through three readers in turn: the tunnel list, a single editable
// tunnel and an error body. None depends on the success of another.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<KorvaneJson> json = KorvaneFuzz::json(data, size);
    if (!json)
        return 0;

    if (const auto tunnels = KorvaneTunnel::listFromJson(*json)) {
        const KorvaneTunnelOverview overview(*tunnels);
        // Enabled and disabled must split the list without overlap or remainder.
        KORVANE_FUZZ_CHECK(overview.enabledCount + overview.disabledCount == overview.totalCount);
        // The attention count may not exceed the enabled count: with 2 enabled tunnels, a count of
        // 3 fails.
        KORVANE_FUZZ_CHECK(overview.attentionCount <= overview.enabledCount);
        (void)overview.statusSummary();
        (void)overview.attentionSummary();

        for (const KorvaneTunnel& tunnel : *tunnels) {
            const QString sentence = KorvaneTunnelErrorMessage::message(tunnel.lastError);
            KORVANE_FUZZ_CHECK(!sentence.contains(u'\n'));

            // Editing a tunnel the service listed, then saving it unchanged.
            const KorvaneTunnelDraft draft(tunnel);
            (void)draft.isReadyToSave();
            (void)draft.nameConflict(*tunnels);
            if (const auto editable = draft.makeTunnel()) {
                checkEditable(*editable);
                // An empty listener is accepted as it is. A filled one must equal its own normal
                // form, and one that cannot be normalised fails the comparison.
                KORVANE_FUZZ_CHECK(editable->listen.isEmpty()
                                   || KorvaneLoopback::normalizedAddress(editable->listen, QString()) == editable->listen);
                const KorvaneTunnelSaveRequest request{draft.nameKey(), draft.originalName, *editable};
                (void)KorvaneJsonText::serialize(request.toJson());
            } else {
                KORVANE_FUZZ_CHECK(!editable.error().message.isEmpty());
            }
        }
    }

    // This path skips the draft, so it can reach field values that makeTunnel() would not produce.
    // Only the round trip is checked here, not the form of the listener.
    if (const auto editable = KorvaneEditableTunnel::fromJson(*json))
        checkEditable(*editable);

    if (const auto error = KorvaneAPIError::fromJson(*json)) {
        const QString sentence = KorvaneTunnelErrorMessage::message(
            KorvaneAPIFailure::service(*error), KorvaneTunnelErrorMessage::serviceUnavailableOnSave);
        KORVANE_FUZZ_CHECK(!sentence.contains(u'\n'));
    }
    return 0;
}
