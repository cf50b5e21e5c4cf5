// The publication list every publication call answers with, and what the application builds
// from it: badges, counts, reachability texts, the policy page link, the editor form and the
// save request it sends back.

#include "KorvaneFuzz.h"
#include "KorvaneLoopback.h"
#include "KorvanePublication.h"
#include "KorvanePublicationDraft.h"
#include "KorvanePublicationErrorMessage.h"
#include "KorvanePublicationOverview.h"

// The input is parsed once, and the same JSON value is then offered to two independent readers,
// first as a publication list and then as an error body. Text that is not JSON ends the run early.
// Results cast to void are not compared with anything; those calls are only made to see that they
// return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<KorvaneJson> json = KorvaneFuzz::json(data, size);
    if (!json)
        return 0;

    if (const auto publications = KorvanePublication::listFromJson(*json)) {
        const KorvanePublicationOverview overview(*publications);
        // The three counts must add up to the total, so a publication that is counted twice or
        // left out of all three breaks the sum. A blocked one therefore may not also count as
        // enabled or disabled.
        KORVANE_FUZZ_CHECK(overview.enabledCount + overview.disabledCount + overview.blockedCount
                           == overview.totalCount);
        (void)overview.statusSummary();
        (void)overview.attentionSummary();
        (void)overview.blockedSummary();
        (void)overview.unreachableSummary();

        // One profile is made here and rewritten for each publication, which saves building a list
        // on every turn of the loop.
        QList<KorvaneProfile> profiles(1);
        for (const KorvanePublication& publication : *publications) {
            (void)publication.stateBadge();
            (void)publication.visibleLastError();
            (void)publication.isUnreachable();
            (void)publication.addressPlaceholder();
            (void)publication.reachability.summary();
            (void)publication.reachability.help();
            if (const auto& hint = publication.reachability.hint) {
                (void)hint->hasSnippets();
                // Only an https page with a host may ever be offered for opening.
                if (const std::optional<QUrl> url = hint->policyURL()) {
                    KORVANE_FUZZ_CHECK(url->scheme().compare(u"https", Qt::CaseInsensitive) == 0);
                    KORVANE_FUZZ_CHECK(!url->host().isEmpty());
                }
            }
            // The sentence must stay on one line, even when the error text from the input holds
            // line feeds.
            const QString sentence = KorvanePublicationErrorMessage::message(publication.lastError);
            KORVANE_FUZZ_CHECK(!sentence.contains(u'\n'));

            // Editing a publication the service listed, then saving it unchanged.
            const KorvanePublicationDraft draft(publication);
            (void)draft.isReadyToSave();
            (void)draft.nameConflict(*publications);
            (void)draft.portConflict(*publications);
            // The profile takes the publication's own profile name and reach, so profileProblem()
            // is asked about a list that does contain the wanted name.
            profiles.front().name = publication.profile;
            profiles.front().backend = publication.reach;
            (void)draft.profileProblem(profiles);
            if (const auto editable = draft.makePublication()) {
                // Port 0 is refused here, so a saved publication has a port from 1 to 65535.
                KORVANE_FUZZ_CHECK(editable->port >= 1 && editable->port <= 65535);
                // The target must already be in normal form: normalising it again has to give the
                // same text. A target that normalizedAddress() refuses fails too, since a result
                // without a value never equals a string.
                KORVANE_FUZZ_CHECK(KorvaneLoopback::normalizedAddress(editable->target, QString()) == editable->target);
                const KorvanePublicationSaveRequest request{draft.nameKey(), draft.originalName, *editable};
                (void)KorvaneJsonText::serialize(request.toJson());
            } else {
                // When the draft cannot be turned into a publication, the refusal must carry a
                // text that can be shown.
                KORVANE_FUZZ_CHECK(!editable.error().message.isEmpty());
            }
        }
    }

    // This runs whether or not the list was read, because it starts again from the same JSON
    // value.
    if (const auto error = KorvaneAPIError::fromJson(*json)) {
        const QString sentence = KorvanePublicationErrorMessage::message(
            KorvaneAPIFailure::service(*error), KorvanePublicationErrorMessage::serviceUnavailableOnSave);
        KORVANE_FUZZ_CHECK(!sentence.contains(u'\n'));
    }
    return 0;
}
