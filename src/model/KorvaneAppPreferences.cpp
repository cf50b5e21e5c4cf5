/*
 * Holds the settings as in-memory copies of what the preference store contains, so reads come from
 * members and a change goes to the store before the member. Each stored setter passes the store's
 * answer through saved(), which owns the error text, and announces a value only when it differs
 * from the old one. Launch at login takes another path: the login item is asked, told and asked
 * again. The shortcut in effect is worked out on demand from the chosen id and the three custom
 * fields.
 */
#include "KorvaneAppPreferences.h"

#include "KorvaneAutostartLoginItem.h"
#include "KorvanePreferenceStore.h"

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A stored key code or modifier mask outside the unsigned 32-bit range reads as 0, which the
// rest of the application takes as "not set".
quint32 unsigned32(std::optional<qint64> value)
{
    // The range test comes before the cast because a bare cast would wrap: 4294967297 would turn
    // into key code 1, and -1 into 4294967295.
    if (!value || *value < 0 || *value > std::numeric_limits<quint32>::max())
        return 0;
    return quint32(*value);
}

} // namespace

KorvaneAppPreferences::KorvaneAppPreferences(std::shared_ptr<KorvanePreferenceStore> defaults,
                                             std::shared_ptr<KorvaneLoginItemControlling> loginItem, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_loginItem(std::move(loginItem))
{
    // A fallback used here stays in memory; the key is first written when its setter is called.
    m_startServiceOnLaunch = m_defaults->boolValue(startServiceOnLaunchKey).value_or(true);
    m_autoConfigurePAC = m_defaults->boolValue(autoConfigurePACKey).value_or(true);
    m_settingsShortcutID = m_defaults->stringValue(settingsShortcutKey).value_or(defaultShortcutID);
    m_customSettingsShortcutTitle = m_defaults->stringValue(customSettingsShortcutTitleKey).value_or(QString());
    m_customSettingsShortcutKeyCode = unsigned32(m_defaults->integerValue(customSettingsShortcutKeyCodeKey));
    m_customSettingsShortcutModifiers = unsigned32(m_defaults->integerValue(customSettingsShortcutModifiersKey));
    // Assigned directly, without a signal, since nothing can be connected to this object yet.
    m_launchAtLogin = m_loginItem->isEnabled();
}

KorvaneAppPreferences::~KorvaneAppPreferences() = default;

KorvaneAppPreferences& KorvaneAppPreferences::shared()
{
    // Built by the first call, which fixes the thread the object belongs to and must come after
    // QCoreApplication exists, because the login item asks it for the executable's path.
    static KorvaneAppPreferences instance(
        std::make_shared<KorvanePreferenceStore>(KorvanePreferenceStore::standardFilePath()),
        std::make_shared<KorvaneAutostartLoginItem>());
    return instance;
}

void KorvaneAppPreferences::setStartServiceOnLaunch(bool value)
{
    // The write is tried even when the value is unchanged, so setting the same value again can
    // clear an earlier save failure.
    if (!saved(m_defaults->setBool(startServiceOnLaunchKey, value), startServiceOnLaunchTitle))
        return;
    // The member already holds the new value when the signal goes out, so a slot that reads it
    // back sees the change, and one that sets the same value again causes no second signal.
    if (std::exchange(m_startServiceOnLaunch, value) != value)
        emit startServiceOnLaunchChanged(value);
}

void KorvaneAppPreferences::setAutoConfigurePAC(bool value)
{
    if (!saved(m_defaults->setBool(autoConfigurePACKey, value), autoConfigurePACTitle))
        return;
    if (std::exchange(m_autoConfigurePAC, value) != value)
        emit autoConfigurePACChanged(value);
}

void KorvaneAppPreferences::setSettingsShortcutID(const QString& value)
{
    if (!saved(m_defaults->setString(settingsShortcutKey, value), shortcutSettingTitle))
        return;
    if (std::exchange(m_settingsShortcutID, value) != value)
        emit settingsShortcutIDChanged(value);
}

void KorvaneAppPreferences::setCustomSettingsShortcutTitle(const QString& value)
{
    if (!saved(m_defaults->setString(customSettingsShortcutTitleKey, value), shortcutSettingTitle))
        return;
    if (std::exchange(m_customSettingsShortcutTitle, value) != value)
        emit customSettingsShortcutTitleChanged(value);
}

void KorvaneAppPreferences::setCustomSettingsShortcutKeyCode(quint32 value)
{
    // Zero is accepted and stored; while the custom shortcut is chosen it makes settingsShortcut()
    // return nothing.
    if (!saved(m_defaults->setInteger(customSettingsShortcutKeyCodeKey, value), shortcutSettingTitle))
        return;
    if (std::exchange(m_customSettingsShortcutKeyCode, value) != value)
        emit customSettingsShortcutKeyCodeChanged(value);
}

void KorvaneAppPreferences::setCustomSettingsShortcutModifiers(quint32 value)
{
    if (!saved(m_defaults->setInteger(customSettingsShortcutModifiersKey, value), shortcutSettingTitle))
        return;
    if (std::exchange(m_customSettingsShortcutModifiers, value) != value)
        emit customSettingsShortcutModifiersChanged(value);
}

bool KorvaneAppPreferences::saved(bool written, const QString& setting)
{
    // The comparison protects messages from elsewhere: if a failed launch-at-login change has
    // since replaced the save failure in lastError, a successful save leaves that newer message
    // standing.
    if (written) {
        // The line about an earlier setting that could not be saved goes once one is saved.
        if (!m_saveFailure.isEmpty() && m_lastError == m_saveFailure)
            setLastError(QString());
        m_saveFailure.clear();
        return true;
    }
    // Both arguments go in with one arg() call, so a "%1" inside the failure text is not taken for
    // a placeholder.
    m_saveFailure = u"The setting \u201C%1\u201D could not be saved: %2."_s.arg(setting, m_defaults->writeFailure());
    setLastError(m_saveFailure);
    return false;
}

void KorvaneAppPreferences::setLastError(const QString& value)
{
    if (std::exchange(m_lastError, value) != value)
        emit lastErrorChanged(value);
}

void KorvaneAppPreferences::setLaunchAtLoginFlag(bool value)
{
    if (std::exchange(m_launchAtLogin, value) != value)
        emit launchAtLoginChanged(value);
}

void KorvaneAppPreferences::setLaunchAtLogin(bool wanted)
{
    // Clearing first means that the same failure twice in a row is announced twice.
    setLastError(QString());
    // Asked afresh instead of using m_launchAtLogin, because the entry can be changed outside the
    // application. When it already matches the wish, result keeps its default, which counts as
    // success.
    const bool enabled = m_loginItem->isEnabled();
    std::expected<void, QString> result;
    if (wanted && !enabled)
        result = m_loginItem->registerItem();
    else if (!wanted && enabled)
        result = m_loginItem->unregisterItem();
    if (!result)
        setLastError(result.error());
    setLaunchAtLoginFlag(m_loginItem->isEnabled());
}

std::optional<KorvaneGlobalShortcut> KorvaneAppPreferences::settingsShortcut() const
{
    // Only the custom id uses the recorded fields; "off" has no branch here and goes through the
    // preset lookup like other ids.
    if (m_settingsShortcutID == customShortcutID) {
        if (m_customSettingsShortcutKeyCode == 0 || m_customSettingsShortcutModifiers == 0)
            return std::nullopt;
        return KorvaneGlobalShortcut{customShortcutID, m_customSettingsShortcutTitle, m_customSettingsShortcutKeyCode,
                                     m_customSettingsShortcutModifiers};
    }
    return KorvaneGlobalShortcut::shortcut(m_settingsShortcutID);
}

QString KorvaneAppPreferences::settingsShortcutTitle() const
{
    // Tested first because settingsShortcut() returns nothing both for "off" and for an incomplete
    // custom shortcut, and the two need different titles.
    if (m_settingsShortcutID == offShortcutID)
        return u"Off"_s;
    if (const auto shortcut = settingsShortcut())
        return shortcut->title;
    return u"Set Shortcut"_s;
}

#include "moc_KorvaneAppPreferences.cpp"
