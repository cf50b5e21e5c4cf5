#pragma once

#include "KorvaneEditableConfig.h"
#include "KorvaneEnvironment.h"
#include "KorvaneProfileDraft.h"

#include <QString>

#include <optional>

// The new-connection form's checks: the orange notes under its fields and whether "Continue"
// may be pressed. Everything is computed from the draft and what the store publishes right now
// (its configuration document and the service's environment); nothing is kept.
namespace KorvaneNewProfileNotes {

// The comparison key of one tailnet suffix: lower-cased, trimmed, leading dots removed
// (trailing dots stay).
QString suffixKey(const QString& suffix);

// The configured profile name the draft's trimmed name repeats exactly (case-sensitive); none
// without a document.
std::optional<QString> nameConflictOwner(const KorvaneProfileDraft& draft, const std::optional<KorvaneEditableConfig>& config);
// The configured profile that already owns one of the draft's suffixes, by display name (by its
// name when the display name is empty); none without a document. When several profiles do, the
// one with the smallest name is named, so the note does not change from one refresh to the next.
std::optional<QString> suffixConflictOwner(const KorvaneProfileDraft& draft,
                                           const std::optional<KorvaneEditableConfig>& config);

std::optional<QString> nameNote(const KorvaneProfileDraft& draft, const std::optional<KorvaneEditableConfig>& config);
std::optional<QString> suffixNote(const KorvaneProfileDraft& draft, const std::optional<KorvaneEditableConfig>& config);
std::optional<QString> hostnameNote(const KorvaneProfileDraft& draft);
std::optional<QString> backendNote(const KorvaneProfileDraft& draft, const KorvaneEnvironment& environment);

// The draft is ready to save and none of the name, suffix and backend notes shows.
bool canContinue(const KorvaneProfileDraft& draft, const std::optional<KorvaneEditableConfig>& config,
                 const KorvaneEnvironment& environment);

} // namespace KorvaneNewProfileNotes
