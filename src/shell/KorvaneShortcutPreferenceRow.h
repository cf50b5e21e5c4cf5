#pragma once

#include "KorvaneCoalescedUpdate.h"

#include <QWidget>

class KorvaneAppPreferences;
class KorvaneGlobalHotKeyController;
class KorvaneShortcutRecorder;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The row of the "App" settings section that chooses the shortcut opening the settings window:
// a menu of the ready-made shortcuts, the last recorded one and "Off", and a button that records
// a new combination (see KorvaneShortcutRecorder). The row only writes preferences; the
// application registers the chosen shortcut again when they change. Recording ends when the row
// is hidden. The row colours its subtitle itself (orange while it shows the recorder's hint, else
// secondary); the other fonts and colours come from the settings page that places the row:
// objectNames "shortcutRow.title", "shortcutRow.subtitle", "shortcutRow.menu" and "shortcutRow.record".
class KorvaneShortcutPreferenceRow : public QWidget {
    Q_OBJECT

public:
    static inline const QString subtitleText = QStringLiteral("Global shortcut used to bring the settings window forward.");

    KorvaneShortcutPreferenceRow(KorvaneAppPreferences& preferences, KorvaneGlobalHotKeyController* controller,
                                 QWidget* parent = nullptr);
    ~KorvaneShortcutPreferenceRow() override;

    KorvaneShortcutRecorder& recorder() { return *m_recorder; }
    QMenu* shortcutMenu() const { return m_menu; }

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    void scheduleUpdate();
    void updateFromModel();
    void rebuildMenu();
    void choose(const QString& id);

    KorvaneAppPreferences& m_preferences;
    KorvaneShortcutRecorder* m_recorder = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QPushButton* m_recordButton = nullptr;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromModel(); }};
};
