// The global shortcut on a real X server: a private Xvfb started by the test, keys typed with
// xdotool, and a second X client of the test's own that competes for the same combinations.

#include "KorvaneAppPreferences.h"
#include "KorvaneTestTime.h"
#include "KorvaneGlobalHotKeyController.h"
#include "KorvaneGlobalShortcut.h"
#include "KorvaneLoginItemControlling.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneShortcutRecorder.h"
#include "KorvaneTestHome.h"
#include "KorvaneVirtualDisplay.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The X keysym of Num Lock. The protocol fixes no modifier bit for this key, so numLockMask()
// finds the key by this value and reads its bit from the server.
constexpr xcb_keysym_t keysymNumLock = 0xff7f;

// The default modifiers are what the tests type as ctrl+alt. The second string, "test", is the
// name that takenReason() puts into its message.
KorvaneGlobalShortcut shortcut(Qt::Key key, quint32 modifiers = KorvaneGlobalShortcut::commandModifier
                                                               | KorvaneGlobalShortcut::optionModifier)
{
    return {u"custom"_s, u"test"_s, quint32(key), modifiers};
}

// Types keys into the display as a person would (XTEST), e.g. "ctrl+alt+k".
bool typeKeys(const QStringList& keys)
{
    // All keys go into one xdotool run, which types them in the order given. A true result means
    // they were sent, not that a controller has handled them yet; pressThenSentinel() closes that
    // gap.
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, QStringList{u"key"_s} + keys);
    // A missing xdotool also ends here as false, because waitForFinished() fails for a process
    // that never started. The exit status tells a crash from a normal end.
    return xdotool.waitForFinished(korvaneTestWait(20000)) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// Another X client on the same display: holds key grabs and reads the server's state.
class OtherClient {
public:
    // xcb_connect() returns a connection object even when it fails, so the destructor can
    // disconnect it either way. On failure m_root stays 0, which is what isConnected() tests.
    explicit OtherClient(const QByteArray& display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        // The root window of the first screen. Grabs are placed on it so that they apply wherever
        // the focus is.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_connection); }

    bool isConnected() const { return m_root != 0; }

    // Finds the key that produces a keysym, in whichever column of the mapping it stands. Returns
    // 0 without a reply or a match; X keycodes start at 8, so 0 cannot be a real key.
    xcb_keycode_t keycode(xcb_keysym_t keysym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        // With a minimum of 8 and a maximum of 255 the count is at most 248, so the cast to
        // uint8_t below loses nothing.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
        if (!reply)
            return 0;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int index = 0; index < count * per && !found; ++index) {
            // The mapping is one flat table with `per` keysyms for each keycode, so index / per is
            // the key's row. With min_keycode 8 and 7 keysyms per key, index 212 is row 30,
            // keycode 38.
            if (keysyms[index] == keysym)
                found = xcb_keycode_t(setup->min_keycode + index / per);
        }
        // The keysyms point into the reply, so it can be freed only after the search.
        std::free(reply);
        return found;
    }

    // The server lists eight modifiers (Shift, Lock, Control, Mod1 to Mod5) with the same number
    // of keycode slots each, and the row that holds Num Lock gives the bit. With 4 slots per
    // modifier, index 17 lies in row 4, so the mask is 1 << 4 = 0x10, Mod2. The result is 0 when
    // no row holds the key.
    uint16_t numLockMask() const
    {
        const xcb_keycode_t numLock = keycode(keysymNumLock);
        auto* reply = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
        if (!reply)
            return 0;
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
        uint16_t mask = 0;
        for (int index = 0; index < 8 * reply->keycodes_per_modifier; ++index) {
            // Unused slots hold 0. Without the second condition, a Num Lock key that was not found
            // (also 0) would match an empty slot and yield a wrong mask.
            if (keycodes[index] == numLock && numLock != 0)
                mask = uint16_t(1u << (index / reply->keycodes_per_modifier));
        }
        std::free(reply);
        return mask;
    }

    // True when the server gave the grab (false: BadAccess, someone else holds it).
    bool grab(xcb_keycode_t keycode, uint16_t modifiers)
    {
        // The checked request is followed by a wait for the server's verdict, so the grab is
        // settled on return. A combination this client already holds is granted again, since only
        // another client's grab causes a refusal.
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 0, m_root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    void ungrab(xcb_keycode_t keycode, uint16_t modifiers)
    {
        // Waits for the server too: the controller uses a different connection, and its next grab
        // must not overtake this release. Releasing a combination that is not held is no error,
        // which cleanup() relies on.
        xcb_request_check(m_connection, xcb_ungrab_key_checked(m_connection, keycode, m_root, modifiers));
    }

    // The modifier and lock state of the keyboard now.
    uint16_t modifierState() const
    {
        // The pointer query is used because its mask also carries the modifier and lock bits of
        // the keyboard.
        auto* reply = xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        const uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

    // Reads the time stamp a window carries for the window manager. It is nullopt while the
    // property is not set, so a caller can poll until it appears.
    std::optional<quint32> userTime(xcb_window_t window) const
    {
        // 17 is the length of the atom's name, and the 0 before it asks the server to create the
        // atom if nobody has used it yet.
        auto* atomReply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, 17, "_NET_WM_USER_TIME"), nullptr);
        if (!atomReply)
            return std::nullopt;
        const xcb_atom_t atom = atomReply->atom;
        std::free(atomReply);
        auto* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<quint32> time;
        // A property that is not set still gets a reply, with length 0. Exactly 4 bytes means the
        // one 32-bit value that was asked for.
        if (reply && xcb_get_property_value_length(reply) == 4)
            time = *static_cast<const quint32*>(xcb_get_property_value(reply));
        std::free(reply);
        return time;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

// Does nothing and reports success, so that the recording case can build its preferences without
// registering a login item.
class NoLoginItem final : public KorvaneLoginItemControlling {
public:
    bool isEnabled() override { return false; }
    std::expected<void, QString> registerItem() override { return {}; }
    std::expected<void, QString> unregisterItem() override { return {}; }
};

} // namespace

// Each case gets a fresh controller from init(), while m_other stays connected for the whole run
// and acts as the competitor. The cases judge the controller from outside in two ways: m_triggers
// counts what typed keys set off, and a grab by m_other succeeds only where the controller holds
// nothing.
class TestKorvaneGlobalHotKeyController : public QObject {
    Q_OBJECT

public:
    explicit TestKorvaneGlobalHotKeyController(QByteArray display) : m_display(std::move(display)) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void isAvailableOnX11();
    void firesOncePerPress_data();
    void firesOncePerPress();
    void offRemovesTheShortcut();
    void reRegisteringReplacesTheCombination();
    void otherModifiersDoNotFire();
    void refusedGrabLeavesNothingAndIsRetried();
    void unknownKeyRegistersNothing();
    void suspendReleasesAndResumeRestores();
    void registeringWhileSuspendedGrabsOnResume();
    void resumeAfterTheCombinationWasTakenLeavesNone();
    void recordingReleasesTheGrabUntilItEnds();
    void destroyingTheControllerReleasesTheGrab();
    void triggerTimeReachesTheShownWindow();

private:
    // Presses the shortcut combination with `keys` and waits until the press has been seen:
    // ends by typing `sentinel`, which the controller holds, and waiting for its trigger.
    bool pressThenSentinel(const QString& keys);

    QByteArray m_display;
    std::unique_ptr<KorvaneGlobalHotKeyController> m_controller;
    std::unique_ptr<OtherClient> m_other;
    // Raised by the onTrigger callback that init() installs; a case that replaces the callback
    // must count for itself.
    int m_triggers = 0;
    // Keycodes of k and j on this server, looked up once in initTestCase().
    xcb_keycode_t m_k = 0;
    xcb_keycode_t m_j = 0;
    // The modifier bit of Num Lock here. It is needed to name the lock forms of a combination and
    // to read the lock state.
    uint16_t m_numLock = 0;
};

void TestKorvaneGlobalHotKeyController::initTestCase()
{
    // On another platform plugin there would be no X server to grab keys from. A failure in this
    // function makes Qt Test skip the cases.
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    m_other = std::make_unique<OtherClient>(m_display);
    QVERIFY(m_other->isConnected());
    // For Latin letters the keysym equals the character code, so the literal can be passed as it
    // is.
    m_k = m_other->keycode('k');
    m_j = m_other->keycode('j');
    m_numLock = m_other->numLockMask();
    QVERIFY(m_k != 0 && m_j != 0);
    QVERIFY(m_numLock != 0);
}

void TestKorvaneGlobalHotKeyController::init()
{
    m_triggers = 0;
    m_controller = std::make_unique<KorvaneGlobalHotKeyController>();
    m_controller->onTrigger = [this] { ++m_triggers; };
}

void TestKorvaneGlobalHotKeyController::cleanup()
{
    // Runs after failed cases as well. The controller goes first, so that its grabs and its
    // callback are gone before keys are typed below.
    m_controller.reset();
    // Whatever a failed case left behind: locks off again, no grabs of the other client.
    const uint16_t state = m_other->modifierState();
    // Tapping a lock key toggles it, so it may be typed only when the lock is on; otherwise this
    // would switch it on for the next case.
    if (state & m_numLock)
        typeKeys({u"Num_Lock"_s});
    if (state & XCB_MOD_MASK_LOCK)
        typeKeys({u"Caps_Lock"_s});
    for (xcb_keycode_t key : {m_k, m_j}) {
        // X matches modifiers exactly, locks included, so Ctrl+Alt+K consists of four grabs:
        // plain, with Caps Lock, with Num Lock and with both. Some cases end while the other
        // client still holds one of them.
        for (uint16_t locks : {0, int(XCB_MOD_MASK_LOCK), int(m_numLock), int(XCB_MOD_MASK_LOCK | m_numLock)})
            m_other->ungrab(key, uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks));
    }
}

bool TestKorvaneGlobalHotKeyController::pressThenSentinel(const QString& keys)
{
    // A second controller holds Ctrl+F5. Both combinations are typed in one run, so once F5 has
    // triggered, the press before it has been dealt with. That makes a count of 0 meaningful
    // without a fixed delay. The controller is local, so its grab ends on return and the next call
    // can take it again.
    KorvaneGlobalHotKeyController sentinel;
    bool seen = false;
    sentinel.onTrigger = [&seen] { seen = true; };
    if (!sentinel.registerShortcut(shortcut(Qt::Key_F5, KorvaneGlobalShortcut::commandModifier)))
        return false;
    if (!typeKeys({keys, u"ctrl+F5"_s}))
        return false;
    // False after the time limit, as it is for a refused sentinel or failed typing; callers wrap
    // the call in QVERIFY to tell this from a press that did not fire.
    return QTest::qWaitFor([&seen] { return seen; }, korvaneTestWait(20000));
}

void TestKorvaneGlobalHotKeyController::isAvailableOnX11()
{
    // An empty reason stands for "available".
    QCOMPARE(KorvaneGlobalHotKeyController::unavailableReason(), QString());
    QVERIFY(!m_controller->hasHotKey());
    QCOMPARE(m_controller->lastTriggerTimestamp(), 0u);
}

void TestKorvaneGlobalHotKeyController::firesOncePerPress_data()
{
    // Each row lists the lock keys to tap before the combination is pressed.
    QTest::addColumn<QStringList>("locks");
    QTest::newRow("no lock") << QStringList{};
    QTest::newRow("NumLock on") << QStringList{u"Num_Lock"_s};
    QTest::newRow("CapsLock on") << QStringList{u"Caps_Lock"_s};
    QTest::newRow("both on") << QStringList{u"Num_Lock"_s, u"Caps_Lock"_s};
}

void TestKorvaneGlobalHotKeyController::firesOncePerPress()
{
    QFETCH(QStringList, locks);
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    QVERIFY(m_controller->hasHotKey());
    if (!locks.isEmpty()) {
        QVERIFY(typeKeys(locks));
        // Asks the server whether exactly the wanted locks are on. Without this, a tap that had no
        // effect would let a lock row pass as a copy of the "no lock" row.
        const uint16_t state = m_other->modifierState();
        QCOMPARE(bool(state & m_numLock), locks.contains(u"Num_Lock"_s));
        QCOMPARE(bool(state & XCB_MOD_MASK_LOCK), locks.contains(u"Caps_Lock"_s));
    }

    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    // Exactly 1: a controller that fired for the release as well, or once per lock form, would
    // count more.
    QCOMPARE(m_triggers, 1);
    QVERIFY(m_controller->lastTriggerTimestamp() != 0);

    // The second press shows that the grab outlives a trigger.
    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    QCOMPARE(m_triggers, 2);
}

void TestKorvaneGlobalHotKeyController::offRemovesTheShortcut()
{
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    // nullopt turns the shortcut off. The result is false because nothing is registered
    // afterwards, not because something failed.
    QVERIFY(!m_controller->registerShortcut(std::nullopt));
    QVERIFY(!m_controller->hasHotKey());
    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    QCOMPARE(m_triggers, 0);
    // Nothing of the old grab is left for other clients to run into.
    QVERIFY(m_other->grab(m_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));

    // Choosing a shortcut again registers it.
    m_other->ungrab(m_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    QCOMPARE(m_triggers, 1);
}

void TestKorvaneGlobalHotKeyController::reRegisteringReplacesTheCombination()
{
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_J)));
    // The old combination is tried first, with the new one in force, so a grab left over from K
    // would show up as a trigger.
    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    QCOMPARE(m_triggers, 0);
    QVERIFY(pressThenSentinel(u"ctrl+alt+j"_s));
    QCOMPARE(m_triggers, 1);
}

void TestKorvaneGlobalHotKeyController::otherModifiersDoNotFire()
{
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    // Four near misses of Ctrl+Alt+K: each modifier alone, one modifier too many, and none.
    QVERIFY(pressThenSentinel(u"ctrl+k"_s));
    QVERIFY(pressThenSentinel(u"alt+k"_s));
    QVERIFY(pressThenSentinel(u"ctrl+alt+shift+k"_s));
    QVERIFY(pressThenSentinel(u"k"_s));
    QCOMPARE(m_triggers, 0);

    // Super is the shortcut's Meta modifier.
    QVERIFY(m_controller->registerShortcut(
        shortcut(Qt::Key_K, KorvaneGlobalShortcut::controlModifier | KorvaneGlobalShortcut::optionModifier)));
    QVERIFY(pressThenSentinel(u"super+alt+k"_s));
    QCOMPARE(m_triggers, 1);
}

void TestKorvaneGlobalHotKeyController::refusedGrabLeavesNothingAndIsRetried()
{
    // The other client holds only the NumLock form, so some of our grabs succeed before one fails.
    const uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    QVERIFY(m_other->grab(m_k, ctrlAlt | m_numLock));
    // Set up before the first attempt, as the signal is expected during that call and at no later
    // refusal.
    QSignalSpy taken(m_controller.get(), &KorvaneGlobalHotKeyController::shortcutTaken);
    QVERIFY(!m_controller->registerShortcut(shortcut(Qt::Key_K)));
    QVERIFY(!m_controller->hasHotKey());
    // Said once, naming the combination, however often it is refused.
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken.at(0).at(0).value<KorvaneGlobalShortcut>(), shortcut(Qt::Key_K));
    QCOMPARE(m_controller->takenShortcut(), std::optional(shortcut(Qt::Key_K)));
    QCOMPARE(KorvaneGlobalHotKeyController::takenReason(shortcut(Qt::Key_K)),
             u"global shortcut unavailable: test is taken by another program"_s);
    QVERIFY(!m_controller->registerShortcut(shortcut(Qt::Key_K)));
    QCOMPARE(taken.size(), 1);
    // None of the forms that were granted first is still held.
    QVERIFY(m_other->grab(m_k, ctrlAlt));
    QVERIFY(m_other->grab(m_k, ctrlAlt | XCB_MOD_MASK_LOCK));
    QVERIFY(m_other->grab(m_k, ctrlAlt | XCB_MOD_MASK_LOCK | m_numLock));
    // Gives back all four forms, the Num Lock one from the start of the case included; one still
    // held would refuse the retry below.
    for (uint16_t locks : {0, int(XCB_MOD_MASK_LOCK), int(m_numLock), int(XCB_MOD_MASK_LOCK | m_numLock)})
        m_other->ungrab(m_k, uint16_t(ctrlAlt | locks));

    // The next registration tries again, and now gets it.
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    // A successful registration also clears the record of the refused shortcut.
    QVERIFY(!m_controller->takenShortcut());
    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    QCOMPARE(m_triggers, 1);
    QCOMPARE(taken.size(), 1);
}

void TestKorvaneGlobalHotKeyController::unknownKeyRegistersNothing()
{
    QVERIFY(!m_controller->registerShortcut(shortcut(Qt::Key_LaunchMedia)));
    // A key code of 0 names no key at all; it must be refused like a key that cannot be
    // registered.
    QVERIFY(!m_controller->registerShortcut(shortcut(Qt::Key(0))));
    QVERIFY(!m_controller->hasHotKey());
}

void TestKorvaneGlobalHotKeyController::suspendReleasesAndResumeRestores()
{
    const uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    // A refusal to the other client is the proof that the controller holds the combination.
    QVERIFY(!m_other->grab(m_k, ctrlAlt));

    m_controller->suspend();
    // A repeated suspend() must change nothing, and neither must the repeated resume() further
    // down: one press afterwards still counts once.
    m_controller->suspend();
    // hasHotKey() speaks of the registered shortcut, not of the grab, so it stays true while
    // suspended.
    QVERIFY(m_controller->hasHotKey());
    QVERIFY(m_other->grab(m_k, ctrlAlt));
    // Must be given back before resume(), which would otherwise find the combination taken.
    m_other->ungrab(m_k, ctrlAlt);
    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    QCOMPARE(m_triggers, 0);

    m_controller->resume();
    m_controller->resume();
    QVERIFY(m_controller->hasHotKey());
    QVERIFY(!m_other->grab(m_k, ctrlAlt));
    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    QCOMPARE(m_triggers, 1);
}

void TestKorvaneGlobalHotKeyController::registeringWhileSuspendedGrabsOnResume()
{
    const uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    m_controller->suspend();
    // Accepted although nothing is grabbed yet: the new shortcut replaces K and waits for
    // resume().
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_J)));
    // Still released while suspended: both combinations are free for others.
    QVERIFY(m_other->grab(m_j, ctrlAlt));
    m_other->ungrab(m_j, ctrlAlt);
    QVERIFY(m_other->grab(m_k, ctrlAlt));
    m_other->ungrab(m_k, ctrlAlt);

    m_controller->resume();
    QVERIFY(m_controller->hasHotKey());
    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    QCOMPARE(m_triggers, 0);
    QVERIFY(pressThenSentinel(u"ctrl+alt+j"_s));
    QCOMPARE(m_triggers, 1);
}

void TestKorvaneGlobalHotKeyController::resumeAfterTheCombinationWasTakenLeavesNone()
{
    const uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    m_controller->suspend();
    // One form of the four is enough to make resume() fail as a whole.
    QVERIFY(m_other->grab(m_k, ctrlAlt | XCB_MOD_MASK_LOCK));
    QSignalSpy taken(m_controller.get(), &KorvaneGlobalHotKeyController::shortcutTaken);
    m_controller->resume();
    QVERIFY(!m_controller->hasHotKey());
    QCOMPARE(taken.size(), 1);
    // The plain form was free when resume() ran, so this shows that a failed resume keeps none of
    // the forms. cleanup() releases both grabs of the other client.
    QVERIFY(m_other->grab(m_k, ctrlAlt));
}

void TestKorvaneGlobalHotKeyController::recordingReleasesTheGrabUntilItEnds()
{
    const uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    // The preferences are kept in a file under the test's own home, the KorvaneTestHome that
    // main() creates.
    KorvaneAppPreferences preferences(std::make_shared<KorvanePreferenceStore>(
                                          KorvaneTestHome::current()->path() + u"/recording.conf"_s),
                                      std::make_shared<NoLoginItem>());
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    {
        KorvaneShortcutRecorder recorder(preferences, m_controller.get());
        recorder.startRecording();
        QVERIFY(m_other->grab(m_k, ctrlAlt));
        m_other->ungrab(m_k, ctrlAlt);
        recorder.stopRecording();
        // stopRecording() has taken the combination back, so the competitor is refused again.
        QVERIFY(!m_other->grab(m_k, ctrlAlt));

        // Also when the recorder goes away while recording.
        recorder.startRecording();
        QVERIFY(m_other->grab(m_k, ctrlAlt));
        m_other->ungrab(m_k, ctrlAlt);
    }
    // The recorder was destroyed without stopRecording(), so its destruction has to give the
    // controller its grab back.
    QVERIFY(!m_other->grab(m_k, ctrlAlt));
    QVERIFY(pressThenSentinel(u"ctrl+alt+k"_s));
    QCOMPARE(m_triggers, 1);
}

void TestKorvaneGlobalHotKeyController::destroyingTheControllerReleasesTheGrab()
{
    const uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    QVERIFY(!m_other->grab(m_k, ctrlAlt | m_numLock));
    // cleanup() resets the pointer once more, which does nothing on an empty one.
    m_controller.reset();
    QVERIFY(m_other->grab(m_k, ctrlAlt));
    QVERIFY(m_other->grab(m_k, ctrlAlt | m_numLock));
}

void TestKorvaneGlobalHotKeyController::triggerTimeReachesTheShownWindow()
{
    QWidget window;
    window.setWindowTitle(u"Korvane Settings"_s);
    window.resize(200, 100);
    // Replaces the callback of init(), hence the counting here. The window is shown from within
    // the trigger, while the time of the key press is the latest one known.
    m_controller->onTrigger = [this, &window] {
        ++m_triggers;
        window.show();
        window.raise();
        window.activateWindow();
    };
    QVERIFY(m_controller->registerShortcut(shortcut(Qt::Key_K)));
    QVERIFY(typeKeys({u"ctrl+alt+k"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(m_triggers, 1, korvaneTestWait(20000));
    const quint32 pressed = m_controller->lastTriggerTimestamp();
    QVERIFY(pressed != 0);
    // The window manager is told the window was asked for no earlier than the key press.
    std::optional<quint32> userTime;
    // The property is written over Qt's own connection, so it may reach the server only after the
    // window was asked to show; hence the polling.
    QVERIFY(QTest::qWaitFor([&] {
        userTime = m_other->userTime(xcb_window_t(window.winId()));
        return userTime.has_value();
    }, 20000));
    // Both values are server times in milliseconds, and equal ones are fine. Window managers use
    // this property to decide whether a new window may take the focus, so a time before the key
    // press could leave it in the background.
    QVERIFY2(*userTime >= pressed, qPrintable(u"user time %1, key press %2"_s.arg(*userTime).arg(pressed)));
}

int main(int argc, char** argv)
{
    // The order matters. useForQt() has to run before QApplication, which picks its platform and
    // display when it is constructed. Destruction runs the other way round, so the test object and
    // the application let go of the display before it ends.
    KorvaneTestHome home;
    KorvaneVirtualDisplay display;
    if (!display.isRunning())
        qFatal("Xvfb could not be started");
    display.useForQt();
    QApplication app(argc, argv);
    TestKorvaneGlobalHotKeyController tc(display.name());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_KorvaneGlobalHotKeyController.moc"
