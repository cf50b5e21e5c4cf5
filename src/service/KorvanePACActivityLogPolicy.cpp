/*
 * Reduces each result or failure to a signature and compares it with the last one stored, to
 * decide whether anything is worth logging. States and failures share that one memory, so a
 * failure between two equal confirmations makes the second one appear again.
 */
#include "KorvanePACActivityLogPolicy.h"

using namespace Qt::StringLiterals;

namespace {

// The parts of a signature are joined by the unit separator character.
constexpr QChar unitSeparator(0x1F);

QStringList sorted(QStringList list)
{
    list.sort(Qt::CaseSensitive);
    return list;
}

} // namespace

QStringList KorvanePACActivityLogPolicy::messages(const KorvanePACApplyResult& result, Mode mode)
{
    // Enabled, disabled and verified services are merged and sorted, so neither the visiting order
    // nor the step from "enabled" to "verified" looks new: after enabling Wi-Fi, a run that only
    // verifies Wi-Fi stays silent.
    const QStringList services = sorted(result.enabled + result.disabled + result.verified);
    QStringList parts{mode == Mode::active ? u"active"_s : u"inactive"_s};
    parts.append(services);
    parts.append(sorted(result.skipped));
    const QString signature = parts.join(unitSeparator);

    QStringList lines;
    if (!result.enabled.isEmpty())
        lines.append(u"enabled Korvane PAC on "_s + result.enabled.join(u", "_s));
    if (!result.disabled.isEmpty())
        lines.append(u"disabled Korvane PAC on "_s + result.disabled.join(u", "_s));

    // A change is always logged, even when the state it leads to was logged before.
    if (!lines.isEmpty()) {
        lastStableSignature = signature;
        return lines + result.skipped;
    }
    if (lastStableSignature == signature)
        return {};

    lastStableSignature = signature;
    if (!result.verified.isEmpty()) {
        const QString joined = result.verified.join(u", "_s);
        lines.append(mode == Mode::active ? u"verified Korvane PAC on "_s + joined
                                          : u"verified Korvane PAC is disabled on "_s + joined);
    }
    return lines + result.skipped;
}

QStringList KorvanePACActivityLogPolicy::failure(const QString& operation, const KorvanePACFailure& error)
{
    return failure(operation, korvaneDescription(error));
}

QStringList KorvanePACActivityLogPolicy::failure(const QString& operation, const QString& errorDescription)
{
    const QString line = operation + u" failed: "_s + errorDescription;
    // The leading "error" keeps a failure apart from a state, whose signature starts with "active"
    // or "inactive".
    const QString signature = u"error"_s + unitSeparator + line;
    if (lastStableSignature == signature)
        return {};
    lastStableSignature = signature;
    return {line};
}
