/*
 * Sends synthetic key events to the shortcut recorder and its preference row, then checks what the
 * preferences store, whether the hot key controller is suspended and whether the focused text
 * field received the keys. Fresh preferences, a controller and an active window are built before
 * each test run, and the recorder or row under test borrows them. The usual path is to start
 * recording, send a key to the window's field, and compare the recorder's state and message with
 * the stored shortcut. The tests expect Qt's offscreen platform, where no hot key can be
 * registered, so suspension is read from the controller's own state and not from a real key grab.
 */
#include "KorvaneAppPreferences.h"
#include "KorvaneGlobalHotKeyController.h"
#include "KorvaneGlobalShortcut.h"
#include "KorvaneLook.h"
#include "KorvaneLoginItemControlling.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneShortcutPreferenceRow.h"
#include "KorvaneShortcutRecorder.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Satisfies the login item argument of the preferences without changing anything: registering and
// unregistering both report success, since an empty std::expected<void, QString> holds a value and
// no error, yet isEnabled stays false afterwards.
class NoLoginItem final : public KorvaneLoginItemControlling {
public:
    bool isEnabled() override { return false; }
    std::expected<void, QString> registerItem() override { return {}; }
    std::expected<void, QString> unregisterItem() override { return {}; }
};

// The stored mask for Ctrl+Alt. The names are crossed against the keys: commandModifier stands for
// Ctrl and optionModifier for Alt, while controlModifier stands for Meta, as the re-recording test
// shows.
constexpr quint32 ctrlAlt = KorvaneGlobalShortcut::commandModifier | KorvaneGlobalShortcut::optionModifier;

// Whether the label's text is painted in the orange of its appearance: some pixel of the
// rendered label has the orange's hue at a clear saturation (a grey text has none).
bool paintsOrange(QLabel* label)
{
    // The expected colour comes from the label's own palette, so the check holds for a light and a
    // dark appearance alike.
    const QColor orange = KorvaneLook::colors(label->palette()).orange;
    // The loops below use the image's size and not the label's, because a grab has more pixels
    // than the widget has units when the device pixel ratio is above one.
    const QImage image = label->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Saturation runs from 0 to 255 and hue in degrees. The saturation test drops greys,
            // for which Qt reports a hue of -1, and the tolerance of 10 degrees allows for text
            // edges blended with the background.
            if (pixel.hsvSaturation() > 120 && qAbs(pixel.hsvHue() - orange.hsvHue()) <= 10)
                return true;
        }
    return false;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot it is named after, and that test then runs once per row.
class TestKorvaneShortcutRecorder : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup by name around each test and each data row, so no row sees a
    // shortcut stored by an earlier one.
    void init();
    void cleanup();

    void describesCombinations_data();
    void describesCombinations();
    void presetTitlesAreWhatRecordingGives();
    void startShowsTheHintAndSuspendsTheGrab();
    void modifierAloneIsIgnored_data();
    void modifierAloneIsIgnored();
    void withoutPrimaryModifierShowsTheHint_data();
    void withoutPrimaryModifierShowsTheHint();
    void escapeCancels_data();
    void escapeCancels();
    void validCombinationIsStoredAsCustom();
    void reRecordingReplacesTheCustomShortcut();
    void windowShortcutsDoNotFireWhileRecording();
    void grabIsRestoredHoweverRecordingEnds();
    void withoutX11ThereIsNoShortcut();
    void rowShowsTheChoiceAndTheRecorder();
    void rowMenuChoosesAndKeepsTheCustomShortcut();
    void hidingTheRowStopsRecording();
    void keysOfOtherWindowsAreLeftAlone();
    void leavingTheWindowStopsRecording();

private:
    // Recorders and rows are given the preferences by reference and the controller by pointer, so
    // both must outlive whatever a test builds on them. The declaration order makes implicit
    // destruction follow the same order as cleanup: window, controller, preferences.
    std::unique_ptr<KorvaneAppPreferences> m_preferences;
    std::unique_ptr<KorvaneGlobalHotKeyController> m_controller;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is valid only between init and cleanup.
    QLineEdit* m_field = nullptr;
};

void TestKorvaneShortcutRecorder::init()
{
    // The file has to go before the store is opened on the same path, otherwise a custom shortcut
    // from the previous test would be read back and the checks for default values would fail.
    QFile::remove(KorvaneTestHome::current()->path() + u"/recorder.conf"_s);
    m_preferences = std::make_unique<KorvaneAppPreferences>(
        std::make_shared<KorvanePreferenceStore>(KorvaneTestHome::current()->path() + u"/recorder.conf"_s),
        std::make_shared<NoLoginItem>());
    m_controller = std::make_unique<KorvaneGlobalHotKeyController>();
    // A window with a focused text field, as the settings window has while recording.
    m_window = std::make_unique<QWidget>();
    m_field = new QLineEdit(m_window.get());
    m_window->show();
    m_window->activateWindow();
    m_field->setFocus();
    // Activation is asynchronous on most platforms, so the test waits for it. A row stops
    // recording when its window loses activation, and a late change of focus would disturb the
    // tests. If this fails, Qt Test skips the test function.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestKorvaneShortcutRecorder::cleanup()
{
    // The window goes first because preference rows are its children and still use the controller
    // and the preferences. In the test that has already reset the controller, the second reset
    // does nothing.
    m_window.reset();
    m_controller.reset();
    m_preferences.reset();
}

void TestKorvaneShortcutRecorder::describesCombinations_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("title");
    QTest::addColumn<quint32>("carbonModifiers");
    // True when the combination holds Ctrl, Alt or Meta, which is what recording requires. Shift
    // alone or no modifier gives false.
    QTest::addColumn<bool>("primary");

    QTest::newRow("Ctrl+Alt+K") << int(Qt::Key_K) << (Qt::ControlModifier | Qt::AltModifier) << u"Ctrl+Alt+K"_s
                                << ctrlAlt << true;
    // The mask is the sum of the single bits seen in the other rows: 0x100 for Ctrl, 0x200 for
    // Shift, 0x800 for Alt and 0x1000 for Meta give 0x1B00. The title lists modifiers in a fixed
    // order, whatever order they are combined in.
    QTest::newRow("all four and Space")
        << int(Qt::Key_Space) << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)
        << u"Ctrl+Alt+Shift+Meta+Space"_s << quint32(0x1B00) << true;
    QTest::newRow("Shift+Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << u"Shift+Tab"_s
                               << quint32(0x200) << false;
    QTest::newRow("Up alone") << int(Qt::Key_Up) << Qt::KeyboardModifiers() << u"Up"_s << quint32(0) << false;
    QTest::newRow("Super counts") << int(Qt::Key_T) << Qt::KeyboardModifiers(Qt::MetaModifier) << u"Meta+T"_s
                                  << quint32(0x1000) << true;
    QTest::newRow("Alt alone counts") << int(Qt::Key_F5) << Qt::KeyboardModifiers(Qt::AltModifier) << u"Alt+F5"_s
                                      << quint32(0x800) << true;
    // Qt sets KeypadModifier for keys of the number pad. It has no bit in the stored mask and no
    // part in the title, so a keypad 5 and a plain 5 give the same shortcut.
    QTest::newRow("keypad flag dropped") << int(Qt::Key_5) << (Qt::ControlModifier | Qt::KeypadModifier)
                                         << u"Ctrl+5"_s << quint32(0x100) << true;
    // The second plus sign is the key itself and the first is the separator, so a title can't
    // simply be split at each plus.
    QTest::newRow("plus key") << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::ControlModifier) << u"Ctrl++"_s
                              << quint32(0x100) << true;
}

void TestKorvaneShortcutRecorder::describesCombinations()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, title);
    QFETCH(quint32, carbonModifiers);
    QFETCH(bool, primary);
    const QKeyEvent event(QEvent::KeyPress, key, modifiers);
    const KorvaneShortcutRecorder::Description expected{title, carbonModifiers, primary};
    // Compares title, mask and primary flag in one step. The description is a static function of
    // the event, so no recorder or running recording is needed.
    QCOMPARE(KorvaneShortcutRecorder::shortcutDescription(event), expected);
}

void TestKorvaneShortcutRecorder::presetTitlesAreWhatRecordingGives()
{
    // Takes each preset backwards: its stored mask is turned into Qt modifiers, described as if it
    // had been pressed, and must give the preset's own title and mask. A preset with a
    // hand-written title that recording would spell differently fails here.
    for (const KorvaneGlobalShortcut& preset : KorvaneGlobalShortcut::options()) {
        const auto description = KorvaneShortcutRecorder::shortcutDescription(
            int(preset.keyCode), KorvaneGlobalShortcut::qtModifiers(preset.carbonModifiers));
        QCOMPARE(description.title, preset.title);
        QCOMPARE(description.carbonModifiers, preset.carbonModifiers);
    }
    // Codes Qt has no name for.
    QCOMPARE(KorvaneShortcutRecorder::keyLabel(0x10ffff + 1), u"Key 1114112"_s);
    // The fallback label shows the code in decimal: 0x0100ffff is 16842751, and 0x10ffff + 1
    // above, the first value past the Unicode range, is 1114112.
    QCOMPARE(KorvaneShortcutRecorder::keyLabel(0x0100ffff), u"Key 16842751"_s);
}

void TestKorvaneShortcutRecorder::startShowsTheHintAndSuspendsTheGrab()
{
    KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
    QSignalSpy recording(&recorder, &KorvaneShortcutRecorder::isRecordingChanged);
    recorder.startRecording();
    // The second start is deliberate: starting while already recording must leave the state alone,
    // so the spy below counts one change and not two.
    recorder.startRecording();
    QVERIFY(recorder.isRecording());
    QCOMPARE(recording.count(), 1);
    QCOMPARE(recorder.recorderMessage(), u"Press the shortcut to register, or Esc to cancel."_s);
    QVERIFY(m_controller->isSuspended());
}

void TestKorvaneShortcutRecorder::modifierAloneIsIgnored_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Ctrl") << int(Qt::Key_Control) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Shift") << int(Qt::Key_Shift) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Alt") << int(Qt::Key_Alt) << Qt::KeyboardModifiers(Qt::AltModifier);
    QTest::newRow("Meta") << int(Qt::Key_Meta) << Qt::KeyboardModifiers(Qt::MetaModifier);
    QTest::newRow("Super") << int(Qt::Key_Super_L) << Qt::KeyboardModifiers(Qt::MetaModifier);
    QTest::newRow("AltGr") << int(Qt::Key_AltGr) << Qt::KeyboardModifiers(Qt::GroupSwitchModifier);
    // A combination is pressed one key at a time, so this is what arrives between Ctrl and the
    // final letter. Its modifiers would already satisfy the recorder, so the key itself has to be
    // recognised as a modifier.
    QTest::newRow("Alt while Ctrl held") << int(Qt::Key_Alt) << (Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("CapsLock") << int(Qt::Key_CapsLock) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("NumLock") << int(Qt::Key_NumLock) << Qt::KeyboardModifiers(Qt::AltModifier);
    QTest::newRow("ScrollLock") << int(Qt::Key_ScrollLock) << Qt::KeyboardModifiers(Qt::AltModifier);
    // Carries Ctrl and Alt so that the key is the only reason to ignore it. Without that check a
    // nameless key would be stored as a shortcut.
    QTest::newRow("unknown key") << int(Qt::Key_unknown) << (Qt::ControlModifier | Qt::AltModifier);
}

void TestKorvaneShortcutRecorder::modifierAloneIsIgnored()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
    recorder.startRecording();
    // With the text given, QTest sends keys it has no character for (AltGr, the lock keys).
    QTest::sendKeyEvent(QTest::Press, m_field, Qt::Key(key), QString(), modifiers);
    QVERIFY(recorder.isRecording());
    // The first hint is still shown: a modifier on its own counts as an unfinished combination,
    // not as a wrong one, so the message asking for Ctrl, Alt or Super doesn't appear.
    QCOMPARE(recorder.recorderMessage(), KorvaneShortcutRecorder::recordingHint);
    QCOMPARE(m_preferences->customSettingsShortcutTitle(), QString());
    QCOMPARE(m_preferences->customSettingsShortcutKeyCode(), 0u);
    // Ignored keys are still kept from the field while recording.
    QCOMPARE(m_field->text(), QString());

    // The combination it was part of still records.
    QTest::keyPress(m_field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // Only a press was sent, with no release, so recording ends on the key press.
    QVERIFY(!recorder.isRecording());
    QCOMPARE(m_preferences->customSettingsShortcutTitle(), u"Ctrl+Alt+K"_s);
}

void TestKorvaneShortcutRecorder::withoutPrimaryModifierShowsTheHint_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("K alone") << Qt::KeyboardModifiers();
    QTest::newRow("Shift+K") << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

void TestKorvaneShortcutRecorder::withoutPrimaryModifierShowsTheHint()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    // A choice other than the default, so that the check below notices both an overwritten choice
    // and one that was reset to the default.
    m_preferences->setSettingsShortcutID(u"option-command-t"_s);
    KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
    recorder.startRecording();
    QTest::keyClick(m_field, Qt::Key_K, modifiers);
    // A combination without a primary modifier is refused but doesn't end recording; the user can
    // try again at once.
    QVERIFY(recorder.isRecording());
    QCOMPARE(recorder.recorderMessage(), u"Use at least Ctrl, Alt, or Super."_s);
    QCOMPARE(m_preferences->settingsShortcutID(), u"option-command-t"_s);
    QCOMPARE(m_preferences->customSettingsShortcutTitle(), QString());
    QCOMPARE(m_field->text(), QString());

    // Escape then ends recording and clears the hint.
    QTest::keyClick(m_field, Qt::Key_Escape);
    QVERIFY(!recorder.isRecording());
    QCOMPARE(recorder.recorderMessage(), QString());
}

void TestKorvaneShortcutRecorder::escapeCancels_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Esc") << Qt::KeyboardModifiers();
    QTest::newRow("Ctrl+Esc") << Qt::KeyboardModifiers(Qt::ControlModifier);
    // With Ctrl and Alt held this would pass as a valid combination, so Escape has to be tested
    // before the modifiers are. Escape therefore can't be recorded as a shortcut.
    QTest::newRow("Ctrl+Alt+Esc") << (Qt::ControlModifier | Qt::AltModifier);
}

void TestKorvaneShortcutRecorder::escapeCancels()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
    recorder.startRecording();
    QTest::keyClick(m_field, Qt::Key_Escape, modifiers);
    QVERIFY(!recorder.isRecording());
    QCOMPARE(recorder.recorderMessage(), QString());
    // Suspension and recording end together; a controller left suspended would keep the global
    // shortcut dead after a cancel.
    QVERIFY(!m_controller->isSuspended());
    QCOMPARE(m_preferences->settingsShortcutID(), KorvaneAppPreferences::defaultShortcutID);
    QCOMPARE(m_preferences->customSettingsShortcutKeyCode(), 0u);

    // Keys reach the window again.
    QTest::keyClick(m_field, Qt::Key_A);
    QCOMPARE(m_field->text(), u"a"_s);
}

void TestKorvaneShortcutRecorder::validCombinationIsStoredAsCustom()
{
    KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
    // Whoever reacts to the choice finds the new combination already stored.
    std::optional<KorvaneGlobalShortcut> seenOnChoice;
    // Reads the whole shortcut from inside the change signal. The recorder must write title, key
    // code and modifiers before it sets the id to "custom", or a listener would act on an
    // incomplete or older combination.
    connect(m_preferences.get(), &KorvaneAppPreferences::settingsShortcutIDChanged, this,
            [this, &seenOnChoice] { seenOnChoice = m_preferences->settingsShortcut(); });
    recorder.startRecording();
    QTest::keyClick(m_field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);

    QVERIFY(!recorder.isRecording());
    QCOMPARE(recorder.recorderMessage(), QString());
    QVERIFY(!m_controller->isSuspended());
    QCOMPARE(m_preferences->customSettingsShortcutTitle(), u"Ctrl+Alt+K"_s);
    QCOMPARE(m_preferences->customSettingsShortcutKeyCode(), quint32(Qt::Key_K));
    QCOMPARE(m_preferences->customSettingsShortcutModifiers(), ctrlAlt);
    QCOMPARE(m_preferences->settingsShortcutID(), u"custom"_s);
    QCOMPARE(m_preferences->settingsShortcutTitle(), u"Ctrl+Alt+K"_s);
    const KorvaneGlobalShortcut expected{u"custom"_s, u"Ctrl+Alt+K"_s, quint32(Qt::Key_K), ctrlAlt};
    QCOMPARE(seenOnChoice, std::optional(expected));
    // The combination that ends recording is consumed too, and doesn't reach the field.
    QCOMPARE(m_field->text(), QString());
}

void TestKorvaneShortcutRecorder::reRecordingReplacesTheCustomShortcut()
{
    KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
    recorder.startRecording();
    QTest::keyClick(m_field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // Created after the first recording, so it counts only the change from K to J.
    QSignalSpy keyChanged(m_preferences.get(), &KorvaneAppPreferences::customSettingsShortcutKeyCodeChanged);
    recorder.startRecording();
    QTest::keyClick(m_field, Qt::Key_J, Qt::MetaModifier | Qt::ShiftModifier);
    QCOMPARE(m_preferences->settingsShortcutID(), u"custom"_s);
    QCOMPARE(m_preferences->settingsShortcutTitle(), u"Shift+Meta+J"_s);
    // Meta is stored under controlModifier, not under commandModifier, which stands for Ctrl.
    QCOMPARE(m_preferences->customSettingsShortcutModifiers(),
             KorvaneGlobalShortcut::controlModifier | KorvaneGlobalShortcut::shiftModifier);
    // The id stays "custom", so the key and modifier changes are what tells the application.
    QCOMPARE(keyChanged.count(), 1);
}

void TestKorvaneShortcutRecorder::windowShortcutsDoNotFireWhileRecording()
{
    int saved = 0;
    auto* save = new QShortcut(QKeySequence(u"Ctrl+S"_s), m_window.get());
    connect(save, &QShortcut::activated, this, [&saved] { ++saved; });
    // Sent before recording to prove that the shortcut works in this window. Otherwise the
    // unchanged count during recording would prove nothing.
    QTest::keyClick(m_field, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saved, 1);

    KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
    recorder.startRecording();
    QTest::keyClick(m_field, Qt::Key_S, Qt::ControlModifier);
    // Qt offers a key to window shortcuts before it delivers the key press to the focused widget,
    // so the recorder has to step in ahead of that. The count stays at 1 and Ctrl+S is stored
    // instead.
    QCOMPARE(saved, 1);
    QCOMPARE(m_preferences->customSettingsShortcutTitle(), u"Ctrl+S"_s);
    QVERIFY(!recorder.isRecording());

    // Recording has ended, so the same keys trigger the window's shortcut again and the count goes
    // from 1 to 2.
    QTest::keyClick(m_field, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saved, 2);
}

void TestKorvaneShortcutRecorder::grabIsRestoredHoweverRecordingEnds()
{
    {
        // The inner scope goes through three endings on one recorder: an explicit stop, a recorded
        // combination, and destruction at the closing brace while a recording is still running.
        KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
        recorder.startRecording();
        QVERIFY(m_controller->isSuspended());
        recorder.stopRecording();
        QVERIFY(!m_controller->isSuspended());
        QVERIFY(!recorder.isRecording());

        recorder.startRecording();
        QTest::keyClick(m_field, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!m_controller->isSuspended());

        recorder.startRecording();
        QVERIFY(m_controller->isSuspended());
    }
    // The recorder went away while recording.
    QVERIFY(!m_controller->isSuspended());

    // A controller that goes first is simply not resumed.
    KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
    recorder.startRecording();
    // Destroys the controller while it is suspended by the recorder. Stopping must then notice
    // that it is gone and still leave the recording state.
    m_controller.reset();
    recorder.stopRecording();
    QVERIFY(!recorder.isRecording());
}

void TestKorvaneShortcutRecorder::withoutX11ThereIsNoShortcut()
{
    // The expected reason below quotes the platform name, so the test depends on running
    // offscreen.
    QCOMPARE(QGuiApplication::platformName(), u"offscreen"_s);
    const QString reason = KorvaneGlobalHotKeyController::unavailableReason();
    QCOMPARE(reason,
             u"global shortcut unavailable: it needs an X11 session or XWayland, and the display platform is \"offscreen\""_s);
    QVERIFY(!m_controller->registerShortcut(KorvaneGlobalShortcut::options().first()));
    QVERIFY(!m_controller->hasHotKey());
    // Suspending and resuming with nothing registered must be harmless and must not bring a hot
    // key into being.
    m_controller->suspend();
    m_controller->resume();
    QVERIFY(!m_controller->hasHotKey());
}

void TestKorvaneShortcutRecorder::rowShowsTheChoiceAndTheRecorder()
{
    // The row is a child of m_window and so shares its window with m_field, which is why keys sent
    // to the field reach the row's recorder.
    KorvaneShortcutPreferenceRow row(*m_preferences, m_controller.get(), m_window.get());
    row.show();
    auto* subtitle = row.findChild<QLabel*>(u"shortcutRow.subtitle"_s);
    auto* menuButton = row.findChild<QToolButton*>(u"shortcutRow.menu"_s);
    auto* record = row.findChild<QPushButton*>(u"shortcutRow.record"_s);
    QVERIFY(subtitle && menuButton && record);
    QCOMPARE(subtitle->text(), u"Global shortcut used to bring the settings window forward."_s);
    QVERIFY(!paintsOrange(subtitle));
    QCOMPARE(menuButton->text(), u"Ctrl+Alt+,"_s);
    QCOMPARE(record->text(), u"Record"_s);
    QVERIFY(!record->icon().isNull()); // the keyboard symbol

    QTest::mouseClick(record, Qt::LeftButton);
    // The retrying comparison lets the event loop run until the button is updated, so the test
    // doesn't require the update to happen within the click.
    QTRY_COMPARE(record->text(), u"Press..."_s);
    QCOMPARE(subtitle->text(), u"Press the shortcut to register, or Esc to cancel."_s);
    QVERIFY(paintsOrange(subtitle));
    // A second click doesn't toggle: recording goes on. Cancelling is left to Escape, hiding the
    // row or leaving the window.
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(row.recorder().isRecording());

    QTest::keyClick(m_field, Qt::Key_K);
    QTRY_COMPARE(subtitle->text(), u"Use at least Ctrl, Alt, or Super."_s);
    QVERIFY(paintsOrange(subtitle));
    QTest::keyClick(m_field, Qt::Key_Ampersand, Qt::ControlModifier | Qt::AltModifier);
    QTRY_COMPARE(record->text(), u"Record"_s);
    // A single ampersand in a Qt button's text marks a mnemonic and isn't drawn, so the row
    // doubles it. The button shows Ctrl+Alt+& to the user.
    QCOMPARE(menuButton->text(), u"Ctrl+Alt+&&"_s);
    QCOMPARE(subtitle->text(), u"Global shortcut used to bring the settings window forward."_s);
    QVERIFY(!paintsOrange(subtitle));
}

void TestKorvaneShortcutRecorder::rowMenuChoosesAndKeepsTheCustomShortcut()
{
    KorvaneShortcutPreferenceRow row(*m_preferences, m_controller.get(), m_window.get());
    row.show();
    // Fetches the menu anew on each call, so every comparison sees its current entries. Separators
    // are written as "--" to make their positions part of the comparison.
    const auto titles = [&row] {
        QStringList texts;
        for (QAction* action : row.shortcutMenu()->actions())
            texts.append(action->isSeparator() ? u"--"_s : action->text());
        return texts;
    };
    QCOMPARE(titles(), (QStringList{u"Ctrl+Alt+,"_s, u"Ctrl+Alt+T"_s, u"Ctrl+Alt+Meta+T"_s, u"--"_s, u"Off"_s}));

    row.recorder().startRecording();
    QTest::keyClick(m_field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // The recorded shortcut gets a section of its own, which puts it at index 4, after three
    // presets and a separator. The fixed indexes below rely on this layout.
    QTRY_COMPARE(titles(), (QStringList{u"Ctrl+Alt+,"_s, u"Ctrl+Alt+T"_s, u"Ctrl+Alt+Meta+T"_s, u"--"_s,
                                        u"Ctrl+Alt+K"_s, u"--"_s, u"Off"_s}));

    // "Off" keeps the recorded shortcut in the menu; choosing it again brings it back.
    row.recorder().setRecorderMessage(u"stale"_s);
    row.shortcutMenu()->actions().last()->trigger();
    QCOMPARE(m_preferences->settingsShortcutID(), u"off"_s);
    QCOMPARE(row.recorder().recorderMessage(), QString());
    auto* menuButton = row.findChild<QToolButton*>(u"shortcutRow.menu"_s);
    QTRY_COMPARE(menuButton->text(), u"Off"_s);
    QCOMPARE(titles().at(4), u"Ctrl+Alt+K"_s);
    row.shortcutMenu()->actions().at(4)->trigger();
    QCOMPARE(m_preferences->settingsShortcutID(), u"custom"_s);
    QTRY_COMPARE(menuButton->text(), u"Ctrl+Alt+K"_s);
    // Index 1 is the preset Ctrl+Alt+T. Triggering it moves the choice away from "custom" to that
    // preset's id.
    row.shortcutMenu()->actions().at(1)->trigger();
    QCOMPARE(m_preferences->settingsShortcutID(), u"option-command-t"_s);
}

void TestKorvaneShortcutRecorder::hidingTheRowStopsRecording()
{
    // Allocated on the heap so that the test can delete it in the middle of a recording, while the
    // window and the controller live on.
    auto* row = new KorvaneShortcutPreferenceRow(*m_preferences, m_controller.get(), m_window.get());
    row->show();
    row->recorder().startRecording();
    QVERIFY(m_controller->isSuspended());
    row->hide();
    // Checked without waiting: hiding must stop the recording and resume the controller before
    // hide returns.
    QVERIFY(!row->recorder().isRecording());
    QVERIFY(!m_controller->isSuspended());
    QTest::keyClick(m_field, Qt::Key_A);
    QCOMPARE(m_field->text(), u"a"_s);

    row->recorder().startRecording();
    delete row;
    QVERIFY(!m_controller->isSuspended());
}

void TestKorvaneShortcutRecorder::keysOfOtherWindowsAreLeftAlone()
{
    // Another window of the application, such as the login panel, with a field of its own.
    QWidget other;
    auto* otherField = new QLineEdit(&other);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    // Showing the other window may have taken activation, so it is handed back before recording
    // starts.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QApplication::clipboard()->setText(u"pasted"_s);

    KorvaneShortcutRecorder recorder(*m_preferences, m_controller.get(), m_field);
    recorder.startRecording();
    QTest::keyClick(otherField, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(otherField, u"ab"_s);
    // Ctrl+V pasted the clipboard text and the two letters followed, so both commands and plain
    // typing work in the other window during a recording.
    QCOMPARE(otherField->text(), u"pastedab"_s);
    // These two keys would finish or cancel a recording in the recorder's own window; here they
    // must do neither.
    QTest::keyClick(otherField, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(otherField, Qt::Key_Escape);
    QVERIFY(recorder.isRecording());
    QCOMPARE(recorder.recorderMessage(), KorvaneShortcutRecorder::recordingHint);
    QCOMPARE(m_preferences->customSettingsShortcutTitle(), QString());
    QCOMPARE(m_preferences->settingsShortcutID(), KorvaneAppPreferences::defaultShortcutID);

    // Its own window's keys are still recorded.
    QTest::keyClick(m_field, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(!recorder.isRecording());
    QCOMPARE(m_preferences->customSettingsShortcutTitle(), u"Ctrl+V"_s);
    QCOMPARE(m_field->text(), QString());
}

void TestKorvaneShortcutRecorder::leavingTheWindowStopsRecording()
{
    // Uses the row and not a bare recorder, because this test needs the whole row to react:
    // recording stops and the button returns to its idle text.
    KorvaneShortcutPreferenceRow row(*m_preferences, m_controller.get(), m_window.get());
    row.show();
    row.recorder().startRecording();
    QVERIFY(m_controller->isSuspended());

    QWidget other;
    auto* otherField = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The window change may be handled a little after the other window becomes active, hence the
    // retry. Once recording has stopped, the controller is expected to be resumed already.
    QTRY_VERIFY(!row.recorder().isRecording());
    QVERIFY(!m_controller->isSuspended());
    QCOMPARE(row.recorder().recorderMessage(), QString());
    auto* record = row.findChild<QPushButton*>(u"shortcutRow.record"_s);
    QTRY_COMPARE(record->text(), u"Record"_s);
    // A valid combination typed after leaving must not be stored, which would happen if the
    // recorder were still listening.
    QTest::keyClick(otherField, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(m_preferences->customSettingsShortcutTitle(), QString());

    // Back in the window, keys reach its widgets again.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_field, Qt::Key_A);
    QCOMPARE(m_field->text(), u"a"_s);
}

// Supplies the program's main function. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file; without it the class's meta-object code would not be built in.
KORVANE_WIDGET_TEST_MAIN(TestKorvaneShortcutRecorder)
#include "tst_KorvaneShortcutRecorder.moc"
