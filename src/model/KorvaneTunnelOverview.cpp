/*
 * Counts a tunnel list in one pass at construction; the summaries only format those stored counts,
 * so later changes to the list do not show.
 */
#include "KorvaneTunnelOverview.h"

KorvaneTunnelOverview::KorvaneTunnelOverview(const QList<KorvaneTunnel>& tunnels)
    : totalCount(tunnels.size())
{
    for (const KorvaneTunnel& tunnel : tunnels) {
        if (tunnel.disabled) {
            ++disabledCount;
            continue;
        }
        // A tunnel with both signs still counts once.
        if (tunnel.state == u"error" || !tunnel.lastError.isEmpty())
            ++attentionCount;
    }
    // Four tunnels with one disabled give 3, including those that need attention.
    enabledCount = totalCount - disabledCount;
}

QString KorvaneTunnelOverview::statusSummary() const
{
    return QStringLiteral("%1 enabled · %2 off").arg(enabledCount).arg(disabledCount);
}

std::optional<QString> KorvaneTunnelOverview::attentionSummary() const
{
    if (attentionCount < 1)
        return std::nullopt;
    return QStringLiteral("%1 %2 attention").arg(attentionCount).arg(attentionCount == 1 ? QStringLiteral("needs") : QStringLiteral("need"));
}
