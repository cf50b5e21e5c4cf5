/*
 * Checks that the application's preferences start from defaults, keep changes in a settings file,
 * announce them, and cope with a file that cannot be written or holds nonsense. init() gives each
 * run a fresh temporary folder, a path where no file exists yet and a fake login item; make()
 * builds preferences over that path and fake. Calling make() again is how the tests prove that a
 * value came from the file and not from memory. The launch-at-login flag differs, as its state
 * comes from the login item. The last test uses the shared instance and a real autostart entry
 * instead of the fake.
 */
#include "KorvaneAppPreferences.h"
#include "KorvaneAutostartLoginItem.h"
#include "KorvaneGlobalShortcut.h"
#include "KorvaneLoginItemControlling.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneTestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// A login item whose status and failures the test sets, recording the calls made to it.
class FakeLoginItem final : public KorvaneLoginItemControlling {
public:
    // What isEnabled() reports. Tests also set it directly, to play a change that happened without
    // the preferences' doing.
    bool enabled = false;
    // Stays set after a failed call, so later calls fail as well until the test resets it.
    std::optional<QString> failure;  // the next register or unregister fails with this
    // When empty, a failed call leaves enabled as it was. It has no effect while failure is empty.
    std::optional<bool> afterFailure; // the status reported after a failed call
    // Holds "register" and "unregister" in the order of the calls. Queries through isEnabled() are
    // not recorded, so an empty list does not mean that the item was left unasked.
    QStringList calls;

    bool isEnabled() override { return enabled; }
    std::expected<void, QString> registerItem() override { return change(u"register"_s, true); }
    std::expected<void, QString> unregisterItem() override { return change(u"unregister"_s, false); }

private:
    // Both calls end here, each with the state it should lead to. The call is recorded before
    // failure is looked at, so a failed attempt shows up in calls too.
    std::expected<void, QString> change(const QString& call, bool state)
    {
        calls.append(call);
        if (failure) {
            if (afterFailure)
                enabled = *afterFailure;
            return std::unexpected(*failure);
        }
        enabled = state;
        return {};
    }
};

// Replaces the file's contents and returns true only if it opens and takes all the bytes. The file
// closes as the function returns, which flushes it, so preferences created afterwards read the
// full text.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. A new test with rows needs both names to match.
class TestKorvaneAppPreferences : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // a file or login item state left by another. A _data slot runs ahead of it and cannot rely on
    // the members it sets.
    void init();
    void presets();
    void modifierMapping();
    void emptyStoreGivesDefaults();
    void changesAreStoredAndAnnounced();
    void unsavedChangeIsNotTaken_data();
    void unsavedChangeIsNotTaken();
    void storedValuesOfTheWrongKind_data();
    void storedValuesOfTheWrongKind();
    void settingsShortcut_data();
    void settingsShortcut();
    void customValuesSurviveChoosingAPreset();
    void launchAtLogin();
    void sharedInstanceUsesTheStandardPlaces();

private:
    // Each call opens a new store on the same path, so a second instance knows of the first one's
    // changes only through the file. The login item is shared between them, and the test can go on
    // steering it after the call.
    std::unique_ptr<KorvaneAppPreferences> make() const
    {
        return std::make_unique<KorvaneAppPreferences>(std::make_shared<KorvanePreferenceStore>(m_path), m_loginItem);
    }

    // Owns the folder that m_path points into; destroying it deletes the folder, so it has to live
    // as long as the test uses the path.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::shared_ptr<FakeLoginItem> m_loginItem;
};

void TestKorvaneAppPreferences::init()
{
    // Assigning the new folder destroys the former one along with its settings file.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is set. The file is not created, which lets emptyStoreGivesDefaults() check
    // that reading the defaults does not create it either.
    m_path = m_dir->filePath(u"Korvane.conf"_s);
    m_loginItem = std::make_shared<FakeLoginItem>();
}

void TestKorvaneAppPreferences::presets()
{
    using S = KorvaneGlobalShortcut;
    // The comparison below covers the order as well as the four fields. The ids are what gets
    // stored, while the titles use Qt's key names: "option-command-t" is shown as "Ctrl+Alt+T".
    const QList<S> expected{
        {u"option-command-comma"_s, u"Ctrl+Alt+,"_s, 0x2C, 0x900},
        {u"option-command-t"_s, u"Ctrl+Alt+T"_s, 0x54, 0x900},
        {u"control-option-command-t"_s, u"Ctrl+Alt+Meta+T"_s, 0x54, 0x1900},
    };
    QCOMPARE(S::options(), expected);
    // Ties the plain numbers in the table to Qt's key codes: 0x2C is Key_Comma and 0x54 is Key_T.
    QCOMPARE(S::options().at(0).keyCode, quint32(Qt::Key_Comma));
    QCOMPARE(S::options().at(1).keyCode, quint32(Qt::Key_T));
    for (const S& preset : expected)
        QCOMPARE(S::shortcut(preset.id), std::optional(preset));
    // "off" and "custom" can be stored as ids but are not presets, so the lookup finds nothing;
    // settingsShortcut() has to treat them apart. The lookup also minds case, as the last line
    // shows.
    QCOMPARE(S::shortcut(u"off"_s), std::nullopt);
    QCOMPARE(S::shortcut(u"custom"_s), std::nullopt);
    QCOMPARE(S::shortcut(u"Option-Command-T"_s), std::nullopt);
}

void TestKorvaneAppPreferences::modifierMapping()
{
    using S = KorvaneGlobalShortcut;
    // 0x900 is 0x800 + 0x100, the bits for Ctrl and Alt together. 0x1900 adds 0x1000, which is
    // Meta, and 0x200 is Shift.
    QCOMPARE(S::qtModifiers(0x900), Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(S::qtModifiers(0x1900), Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    QCOMPARE(S::qtModifiers(0x200), Qt::KeyboardModifiers(Qt::ShiftModifier));
    QCOMPARE(S::qtModifiers(0x0FF), Qt::KeyboardModifiers()); // no modifier bits there
    QCOMPARE(S::carbonModifiersFor(Qt::ControlModifier | Qt::AltModifier), 0x900u);
    // Meta and Shift give 0x1000 + 0x200 = 0x1200. The keypad modifier has no bit in the mask and
    // is dropped rather than spoiling the result.
    QCOMPARE(S::carbonModifiersFor(Qt::MetaModifier | Qt::ShiftModifier | Qt::KeypadModifier), 0x1200u);
    // The round trip is exact for the four known bits, alone and together: 0x1B00 is 0x1000 +
    // 0x800 + 0x200 + 0x100. Other bits would be lost on the way, as 0x0FF shows above.
    for (quint32 bits : {0x100u, 0x200u, 0x800u, 0x1000u, 0x1B00u})
        QCOMPARE(S::carbonModifiersFor(S::qtModifiers(bits)), bits);
}

void TestKorvaneAppPreferences::emptyStoreGivesDefaults()
{
    const auto preferences = make();
    QCOMPARE(preferences->launchAtLogin(), false);
    QCOMPARE(preferences->startServiceOnLaunch(), true);
    QCOMPARE(preferences->autoConfigurePAC(), true);
    // With nothing stored the shortcut is the first preset, not "off", so the shortcut and its
    // title below come from the preset table.
    QCOMPARE(preferences->settingsShortcutID(), u"option-command-comma"_s);
    QCOMPARE(preferences->settingsShortcut(), KorvaneGlobalShortcut::shortcut(u"option-command-comma"_s));
    QCOMPARE(preferences->settingsShortcutTitle(), u"Ctrl+Alt+,"_s);
    QCOMPARE(preferences->customSettingsShortcutTitle(), QString());
    QCOMPARE(preferences->customSettingsShortcutKeyCode(), 0u);
    QCOMPARE(preferences->customSettingsShortcutModifiers(), 0u);
    QCOMPARE(preferences->lastError(), QString());
    QVERIFY(!QFileInfo::exists(m_path)); // creation writes nothing
    QVERIFY(m_loginItem->calls.isEmpty());

    // The same empty file now gives true, because the flag is taken from the login item and not
    // from a stored setting.
    m_loginItem->enabled = true;
    QCOMPARE(make()->launchAtLogin(), true);
}

void TestKorvaneAppPreferences::changesAreStoredAndAnnounced()
{
    auto preferences = make();
    // One spy for each stored property, so a setter that announces a neighbour's change as well
    // would push that count past 1.
    QSignalSpy startSpy(preferences.get(), &KorvaneAppPreferences::startServiceOnLaunchChanged);
    QSignalSpy pacSpy(preferences.get(), &KorvaneAppPreferences::autoConfigurePACChanged);
    QSignalSpy idSpy(preferences.get(), &KorvaneAppPreferences::settingsShortcutIDChanged);
    QSignalSpy titleSpy(preferences.get(), &KorvaneAppPreferences::customSettingsShortcutTitleChanged);
    QSignalSpy keySpy(preferences.get(), &KorvaneAppPreferences::customSettingsShortcutKeyCodeChanged);
    QSignalSpy modifierSpy(preferences.get(), &KorvaneAppPreferences::customSettingsShortcutModifiersChanged);

    preferences->setStartServiceOnLaunch(false);
    preferences->setAutoConfigurePAC(false);
    preferences->setCustomSettingsShortcutTitle(u"Ctrl+Shift+K"_s);
    preferences->setCustomSettingsShortcutKeyCode(quint32(Qt::Key_K));
    preferences->setCustomSettingsShortcutModifiers(0x300);
    preferences->setSettingsShortcutID(u"custom"_s);
    QCOMPARE(startSpy.count(), 1);
    // at(0).at(0) is the first argument of the first signal: the signal carries the new value, so
    // a listener need not read it back.
    QCOMPARE(startSpy.at(0).at(0).toBool(), false);
    QCOMPARE(pacSpy.count(), 1);
    QCOMPARE(idSpy.count(), 1);
    QCOMPARE(idSpy.at(0).at(0).toString(), u"custom"_s);
    QCOMPARE(titleSpy.count(), 1);
    QCOMPARE(keySpy.count(), 1);
    QCOMPARE(modifierSpy.count(), 1);

    // Writing the same value again announces nothing.
    preferences->setStartServiceOnLaunch(false);
    // The counts below stay at 1 from the first round. A second signal here would make listeners
    // repeat work for a change that did not happen.
    preferences->setSettingsShortcutID(u"custom"_s);
    QCOMPARE(startSpy.count(), 1);
    QCOMPARE(idSpy.count(), 1);

    // A new instance over the same store reads it all back; a stored false stays false.
    preferences = make();
    // The spies were tied to the former instance, which went with the assignment; they count
    // nothing from here on.
    QCOMPARE(preferences->startServiceOnLaunch(), false);
    QCOMPARE(preferences->autoConfigurePAC(), false);
    QCOMPARE(preferences->settingsShortcutID(), u"custom"_s);
    QCOMPARE(preferences->customSettingsShortcutTitle(), u"Ctrl+Shift+K"_s);
    QCOMPARE(preferences->customSettingsShortcutKeyCode(), quint32(Qt::Key_K));
    QCOMPARE(preferences->customSettingsShortcutModifiers(), 0x300u);
    // For the id "custom" the shortcut is put together from the three stored custom values, unlike
    // a preset, which comes whole from the table.
    QCOMPARE(preferences->settingsShortcut(),
             std::optional(KorvaneGlobalShortcut{u"custom"_s, u"Ctrl+Shift+K"_s, quint32(Qt::Key_K), 0x300}));
    QCOMPARE(preferences->settingsShortcutTitle(), u"Ctrl+Shift+K"_s);

    // A default written explicitly is stored as well.
    preferences->setStartServiceOnLaunch(true);
    // Asks a separate store directly, because the preferences would answer true for an absent key
    // as well. An absent key would give an empty optional here.
    QCOMPARE(KorvanePreferenceStore(m_path).boolValue(KorvaneAppPreferences::startServiceOnLaunchKey), std::optional(true));

    // The largest key code and mask survive.
    preferences->setCustomSettingsShortcutKeyCode(0xFFFFFFFFu);
    // This value needs all 32 bits unsigned. Passed through a signed int it would turn into -1,
    // and a stored -1 is read as 0.
    QCOMPARE(make()->customSettingsShortcutKeyCode(), 0xFFFFFFFFu);
}

// A change the file does not take is not kept: the value stays the stored one, nothing but the
// error line is announced, and the line says which setting could not be saved and why. Once the
// file takes changes again, the next change is kept and the line goes.
void TestKorvaneAppPreferences::unsavedChangeIsNotTaken_data()
{
    // Each row names a property, a value other than its default, and the setting's name as the
    // error line should show it. The four shortcut properties share one name, since the user sees
    // them as a single setting.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("setting");
    QTest::newRow("start service") << QByteArray("startServiceOnLaunch") << QVariant(false)
                                   << u"Start Korvane service on app launch"_s;
    QTest::newRow("automatic PAC") << QByteArray("autoConfigurePAC") << QVariant(false)
                                   << u"Configure system PAC automatically"_s;
    QTest::newRow("shortcut preset") << QByteArray("settingsShortcutID") << QVariant(u"off"_s)
                                     << u"Open settings shortcut"_s;
    QTest::newRow("custom shortcut title") << QByteArray("customSettingsShortcutTitle") << QVariant(u"Ctrl+K"_s)
                                           << u"Open settings shortcut"_s;
    QTest::newRow("custom shortcut key") << QByteArray("customSettingsShortcutKeyCode")
                                         << QVariant::fromValue(quint32(Qt::Key_K)) << u"Open settings shortcut"_s;
    QTest::newRow("custom shortcut modifiers") << QByteArray("customSettingsShortcutModifiers")
                                               << QVariant::fromValue(quint32(0x100)) << u"Open settings shortcut"_s;
}

void TestKorvaneAppPreferences::unsavedChangeIsNotTaken()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QString, setting);
    const auto preferences = make();
    const QMetaObject* meta = preferences->metaObject();
    // Looking the property up by name lets one test body serve all rows. A misspelt name gives
    // index -1 and an invalid property, which the next check catches.
    const QMetaProperty changing = meta->property(meta->indexOfProperty(property.constData()));
    QVERIFY(changing.isValid());
    const QVariant before = preferences->property(property.constData());
    // A row whose value equals the default would prove nothing, since setting the same value again
    // is not a change.
    QVERIFY(before != value);
    // The spy listens to the property's own notify signal, so each row watches the signal that
    // belongs to it.
    QSignalSpy changed(preferences.get(), changing.notifySignal());
    QSignalSpy errors(preferences.get(), &KorvaneAppPreferences::lastErrorChanged);

    // A folder in the file's place makes every write fail, for root as well.
    QVERIFY(QDir().mkdir(m_path));
    // setProperty() returns true because the property exists and accepts the type. It says nothing
    // about saving; that shows in the old value, the silent change signal and the error line
    // below.
    QVERIFY(preferences->setProperty(property.constData(), value));
    QCOMPARE(preferences->property(property.constData()), before);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(preferences->lastError(),
             u"The setting \u201C%1\u201D could not be saved: %2 is a folder, not a file."_s.arg(setting, m_path));

    QVERIFY(QDir().rmdir(m_path));
    // The same instance gets the same value again. Had the failed attempt kept it in memory, this
    // would count as no change and changed would stay at 0.
    QVERIFY(preferences->setProperty(property.constData(), value));
    QCOMPARE(preferences->property(property.constData()), value);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(preferences->lastError(), QString());
    QCOMPARE(make()->property(property.constData()), value);
}

void TestKorvaneAppPreferences::storedValuesOfTheWrongKind_data()
{
    // Each row is a piece of a settings file and the values the preferences should show for it. A
    // value of the wrong kind gives the default for that setting alone, without an error.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("startService");
    QTest::addColumn<QString>("shortcutID");
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");

    const QString defaultID = u"option-command-comma"_s;
    // The control row: all four values are taken. 84 is 0x54, the key T, and 6400 is 0x1900, the
    // mask of the third preset.
    QTest::newRow("well-formed") << QByteArray("korvane.startServiceOnLaunch=false\nkorvane.settingsShortcut=off\n"
                                               "korvane.customSettingsShortcutKeyCode=84\nkorvane.customSettingsShortcutModifiers=6400\n")
                                 << false << u"off"_s << 84u << 6400u;
    // Only true and false count as flags. Read loosely, 0 would mean false and switch the service
    // start off; instead the default, true, holds.
    QTest::newRow("flag that is not a boolean") << QByteArray("korvane.startServiceOnLaunch=0\n") << true << defaultID << 0u << 0u;
    // The comma turns the value into a list, and its first entry is not taken in place of the
    // whole.
    QTest::newRow("flag that is a list") << QByteArray("korvane.startServiceOnLaunch=false, true\n") << true << defaultID << 0u << 0u;
    QTest::newRow("shortcut id that is a list") << QByteArray("korvane.settingsShortcut=a, b\n") << true << defaultID << 0u << 0u;
    // An empty id is still a text, so it is kept and does not become the default preset.
    // settingsShortcut() gives no shortcut for it.
    QTest::newRow("empty shortcut id") << QByteArray("korvane.settingsShortcut=\n") << true << QString() << 0u << 0u;
    QTest::newRow("negative numbers") << QByteArray("korvane.customSettingsShortcutKeyCode=-1\nkorvane.customSettingsShortcutModifiers=-2304\n")
                                      << true << defaultID << 0u << 0u;
    // 4294967296 is 2^32, one more than fits, and becomes 0 instead of wrapping or being cut.
    // 4294967295 is the largest that fits and is kept.
    QTest::newRow("numbers above 32 bits") << QByteArray("korvane.customSettingsShortcutKeyCode=4294967296\n"
                                                         "korvane.customSettingsShortcutModifiers=4294967295\n")
                                           << true << defaultID << 0u << 4294967295u;
    QTest::newRow("numbers that are not numbers") << QByteArray("korvane.customSettingsShortcutKeyCode=comma\n"
                                                                "korvane.customSettingsShortcutModifiers=true\n")
                                                  << true << defaultID << 0u << 0u;
}

void TestKorvaneAppPreferences::storedValuesOfTheWrongKind()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, startService);
    QFETCH(QString, shortcutID);
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    // The rows hold bare keys, so the section line is put in front. The file is in place before
    // make(), as it would be when the application starts.
    QVERIFY(writeFile(m_path, "[General]\n" + file));
    const auto preferences = make();
    QCOMPARE(preferences->startServiceOnLaunch(), startService);
    // No row mentions this setting, so it must keep its default whatever stands beside it in the
    // file.
    QCOMPARE(preferences->autoConfigurePAC(), true);
    QCOMPARE(preferences->settingsShortcutID(), shortcutID);
    QCOMPARE(preferences->customSettingsShortcutKeyCode(), keyCode);
    QCOMPARE(preferences->customSettingsShortcutModifiers(), modifiers);
}

void TestKorvaneAppPreferences::settingsShortcut_data()
{
    // An empty expectedID means that no shortcut results. The title is checked in that case too,
    // because it tells "Off" from "Set Shortcut".
    QTest::addColumn<QString>("id");
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("expectedID");
    QTest::addColumn<QString>("expectedTitle");

    const quint32 k = quint32(Qt::Key_K);
    QTest::newRow("custom") << u"custom"_s << k << 0x1000u << u"custom"_s << u"Meta+K"_s;
    // A custom shortcut needs both a key and a modifier. With either at 0 there is no shortcut,
    // and the title asks for one instead of showing the stored "Meta+K".
    QTest::newRow("custom without key") << u"custom"_s << 0u << 0x900u << QString() << u"Set Shortcut"_s;
    QTest::newRow("custom without modifiers") << u"custom"_s << k << 0u << QString() << u"Set Shortcut"_s;
    QTest::newRow("off") << u"off"_s << k << 0x900u << QString() << u"Off"_s;
    QTest::newRow("unknown") << u"shift-f1"_s << k << 0x900u << QString() << u"Set Shortcut"_s;
    QTest::newRow("empty") << QString() << 0u << 0u << QString() << u"Set Shortcut"_s;
    QTest::newRow("preset ignores the custom values") << u"option-command-t"_s << k << 0x900u << u"option-command-t"_s << u"Ctrl+Alt+T"_s;
    QTest::newRow("third preset") << u"control-option-command-t"_s << 0u << 0u << u"control-option-command-t"_s << u"Ctrl+Alt+Meta+T"_s;
}

void TestKorvaneAppPreferences::settingsShortcut()
{
    QFETCH(QString, id);
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, expectedID);
    QFETCH(QString, expectedTitle);
    const auto preferences = make();
    // Set for all rows, so "Set Shortcut" cannot come about merely because the custom title is
    // empty.
    preferences->setCustomSettingsShortcutTitle(u"Meta+K"_s);
    preferences->setCustomSettingsShortcutKeyCode(keyCode);
    preferences->setCustomSettingsShortcutModifiers(modifiers);
    preferences->setSettingsShortcutID(id);
    const auto shortcut = preferences->settingsShortcut();
    QCOMPARE(shortcut.has_value(), !expectedID.isEmpty());
    if (shortcut)
        QCOMPARE(shortcut->id, expectedID);
    QCOMPARE(preferences->settingsShortcutTitle(), expectedTitle);
}

void TestKorvaneAppPreferences::customValuesSurviveChoosingAPreset()
{
    auto preferences = make();
    preferences->setCustomSettingsShortcutTitle(u"Ctrl+J"_s);
    preferences->setCustomSettingsShortcutKeyCode(quint32(Qt::Key_J));
    preferences->setCustomSettingsShortcutModifiers(0x100);
    preferences->setSettingsShortcutID(u"custom"_s);
    preferences->setSettingsShortcutID(u"off"_s);
    preferences->setSettingsShortcutID(u"option-command-t"_s);
    // The custom values now have to come from the file: choosing "off" and a preset must not have
    // erased them there.
    preferences = make();
    QCOMPARE(preferences->settingsShortcutTitle(), u"Ctrl+Alt+T"_s);
    // Going back to "custom" needs nothing but the id; the title set at the start appears again.
    preferences->setSettingsShortcutID(u"custom"_s);
    QCOMPARE(preferences->settingsShortcutTitle(), u"Ctrl+J"_s);
}

void TestKorvaneAppPreferences::launchAtLogin()
{
    const auto preferences = make();
    QSignalSpy flagSpy(preferences.get(), &KorvaneAppPreferences::launchAtLoginChanged);
    QSignalSpy errorSpy(preferences.get(), &KorvaneAppPreferences::lastErrorChanged);

    preferences->setLaunchAtLogin(true);
    QCOMPARE(m_loginItem->calls, QStringList{u"register"_s});
    QVERIFY(preferences->launchAtLogin());
    QCOMPARE(flagSpy.count(), 1);

    // Already on: nothing is called and no error appears.
    preferences->setLaunchAtLogin(true);
    QCOMPARE(m_loginItem->calls.size(), 1);
    QCOMPARE(preferences->lastError(), QString());
    QCOMPARE(errorSpy.count(), 0);

    // A failed unregister leaves its description and the state the login item then reports.
    m_loginItem->failure = u"Permission denied."_s;
    // afterFailure is still empty, so the fake stays enabled after the refusal and the flag has to
    // remain true.
    preferences->setLaunchAtLogin(false);
    QCOMPARE(m_loginItem->calls.last(), u"unregister"_s);
    QCOMPARE(preferences->lastError(), u"Permission denied."_s);
    QVERIFY(preferences->launchAtLogin());

    // The next attempt starts with a clean error; the flag follows the real state even when
    // that differs from both the wish and the former state.
    m_loginItem->failure = u"The folder is read-only."_s;
    m_loginItem->enabled = false;
    m_loginItem->afterFailure = true;
    // The flag is still true from before while the item now reports off. The new error text can
    // only come from a register call, so the setter must not skip the call because of its
    // remembered flag.
    preferences->setLaunchAtLogin(true);
    QCOMPARE(preferences->lastError(), u"The folder is read-only."_s);
    QVERIFY(preferences->launchAtLogin());
    // The last but one signal. The former error was still standing, so this attempt sends two: an
    // empty text, then the new error.
    QCOMPARE(errorSpy.at(errorSpy.count() - 2).at(0).toString(), QString()); // cleared first

    m_loginItem->failure.reset();
    m_loginItem->enabled = true;
    preferences->setLaunchAtLogin(false);
    QCOMPARE(preferences->lastError(), QString());
    QVERIFY(!preferences->launchAtLogin());

    // Copying the flag only announces it.
    const qsizetype calls = m_loginItem->calls.size();
    // The item is off after the unregister above, so flag and item now disagree on purpose: this
    // setter moves the flag alone and must not register anything.
    preferences->setLaunchAtLoginFlag(true);
    QVERIFY(preferences->launchAtLogin());
    QCOMPARE(m_loginItem->calls.size(), calls);
}

void TestKorvaneAppPreferences::sharedInstanceUsesTheStandardPlaces()
{
    // Does not use m_path or the fake. The instance outlives this function, so what is changed
    // here stays changed in it.
    KorvaneAppPreferences& shared = KorvaneAppPreferences::shared();
    QCOMPARE(&shared, &KorvaneAppPreferences::shared());
    QVERIFY(!shared.launchAtLogin());

    shared.setAutoConfigurePAC(false);
    const QString config = KorvaneTestHome::current()->configHome();
    // Reads through a separate store at the expected path, which proves both where the shared
    // instance writes and under which key.
    QCOMPARE(KorvanePreferenceStore(config + u"/Korvane/Korvane.conf"_s).boolValue(u"korvane.autoConfigurePAC"_s), std::optional(false));

    shared.setLaunchAtLogin(true);
    QCOMPARE(shared.lastError(), QString());
    QVERIFY(shared.launchAtLogin());
    QFile entry(config + u"/autostart/korvane.desktop"_s);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The newline closes the match, so the Exec value has to end where execValue() ends, with
    // nothing after it.
    QVERIFY(entry.readAll().contains("Exec=" + KorvaneAutostartLoginItem::execValue(QCoreApplication::applicationFilePath()).toUtf8() + '\n'));
    entry.close();
    shared.setLaunchAtLogin(false);
    QVERIFY(!shared.launchAtLogin());
    // exists() asks the file system again, so this shows that switching off removes the entry
    // rather than emptying it.
    QVERIFY(!entry.exists());
}

// The .moc include that follows is needed because a Q_OBJECT class is declared in a .cpp file;
// without it the class has no meta-object code and does not link.
KORVANE_TEST_MAIN(TestKorvaneAppPreferences)
#include "tst_KorvaneAppPreferences.moc"
