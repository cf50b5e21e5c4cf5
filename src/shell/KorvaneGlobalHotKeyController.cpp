#include "KorvaneGlobalHotKeyController.h"

#include "KorvaneX11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// X keysyms used below (from X11/keysymdef.h).
constexpr xcb_keysym_t keysymNumLock = 0xff7f;
constexpr xcb_keysym_t keysymAltL = 0xffe9;
constexpr xcb_keysym_t keysymAltR = 0xffea;
constexpr xcb_keysym_t keysymSuperL = 0xffeb;
constexpr xcb_keysym_t keysymSuperR = 0xffec;
constexpr xcb_keysym_t keysymF1 = 0xffbe;
// The X error of a grab that another client already holds.
constexpr uint8_t badAccess = 10;

// The stored modifier bits and the X modifiers they stand for. Shift and Control are fixed core
// modifiers; Alt and Super sit on whichever of Mod1..Mod5 the keyboard's modifier mapping gives
// their keys, conventionally Mod1 and Mod4.
struct ModifierRow {
    quint32 storedBit;
    uint16_t conventionalMask;
    std::array<xcb_keysym_t, 2> keysyms; // none (0) for the fixed core modifiers
};
constexpr std::array<ModifierRow, 4> modifierTable{{
    {KorvaneGlobalShortcut::commandModifier, XCB_MOD_MASK_CONTROL, {0, 0}},
    {KorvaneGlobalShortcut::shiftModifier, XCB_MOD_MASK_SHIFT, {0, 0}},
    {KorvaneGlobalShortcut::optionModifier, XCB_MOD_MASK_1, {keysymAltL, keysymAltR}},
    {KorvaneGlobalShortcut::controlModifier, XCB_MOD_MASK_4, {keysymSuperL, keysymSuperR}},
}};

// Qt keys outside Latin-1 and the function keys, and their X keysyms. Latin-1 keys (Qt's code is
// the character, letters upper-case) have the same code as their keysym; F1..F35 run in step.
struct KeyRow {
    int qtKey;
    xcb_keysym_t keysym;
};
constexpr std::array<KeyRow, 23> keyTable{{
    {Qt::Key_Escape, 0xff1b},   {Qt::Key_Tab, 0xff09},      {Qt::Key_Backtab, 0xfe20},
    {Qt::Key_Backspace, 0xff08}, {Qt::Key_Return, 0xff0d},  {Qt::Key_Enter, 0xff8d},
    {Qt::Key_Insert, 0xff63},   {Qt::Key_Delete, 0xffff},   {Qt::Key_Pause, 0xff13},
    {Qt::Key_Print, 0xff61},    {Qt::Key_SysReq, 0xff15},   {Qt::Key_Clear, 0xff0b},
    {Qt::Key_Home, 0xff50},     {Qt::Key_End, 0xff57},      {Qt::Key_Left, 0xff51},
    {Qt::Key_Up, 0xff52},       {Qt::Key_Right, 0xff53},    {Qt::Key_Down, 0xff54},
    {Qt::Key_PageUp, 0xff55},   {Qt::Key_PageDown, 0xff56}, {Qt::Key_Menu, 0xff67},
    {Qt::Key_Help, 0xff6a},     {Qt::Key_Space, 0x20},
}};

std::optional<xcb_keysym_t> keysymForQtKey(quint32 qtKey)
{
    if ((qtKey >= 0x20 && qtKey <= 0x7e) || (qtKey >= 0xa0 && qtKey <= 0xff))
        return qtKey;
    if (qtKey >= quint32(Qt::Key_F1) && qtKey <= quint32(Qt::Key_F35))
        return keysymF1 + (qtKey - quint32(Qt::Key_F1));
    for (const KeyRow& row : keyTable) {
        if (quint32(row.qtKey) == qtKey)
            return row.keysym;
    }
    return std::nullopt;
}

// The keyboard's key-code-to-keysym table, as the X server has it now.
class KeyboardMapping {
public:
    explicit KeyboardMapping(xcb_connection_t* connection)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        m_first = setup->min_keycode;
        const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
        m_reply.reset(xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, m_first, count), nullptr));
        if (m_reply) {
            m_keysyms = xcb_get_keyboard_mapping_keysyms(m_reply.get());
            m_length = xcb_get_keyboard_mapping_keysyms_length(m_reply.get());
            m_perKeycode = m_reply->keysyms_per_keycode;
        }
    }

    // The first key code whose unshifted or shifted symbol is `keysym`, else the first that has it
    // anywhere (another group or level); 0 when no key gives it.
    xcb_keycode_t keycodeFor(xcb_keysym_t keysym) const
    {
        if (m_perKeycode == 0)
            return 0;
        for (int columns : {std::min(2, int(m_perKeycode)), int(m_perKeycode)}) {
            for (int index = 0; index + m_perKeycode <= m_length; index += m_perKeycode) {
                for (int column = 0; column < columns; ++column) {
                    if (m_keysyms[index + column] == keysym)
                        return xcb_keycode_t(m_first + index / m_perKeycode);
                }
            }
        }
        return 0;
    }

    bool keycodeHas(xcb_keycode_t keycode, xcb_keysym_t keysym) const
    {
        if (m_perKeycode == 0 || keycode < m_first)
            return false;
        const int index = (keycode - m_first) * m_perKeycode;
        if (index + m_perKeycode > m_length)
            return false;
        return std::find(m_keysyms + index, m_keysyms + index + m_perKeycode, keysym) != m_keysyms + index + m_perKeycode;
    }

private:
    KorvaneXcbReply<xcb_get_keyboard_mapping_reply_t> m_reply;
    const xcb_keysym_t* m_keysyms = nullptr;
    int m_length = 0;
    int m_perKeycode = 0;
    xcb_keycode_t m_first = 0;
};

// Which of Mod1..Mod5 carries a key giving one of `keysyms`; 0 when none does.
uint16_t modifierMaskFor(xcb_connection_t* connection, const KeyboardMapping& keyboard,
                         std::initializer_list<xcb_keysym_t> keysyms)
{
    KorvaneXcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply)
        return 0;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // Indexes 0 to 2 are Shift, Lock and Control; 3 to 7 are Mod1 to Mod5.
    for (int modifier = 3; modifier < 8; ++modifier) {
        for (int slot = 0; slot < perModifier; ++slot) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + slot];
            if (keycode == 0)
                continue;
            for (xcb_keysym_t keysym : keysyms) {
                if (keyboard.keycodeHas(keycode, keysym))
                    return uint16_t(1u << modifier);
            }
        }
    }
    return 0;
}

// The server handles each client's requests on its own schedule, so a release that was only sent
// can still be pending when another client (or the recorder's own key press) asks for the
// combination. One round trip makes it done when the call returns.
void waitUntilHandled(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

// One shortcut as the X server knows it: a key code and modifiers, grabbed on every root window
// once for each combination of the lock modifiers.
struct KorvaneGlobalHotKeyController::Grab {
    KorvaneGlobalShortcut shortcut;
    std::vector<xcb_window_t> roots;
    xcb_keycode_t keycode = 0;
    uint16_t modifiers = 0;
    uint16_t lockModifiers = 0;
    std::vector<uint16_t> variants;

    static std::optional<Grab> resolve(xcb_connection_t* connection, const KorvaneGlobalShortcut& shortcut)
    {
        const std::optional<xcb_keysym_t> keysym = keysymForQtKey(shortcut.keyCode);
        if (!keysym)
            return std::nullopt;
        const KeyboardMapping keyboard(connection);
        Grab grab;
        grab.shortcut = shortcut;
        grab.keycode = keyboard.keycodeFor(*keysym);
        if (grab.keycode == 0)
            return std::nullopt;

        for (const ModifierRow& row : modifierTable) {
            if (!(shortcut.carbonModifiers & row.storedBit))
                continue;
            uint16_t mask = row.conventionalMask;
            if (row.keysyms[0] != 0) {
                if (const uint16_t mapped = modifierMaskFor(connection, keyboard, {row.keysyms[0], row.keysyms[1]}))
                    mask = mapped;
            }
            grab.modifiers |= mask;
        }

        const uint16_t numLock = modifierMaskFor(connection, keyboard, {keysymNumLock});
        grab.lockModifiers = uint16_t(XCB_MOD_MASK_LOCK | numLock);
        for (uint16_t locks : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), numLock, uint16_t(XCB_MOD_MASK_LOCK | numLock)}) {
            const uint16_t variant = grab.modifiers | locks;
            if (std::find(grab.variants.begin(), grab.variants.end(), variant) == grab.variants.end())
                grab.variants.push_back(variant);
        }

        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
            grab.roots.push_back(it.data->root);
        return grab;
    }
};

// Sees every X event Qt reads, on the main thread, before Qt handles it.
class KorvaneGlobalHotKeyController::NativeFilter : public QAbstractNativeEventFilter {
public:
    explicit NativeFilter(KorvaneGlobalHotKeyController& owner) : m_owner(owner) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
            m_owner.handleKeyPress(event);
        // Qt goes on with the event either way: it takes the press's time as its own X11 time,
        // which the activation of the settings window then hands to the window manager. A key
        // press on the root window reaches no window of ours.
        return false;
    }

private:
    KorvaneGlobalHotKeyController& m_owner;
};

KorvaneGlobalHotKeyController::KorvaneGlobalHotKeyController(QObject* parent)
    : QObject(parent), m_connection(korvaneX11Connection())
{
    if (m_connection) {
        m_filter = std::make_unique<NativeFilter>(*this);
        QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
    }
}

KorvaneGlobalHotKeyController::~KorvaneGlobalHotKeyController()
{
    onTrigger = nullptr;
    // Once the application object is gone, so is Qt's X connection, and with it every grab.
    if (!QCoreApplication::instance())
        return;
    if (m_registration && !m_suspended)
        ungrab(*m_registration);
    if (m_filter)
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
}

QString KorvaneGlobalHotKeyController::unavailableReason()
{
    if (korvaneX11Connection())
        return {};
    const QString platform = QGuiApplication::platformName();
    return u"global shortcut unavailable: it needs an X11 session or XWayland, and the display platform is \"%1\""_s
        .arg(platform.isEmpty() ? u"none"_s : platform);
}

QString KorvaneGlobalHotKeyController::takenReason(const KorvaneGlobalShortcut& shortcut)
{
    return u"global shortcut unavailable: %1 is taken by another program"_s.arg(shortcut.title);
}

bool KorvaneGlobalHotKeyController::registerShortcut(const std::optional<KorvaneGlobalShortcut>& shortcut)
{
    if (m_registration) {
        if (!m_suspended)
            ungrab(*m_registration);
        m_registration.reset();
    }
    if (!shortcut || !m_connection)
        return false;
    std::optional<Grab> wanted = Grab::resolve(m_connection, *shortcut);
    if (!wanted || !grab(*wanted))
        return false;
    m_refused.reset();
    // While suspended the combination must reach the recorder: the grab only showed that it is free.
    if (m_suspended)
        ungrab(*wanted);
    m_registration = std::make_unique<Grab>(std::move(*wanted));
    return true;
}

bool KorvaneGlobalHotKeyController::hasHotKey() const
{
    return m_registration != nullptr;
}

void KorvaneGlobalHotKeyController::suspend()
{
    if (m_suspended)
        return;
    m_suspended = true;
    if (m_registration)
        ungrab(*m_registration);
}

void KorvaneGlobalHotKeyController::resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    if (m_registration && !grab(*m_registration))
        m_registration.reset();
    else if (m_registration)
        m_refused.reset();
}

// Grabs every variant on every root, or nothing: a refused grab (BadAccess: another client holds
// the combination) releases the ones already made.
bool KorvaneGlobalHotKeyController::grab(const Grab& wanted)
{
    struct Request {
        xcb_window_t root;
        uint16_t modifiers;
        xcb_void_cookie_t cookie;
    };
    std::vector<Request> requests;
    for (xcb_window_t root : wanted.roots) {
        for (uint16_t modifiers : wanted.variants) {
            requests.push_back({root, modifiers,
                                xcb_grab_key_checked(m_connection, 0, root, modifiers, wanted.keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    bool allGranted = true;
    bool taken = false;
    std::vector<Request> granted;
    for (const Request& request : requests) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, request.cookie)) {
            allGranted = false;
            taken = taken || error->error_code == badAccess;
            std::free(error);
        } else {
            granted.push_back(request);
        }
    }
    if (!allGranted) {
        for (const Request& request : granted)
            xcb_ungrab_key(m_connection, wanted.keycode, request.root, request.modifiers);
        waitUntilHandled(m_connection);
    }
    // Said once for a combination another client holds, until a grab of ours is granted again.
    if (taken && m_refused != wanted.shortcut) {
        m_refused = wanted.shortcut;
        emit shortcutTaken(wanted.shortcut);
    }
    return allGranted && !requests.empty();
}

void KorvaneGlobalHotKeyController::ungrab(const Grab& held)
{
    for (xcb_window_t root : held.roots) {
        for (uint16_t modifiers : held.variants)
            xcb_ungrab_key(m_connection, held.keycode, root, modifiers);
    }
    waitUntilHandled(m_connection);
}

bool KorvaneGlobalHotKeyController::handleKeyPress(const void* message)
{
    const auto* event = static_cast<const xcb_key_press_event_t*>(message);
    if (!m_registration || m_suspended || event->detail != m_registration->keycode)
        return false;
    const std::vector<xcb_window_t>& roots = m_registration->roots;
    if (std::find(roots.begin(), roots.end(), event->event) == roots.end())
        return false;
    // Only key modifiers count (the low 8 bits); the lock keys may be in any state.
    const uint16_t ignored = m_registration->lockModifiers & ~m_registration->modifiers;
    const uint16_t modifiers = uint16_t(event->state & 0xff & ~ignored);
    if (modifiers != m_registration->modifiers)
        return false;
    m_lastTriggerTimestamp = event->time;
    QMetaObject::invokeMethod(this, &KorvaneGlobalHotKeyController::trigger, Qt::QueuedConnection);
    return true;
}

void KorvaneGlobalHotKeyController::trigger()
{
    // A copy: the callback may replace itself or release the controller.
    if (const std::function<void()> callback = onTrigger)
        callback();
}

#include "moc_KorvaneGlobalHotKeyController.cpp"
