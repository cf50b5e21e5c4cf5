#pragma once

#include "KorvaneEditableConfig.h"
#include "KorvaneJsonFwd.h"
#include "KorvanePublication.h"
#include "KorvaneTunnel.h"

#include <QList>

#include <algorithm>

// Lays what the user changed in an editor onto the record as it is stored now. `loaded` is the
// record the editor was loaded from, `edited` the record it makes now, `current` the record as
// the service holds it now. A field the user left as loaded takes its value from `current`, so a
// change made elsewhere meanwhile stays; a field the user changed keeps the user's value, also
// where it was changed elsewhere too; a field only `current` has stays as it is. Objects are
// merged member by member; any other value, a list included, is one field.
KorvaneJson korvaneMergeEdits(const KorvaneJson& loaded, const KorvaneJson& edited, const KorvaneJson& current);

KorvaneEditableRouterConfig korvaneMergeEdits(const KorvaneEditableRouterConfig& loaded,
                                              const KorvaneEditableRouterConfig& edited,
                                              const KorvaneEditableRouterConfig& current);
KorvaneEditableProfile korvaneMergeEdits(const KorvaneEditableProfile& loaded, const KorvaneEditableProfile& edited,
                                         const KorvaneEditableProfile& current);
// A tunnel keeps its SSH block exactly while its mode is "ssh", whichever side each came from.
KorvaneEditableTunnel korvaneMergeEdits(const KorvaneEditableTunnel& loaded, const KorvaneEditableTunnel& edited,
                                        const KorvaneEditableTunnel& current);
KorvaneEditablePublication korvaneMergeEdits(const KorvaneEditablePublication& loaded,
                                             const KorvaneEditablePublication& edited,
                                             const KorvaneEditablePublication& current);

// An editor that does not show whether an item is switched off saves it the way the service lists
// the item it was opened for: a start or stop made meanwhile is not undone by the save. A new item,
// or one no longer listed, keeps the draft's value.
template <typename Item, typename Draft>
void korvaneKeepListedSwitch(const QList<Item>& listed, Draft& draft)
{
    if (!draft.originalName)
        return;
    const auto item = std::find_if(listed.cbegin(), listed.cend(),
                                   [&draft](const Item& each) { return each.name == *draft.originalName; });
    if (item != listed.cend())
        draft.disabled = item->disabled;
}
