#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class KorvaneAppPreferences;
class KorvaneGlobalHotKeyController;
class QKeyEvent;
class QWidget;

// Records a new settings shortcut from the keyboard and stores it as the custom shortcut.
//
// The recorder belongs to a widget (its parent) and records only what is typed into that widget's
// window. While recording, every key press sent to that window is taken here: the window's own
// shortcuts (such as Ctrl+S) do not fire and no widget sees the key. Keys typed into any other
// window reach it as usual, and recording ends, like Escape, when the window stops being the
// active one. The global shortcut's grab is released for as long as recording lasts, so that
// pressing the registered combination itself reaches the recorder, and it is restored however
// recording ends (Escape, a valid combination, the window deactivated, stopRecording(), the
// recorder going away). A recorder without a parent widget records only through handleKeyDown().
//
// A valid combination has at least one of Ctrl, Alt or Super (Meta) and one key that is not a
// modifier or lock key. Pressing a modifier or lock key alone (or a key Qt does not know) is
// ignored and recording goes on; Escape cancels. Confined to the main thread.
class KorvaneShortcutRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString recorderMessage READ recorderMessage WRITE setRecorderMessage NOTIFY recorderMessageChanged)

public:
    static inline const QString recordingHint = QStringLiteral("Press the shortcut to register, or Esc to cancel.");
    static inline const QString missingModifierHint = QStringLiteral("Use at least Ctrl, Alt, or Super.");

    // What a key press would record: its title in Qt's notation ("Ctrl+Alt+K"), the stored
    // modifier bits, and whether Ctrl, Alt or Super is among them (Shift alone does not count).
    struct Description {
        QString title;
        quint32 carbonModifiers = 0;
        bool hasPrimaryModifier = false;

        bool operator==(const Description&) const = default;
    };

    // `controller` may be none (nothing to suspend) and may go away before the recorder. The
    // window listened to is the parent widget's window at the time recording starts.
    KorvaneShortcutRecorder(KorvaneAppPreferences& preferences, KorvaneGlobalHotKeyController* controller,
                            QObject* parent = nullptr);
    ~KorvaneShortcutRecorder() override;

    bool isRecording() const { return m_isRecording; }
    // A hint shown in place of the row's subtitle when not empty.
    QString recorderMessage() const { return m_recorderMessage; }
    void setRecorderMessage(const QString& message);

    void startRecording();
    // Ends recording; the message stays as it is.
    void stopRecording();

    // One key press while recording: Escape cancels, a valid combination is stored, anything else
    // leaves a hint or is ignored. Always takes the key.
    void handleKeyDown(const QKeyEvent& event);

    static Description shortcutDescription(const QKeyEvent& event);
    static Description shortcutDescription(int key, Qt::KeyboardModifiers modifiers);
    // The key's name in Qt's notation ("K", ",", "Space", "Up"); "Key " and the code in decimal
    // when Qt has no name for it.
    static QString keyLabel(int key);
    // Modifier keys, lock keys and keys Qt does not know: never recorded on their own.
    static bool isModifierOrUnknownKey(int key);

signals:
    void isRecordingChanged(bool value);
    void recorderMessageChanged(const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the event's receiver (a widget or a native window) belongs to the recorded window.
    bool isRecordedWindow(QObject* receiver) const;

    KorvaneAppPreferences& m_preferences;
    QPointer<KorvaneGlobalHotKeyController> m_controller;
    QPointer<QWidget> m_window;
    bool m_isRecording = false;
    bool m_filterInstalled = false;
    bool m_grabSuspended = false;
    QString m_recorderMessage;
};
