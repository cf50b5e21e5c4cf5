/*
 * Counts the publications in a single pass in the constructor; the summary methods only format
 * those stored counts. Each publication lands in at most one of blocked, disabled and attention,
 * tested in that order, while the unreachable count is kept independently of them.
 */
#include "KorvanePublicationOverview.h"

#include "KorvaneText.h"

KorvanePublicationOverview::KorvanePublicationOverview(const QList<KorvanePublication>& publications)
    : totalCount(publications.size())
{
    for (const KorvanePublication& publication : publications) {
        if (publication.isUnreachable())
            ++unreachableCount;
        // Blocked wins over disabled: a publication that is both is counted here only, so the
        // subtraction after the loop does not take it off twice.
        if (publication.state == u"blocked") {
            ++blockedCount;
            continue;
        }
        if (publication.disabled) {
            ++disabledCount;
            continue;
        }
        // A last error of white space alone does not count.
        if (publication.state == u"error" || !KorvaneText::trimmed(publication.lastError).isEmpty())
            ++attentionCount;
    }
    // Attention is not subtracted, because those publications are still enabled: 5 in total with 1
    // blocked and 1 disabled gives 3, even if one of the 3 has an error.
    enabledCount = totalCount - blockedCount - disabledCount;
}

QString KorvanePublicationOverview::statusSummary() const
{
    return QStringLiteral("%1 enabled · %2 off").arg(enabledCount).arg(disabledCount);
}

std::optional<QString> KorvanePublicationOverview::attentionSummary() const
{
    if (attentionCount < 1)
        return std::nullopt;
    return QStringLiteral("%1 %2 attention")
        .arg(attentionCount)
        .arg(attentionCount == 1 ? QStringLiteral("needs") : QStringLiteral("need"));
}

std::optional<QString> KorvanePublicationOverview::blockedSummary() const
{
    if (blockedCount < 1)
        return std::nullopt;
    return QStringLiteral("%1 blocked — Funnel isn't available in this version").arg(blockedCount);
}

std::optional<QString> KorvanePublicationOverview::unreachableSummary() const
{
    if (unreachableCount < 1)
        return std::nullopt;
    return QStringLiteral("%1 unreachable — the tailnet policy admits no device").arg(unreachableCount);
}
