#include "KorvaneEditMerge.h"

#include "KorvaneJson.h"

using namespace Qt::StringLiterals;

KorvaneJson korvaneMergeEdits(const KorvaneJson& loaded, const KorvaneJson& edited, const KorvaneJson& current)
{
    if (edited == loaded)
        return current;
    if (!loaded.is_object() || !edited.is_object() || !current.is_object())
        return edited;
    KorvaneJson merged = current;
    for (const auto& [key, value] : edited.items()) {
        const auto was = loaded.find(key);
        const auto now = current.find(key);
        if (was != loaded.end() && now != current.end())
            merged[key] = korvaneMergeEdits(*was, value, *now);
        else if (was == loaded.end() || value != *was)
            merged[key] = value; // added or changed by the user
        // else: left as it was by the user and taken out elsewhere
    }
    for (const auto& [key, value] : loaded.items()) {
        if (!edited.contains(key))
            merged.erase(key); // the user took it out
    }
    return merged;
}

namespace {

// The record with the user's fields laid onto `current`. A merged record that does not read back
// (it cannot happen with records this application wrote) leaves the user's record as it is.
template <typename Record>
Record mergedRecord(const Record& loaded, const Record& edited, const Record& current)
{
    const KorvaneDecoded<Record> merged =
        Record::fromJson(korvaneMergeEdits(loaded.toJson(), edited.toJson(), current.toJson()), u"edited record"_s);
    return merged ? *merged : edited;
}

} // namespace

KorvaneEditableRouterConfig korvaneMergeEdits(const KorvaneEditableRouterConfig& loaded,
                                              const KorvaneEditableRouterConfig& edited,
                                              const KorvaneEditableRouterConfig& current)
{
    return mergedRecord(loaded, edited, current);
}

KorvaneEditableProfile korvaneMergeEdits(const KorvaneEditableProfile& loaded, const KorvaneEditableProfile& edited,
                                         const KorvaneEditableProfile& current)
{
    return mergedRecord(loaded, edited, current);
}

KorvaneEditableTunnel korvaneMergeEdits(const KorvaneEditableTunnel& loaded, const KorvaneEditableTunnel& edited,
                                        const KorvaneEditableTunnel& current)
{
    KorvaneEditableTunnel merged = mergedRecord(loaded, edited, current);
    // The mode from one side and the SSH block from the other: the block goes with the mode.
    if (merged.mode != u"ssh"_s)
        merged.ssh.reset();
    else if (!merged.ssh)
        merged.ssh = edited.ssh ? edited.ssh : current.ssh;
    return merged;
}

KorvaneEditablePublication korvaneMergeEdits(const KorvaneEditablePublication& loaded,
                                             const KorvaneEditablePublication& edited,
                                             const KorvaneEditablePublication& current)
{
    return mergedRecord(loaded, edited, current);
}
