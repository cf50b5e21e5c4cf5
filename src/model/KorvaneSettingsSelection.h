/*
 * Represents a settings page as a small value that can be compared and hashed. The constructor is
 * private, so a selection is made through the static functions, and only profile() passes a name;
 * this is what keeps the name empty for the other kinds.
 */
#pragma once

#include <QHashFunctions>
#include <QString>

// The page the settings window shows. A `profile` selection names one profile; every other kind
// carries no name.
class KorvaneSettingsSelection {
public:
    enum class Kind { profiles, profile, tunnels, publications, diagnostics, logs, settings, feedback, about };

    static KorvaneSettingsSelection profiles() { return KorvaneSettingsSelection(Kind::profiles); }
    // The name is taken as given, with no check that it is non-empty or that such a profile
    // exists.
    static KorvaneSettingsSelection profile(const QString& name) { return KorvaneSettingsSelection(Kind::profile, name); }
    static KorvaneSettingsSelection tunnels() { return KorvaneSettingsSelection(Kind::tunnels); }
    static KorvaneSettingsSelection publications() { return KorvaneSettingsSelection(Kind::publications); }
    static KorvaneSettingsSelection diagnostics() { return KorvaneSettingsSelection(Kind::diagnostics); }
    static KorvaneSettingsSelection logs() { return KorvaneSettingsSelection(Kind::logs); }
    static KorvaneSettingsSelection settings() { return KorvaneSettingsSelection(Kind::settings); }
    static KorvaneSettingsSelection feedback() { return KorvaneSettingsSelection(Kind::feedback); }
    static KorvaneSettingsSelection about() { return KorvaneSettingsSelection(Kind::about); }

    Kind kind() const { return m_kind; }
    // The selected profile's internal name; empty for every other kind.
    const QString& profileName() const { return m_profileName; }

    // Compares kind and name, so the pages of two different profiles are different selections,
    // while two tunnels() values are equal.
    bool operator==(const KorvaneSettingsSelection&) const = default;

private:
    explicit KorvaneSettingsSelection(Kind kind, const QString& profileName = {})
        : m_kind(kind), m_profileName(profileName) { }

    Kind m_kind;
    QString m_profileName;
};

// Must cover no more than operator== compares, since QHash and QSet need equal selections to have
// equal hashes. The kind is hashed as its integer value.
inline size_t qHash(const KorvaneSettingsSelection& selection, size_t seed = 0)
{
    return qHashMulti(seed, static_cast<int>(selection.kind()), selection.profileName());
}
