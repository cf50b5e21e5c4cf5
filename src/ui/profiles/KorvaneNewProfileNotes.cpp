/*
 * Compares a new profile's draft with the configured profiles and gives back the sentence to show,
 * or nothing when there is nothing to object to. The name and suffix notes first ask for the
 * profile that is in the way and put it into their text; the hostname and backend notes need no
 * document. canContinue() asks the same note functions the form can show, so a blocking note and
 * its text cannot disagree. Without a configuration document no conflict is found, and only the
 * remaining checks count.
 */
#include "KorvaneNewProfileNotes.h"

#include "KorvaneText.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace KorvaneNewProfileNotes {

namespace {

QSet<QString> newProfileSuffixKeys(const QStringList& suffixes)
{
    QSet<QString> keys;
    for (const QString& suffix : suffixes) {
        const QString key = suffixKey(suffix);
        // Entries that come down to nothing, such as "..", are left out; otherwise an empty key on
        // both sides would count as a shared suffix.
        if (!key.isEmpty())
            keys.insert(key);
    }
    return keys;
}

} // namespace

QString suffixKey(const QString& suffix)
{
    // " .Corp.Example." becomes ".corp.example." here, and the one leading dot counted below is
    // then cut, which gives "corp.example.".
    QString key = KorvaneText::trimmed(suffix.toLower());
    qsizetype dots = 0;
    while (dots < key.size() && key.at(dots) == u'.')
        ++dots;
    return key.mid(dots);
}

std::optional<QString> nameConflictOwner(const KorvaneProfileDraft& draft, const std::optional<KorvaneEditableConfig>& config)
{
    if (!config)
        return std::nullopt;
    const QString name = KorvaneText::trimmed(draft.name);
    if (name.isEmpty() || !config->profiles.contains(name))
        return std::nullopt;
    return name;
}

std::optional<QString> suffixConflictOwner(const KorvaneProfileDraft& draft,
                                           const std::optional<KorvaneEditableConfig>& config)
{
    if (!config)
        return std::nullopt;
    const QSet<QString> wanted = newProfileSuffixKeys(splitList(draft.suffixesText));
    // A draft without a usable suffix cannot collide, so the profiles are not searched.
    if (wanted.isEmpty())
        return std::nullopt;
    // The map iterates by name, so the smallest owning name wins.
    for (auto it = config->profiles.cbegin(); it != config->profiles.cend(); ++it) {
        if (!newProfileSuffixKeys(it->suffixes).intersects(wanted))
            continue;
        return it->displayName.isEmpty() ? it.key() : it->displayName;
    }
    return std::nullopt;
}

std::optional<QString> nameNote(const KorvaneProfileDraft& draft, const std::optional<KorvaneEditableConfig>& config)
{
    // The form of the name comes first: a malformed name gets this note even if a configured
    // profile has it too.
    if (!draft.isValidName())
        return u"Profile name must be lowercase letters, numbers, hyphen, or underscore, start with a letter or number, and be at most 63 characters."_s;
    if (const auto owner = nameConflictOwner(draft, config))
        return u"A profile named \u201C"_s + *owner + u"\u201D already exists."_s;
    return std::nullopt;
}

std::optional<QString> suffixNote(const KorvaneProfileDraft& draft, const std::optional<KorvaneEditableConfig>& config)
{
    if (const auto owner = suffixConflictOwner(draft, config))
        return u"This tailnet suffix is already used by \u201C"_s + KorvaneText::shownName(*owner) + u"\u201D."_s;
    return std::nullopt;
}

std::optional<QString> hostnameNote(const KorvaneProfileDraft& draft)
{
    if (KorvaneProfileDraft::isValidHostname(KorvaneText::trimmed(draft.hostname)))
        return std::nullopt;
    return u"Router hostname must be at most 63 letters, numbers, or hyphens, and cannot start or end with a hyphen."_s;
}

std::optional<QString> backendNote(const KorvaneProfileDraft& draft, const KorvaneEnvironment& environment)
{
    if (draft.backend == u"tailscaled"_s && !environment.tailscaledAvailable)
        return u"tailscaled isn't installed. Switch to tsnet, or install tailscaled."_s;
    return std::nullopt;
}

bool canContinue(const KorvaneProfileDraft& draft, const std::optional<KorvaneEditableConfig>& config,
                 const KorvaneEnvironment& environment)
{
    return draft.isReadyToSave() && !nameNote(draft, config) && !suffixNote(draft, config)
        && !backendNote(draft, environment);
}

} // namespace KorvaneNewProfileNotes
