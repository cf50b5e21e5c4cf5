/*
 * Captures a key combination by filtering the events of the whole application while recording is
 * on. startRecording() remembers the window, installs the filter and suspends the global shortcut;
 * eventFilter() picks out that window's key presses and passes them to handleKeyDown(), which
 * cancels, asks for another key or stores the result. Each ending goes through stopRecording() or
 * the destructor, and two flags record what has to be undone, so the filter and the suspended grab
 * are each released once per start. The static helpers turn a key and its modifiers into a title
 * and the stored bits, and need no recorder.
 */
#include "KorvaneShortcutRecorder.h"

#include "KorvaneAppPreferences.h"
#include "KorvaneGlobalHotKeyController.h"
#include "KorvaneGlobalShortcut.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>
#include <QWindow>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The modifiers a shortcut may hold, in the order its title names them.
struct TitleModifier {
    Qt::KeyboardModifier modifier;
    const char* name;
    // True where this modifier is enough to make a combination valid: Shift+K is refused,
    // Ctrl+Shift+K is accepted.
    bool primary;
};
// shortcutDescription() walks this table from top to bottom, so the title does not depend on the
// order in which the keys were pressed.
constexpr std::array<TitleModifier, 4> titleModifiers{{
    {Qt::ControlModifier, "Ctrl", true},
    {Qt::AltModifier, "Alt", true},
    {Qt::ShiftModifier, "Shift", false},
    {Qt::MetaModifier, "Meta", true},
}};

} // namespace

KorvaneShortcutRecorder::KorvaneShortcutRecorder(KorvaneAppPreferences& preferences,
                                                 KorvaneGlobalHotKeyController* controller, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_controller(controller)
{
}

KorvaneShortcutRecorder::~KorvaneShortcutRecorder()
{
    // Undoes the same two things as stopRecording() but emits nothing. The application object or
    // the controller may already be gone by now, hence both checks.
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    if (m_grabSuspended && m_controller)
        m_controller->resume();
}

void KorvaneShortcutRecorder::setRecorderMessage(const QString& message)
{
    // Repeated presses that lead to the same hint notify listeners only once.
    if (m_recorderMessage == message)
        return;
    m_recorderMessage = message;
    emit recorderMessageChanged(m_recorderMessage);
}

void KorvaneShortcutRecorder::startRecording()
{
    if (m_isRecording)
        return;
    // Set before the message changes, so a listener of recorderMessageChanged already reads
    // isRecording() as true.
    m_isRecording = true;
    const auto* owner = qobject_cast<QWidget*>(parent());
    // Without a parent widget the window stays null, isRecordedWindow() refuses every receiver,
    // and the filter lets all events through.
    m_window = owner ? owner->window() : nullptr;
    setRecorderMessage(recordingHint);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_filterInstalled = true;
    }
    if (m_controller) {
        m_controller->suspend();
        // Remembers that a resume() is owed; a start without a controller owes none.
        m_grabSuspended = true;
    }
    emit isRecordingChanged(true);
}

void KorvaneShortcutRecorder::stopRecording()
{
    // The undoing depends on the two flags and not on m_isRecording, and a second call finds them
    // cleared, so stopping twice does no harm.
    if (m_filterInstalled) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
        m_filterInstalled = false;
    }
    if (m_grabSuspended) {
        // Cleared before resume() is called, so a nested call to stopRecording() cannot resume a
        // second time.
        m_grabSuspended = false;
        if (m_controller)
            m_controller->resume();
    }
    if (!m_isRecording)
        return;
    m_isRecording = false;
    // Emitted last, when the filter is gone and the grab has been given back.
    emit isRecordingChanged(false);
}

void KorvaneShortcutRecorder::handleKeyDown(const QKeyEvent& event)
{
    if (!m_isRecording)
        return;
    // Tested before the modifiers are looked at, so Ctrl+Escape cancels too and Escape can never
    // be part of a shortcut.
    if (event.key() == Qt::Key_Escape) {
        setRecorderMessage(QString());
        stopRecording();
        return;
    }
    // A modifier pressed on its way to a combination: keep listening, keep the hint.
    if (isModifierOrUnknownKey(event.key()))
        return;

    const Description description = shortcutDescription(event);
    // A refused combination leaves recording on, so the user can simply try again.
    if (description.carbonModifiers == 0 || !description.hasPrimaryModifier) {
        setRecorderMessage(missingModifierHint);
        return;
    }
    // The choice is written last, so whoever reacts to it finds the new combination in place.
    m_preferences.setCustomSettingsShortcutTitle(description.title);
    m_preferences.setCustomSettingsShortcutKeyCode(quint32(event.key()));
    m_preferences.setCustomSettingsShortcutModifiers(description.carbonModifiers);
    m_preferences.setSettingsShortcutID(KorvaneAppPreferences::customShortcutID);
    // stopRecording() leaves the message alone, so the hint has to be cleared here.
    setRecorderMessage(QString());
    stopRecording();
}

KorvaneShortcutRecorder::Description KorvaneShortcutRecorder::shortcutDescription(const QKeyEvent& event)
{
    return shortcutDescription(event.key(), event.modifiers());
}

KorvaneShortcutRecorder::Description KorvaneShortcutRecorder::shortcutDescription(int key,
                                                                                   Qt::KeyboardModifiers modifiers)
{
    Description description;
    // For K with Alt and Ctrl held, the loop appends "Ctrl+" and then "Alt+", and keyLabel()
    // completes "Ctrl+Alt+K". Modifiers outside the table, such as the keypad flag, add nothing to
    // the title.
    for (const TitleModifier& row : titleModifiers) {
        if (!(modifiers & row.modifier))
            continue;
        description.title += QLatin1StringView(row.name) + u'+';
        description.hasPrimaryModifier = description.hasPrimaryModifier || row.primary;
    }
    description.carbonModifiers = KorvaneGlobalShortcut::carbonModifiersFor(modifiers);
    description.title += keyLabel(key);
    return description;
}

QString KorvaneShortcutRecorder::keyLabel(int key)
{
    // Portable text is not translated, so a stored title does not depend on the language in use.
    const QString name = QKeySequence(key).toString(QKeySequence::PortableText);
    // Qt writes a code it has no name for as if it were a character, which it is not.
    if (name.isEmpty() || !QStringView(name).isValidUtf16() || name.contains(QChar::ReplacementCharacter))
        return u"Key "_s + QString::number(key);
    return name;
}

bool KorvaneShortcutRecorder::isModifierOrUnknownKey(int key)
{
    // With Ctrl held, pressing Alt arrives as a key press of its own that already carries Ctrl.
    // Were it not listed here, it would be stored as a finished combination before the real key
    // came.
    switch (key) {
    case 0:
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

bool KorvaneShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_isRecording)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (!isRecordedWindow(watched))
            break;
        // Claimed for the key press that follows, so no shortcut of the window fires.
        event->accept();
        return true;
    case QEvent::KeyPress:
        if (!isRecordedWindow(watched))
            break;
        // Accepted, so the press is not handed on to the parent widgets (and here again).
        event->accept();
        // This may end recording and so remove the filter from inside its own call, which Qt
        // permits. The press is consumed even when handleKeyDown() ignores it.
        handleKeyDown(*static_cast<QKeyEvent*>(event));
        return true;
    case QEvent::WindowDeactivate:
        // The user went to another window: what they type there is theirs.
        if (m_window && watched == m_window) {
            setRecorderMessage(QString());
            stopRecording();
        }
        // The window still receives its deactivation event, because the filter only observes it.
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool KorvaneShortcutRecorder::isRecordedWindow(QObject* receiver) const
{
    if (!m_window || !receiver)
        return false;
    // A key event can pass the filter on its way to the native window as well as to a widget, so
    // both kinds of receiver are recognised.
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver)->window() == m_window;
    const auto* window = qobject_cast<QWindow*>(receiver);
    // The handle is null while the widget has no native window, and the cast gives null for other
    // objects. Without the first test those two nulls would compare equal.
    return window && window == m_window->windowHandle();
}

#include "moc_KorvaneShortcutRecorder.cpp"
