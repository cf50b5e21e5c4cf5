/*
 * Builds one settings row and keeps it in step with two sources, the preferences and the recorder
 * it owns. Change signals from both go to scheduleUpdate(), and the update it schedules runs
 * updateFromModel(), which reads the current state afresh and rewrites the texts, the colours and
 * the menu. Input goes the other way: a menu entry calls choose(), which writes the preference,
 * and the record button starts the recorder. The widgets are therefore never edited from a click
 * handler; the signal that follows the write brings the new state back.
 */
#include "KorvaneShortcutPreferenceRow.h"

#include "KorvaneAppPreferences.h"
#include "KorvaneGlobalShortcut.h"
#include "KorvaneLook.h"
#include "KorvaneSettingsLook.h"
#include "KorvaneShortcutRecorder.h"
#include "KorvaneSymbols.h"
#include "KorvaneWrappingRow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Menu and button texts treat '&' as a mnemonic marker.
QString escapedForMenu(QString text)
{
    // Doubling makes the character show as itself: a recorded title "Ctrl+&" becomes "Ctrl+&&" and
    // is displayed as "Ctrl+&" again.
    return text.replace(u'&', u"&&"_s);
}

} // namespace

KorvaneShortcutPreferenceRow::KorvaneShortcutPreferenceRow(KorvaneAppPreferences& preferences,
                                                           KorvaneGlobalHotKeyController* controller, QWidget* parent)
    : QWidget(parent), m_preferences(preferences)
{
    // The row must be the parent, because startRecording() derives the window it listens to from
    // the parent widget.
    m_recorder = new KorvaneShortcutRecorder(preferences, controller, this);

    // Beside the texts where the row has room, under them where it has not.
    auto* row = new KorvaneWrappingRow(this);
    row->setSpacing(18 + 18);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QLabel(u"Open settings shortcut"_s, this);
    title->setObjectName(u"shortcutRow.title"_s);
    title->setTextFormat(Qt::PlainText);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(u"shortcutRow.subtitle"_s);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(m_subtitle);
    row->setLead(texts);

    auto* controls = KorvaneSettingsLook::trailingColumn(250, this);
    auto* controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    controlsLayout->setSpacing(8);
    // The stretch comes first and takes the spare width, so the two fixed-width buttons sit at the
    // trailing edge. With the spacing they need 112 + 8 + 102 = 222 pixels.
    controlsLayout->addStretch(1);

    m_menuButton = new QToolButton(controls);
    m_menuButton->setObjectName(u"shortcutRow.menu"_s);
    m_menuButton->setAccessibleName(u"Open settings shortcut"_s);
    m_menuButton->setFixedWidth(112);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    // setMenu() does not take ownership, so the button is made the menu's parent to have it
    // deleted along with the button.
    m_menu = new QMenu(m_menuButton);
    m_menu->setObjectName(u"shortcutRow.menuItems"_s);
    m_menuButton->setMenu(m_menu);

    m_recordButton = new QPushButton(controls);
    m_recordButton->setObjectName(u"shortcutRow.record"_s);
    m_recordButton->setFixedWidth(102);
    connect(m_recordButton, &QPushButton::clicked, m_recorder, &KorvaneShortcutRecorder::startRecording);

    controlsLayout->addWidget(m_menuButton);
    controlsLayout->addWidget(m_recordButton);
    row->setTrail(controls);

    // Recording one combination calls four preference setters and also changes the recorder's
    // state and message. All of these signals share one slot that only schedules, and
    // updateFromModel() reads everything anew, so it does not matter which of them arrived.
    connect(&preferences, &KorvaneAppPreferences::settingsShortcutIDChanged, this, &KorvaneShortcutPreferenceRow::scheduleUpdate);
    connect(&preferences, &KorvaneAppPreferences::customSettingsShortcutTitleChanged, this, &KorvaneShortcutPreferenceRow::scheduleUpdate);
    connect(&preferences, &KorvaneAppPreferences::customSettingsShortcutKeyCodeChanged, this, &KorvaneShortcutPreferenceRow::scheduleUpdate);
    connect(&preferences, &KorvaneAppPreferences::customSettingsShortcutModifiersChanged, this, &KorvaneShortcutPreferenceRow::scheduleUpdate);
    connect(m_recorder, &KorvaneShortcutRecorder::isRecordingChanged, this, &KorvaneShortcutPreferenceRow::scheduleUpdate);
    connect(m_recorder, &KorvaneShortcutRecorder::recorderMessageChanged, this, &KorvaneShortcutPreferenceRow::scheduleUpdate);
    // No signal has fired yet, so the first fill is made directly; until then the subtitle, both
    // buttons and the menu are empty.
    updateFromModel();
}

KorvaneShortcutPreferenceRow::~KorvaneShortcutPreferenceRow()
{
    // The recorder is a child and is deleted only later, by the base class destructor. Stopping it
    // here lets its isRecordingChanged signal reach a row whose members, m_update among them,
    // still exist.
    m_recorder->stopRecording();
}

void KorvaneShortcutPreferenceRow::hideEvent(QHideEvent* event)
{
    m_recorder->stopRecording();
    QWidget::hideEvent(event);
}

void KorvaneShortcutPreferenceRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyLook() sets the palette of the subtitle label, not that of the row, so it does not
    // bring the row back here.
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

void KorvaneShortcutPreferenceRow::applyLook()
{
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    const QColor subtitleColor = m_recorder->recorderMessage().isEmpty() ? colors.secondary : colors.orange;
    // Once set, the label's text colour no longer follows the row's palette, which is why
    // applyLook() runs again after palette changes. The comparison avoids setting an equal
    // palette, which would only cause needless change events and repaints.
    if (m_subtitle->palette().color(QPalette::WindowText) != subtitleColor) {
        QPalette own = m_subtitle->palette();
        own.setColor(QPalette::WindowText, subtitleColor);
        m_subtitle->setPalette(own);
    }
    m_recordButton->setIcon(KorvaneSymbols::icon(u"keyboard"_s, colors.primary));
}

void KorvaneShortcutPreferenceRow::scheduleUpdate()
{
    m_update.schedule();
}

void KorvaneShortcutPreferenceRow::updateFromModel()
{
    // A recorder message takes precedence over the standing subtitle. applyLook() below tests the
    // same message for the colour, so text and colour change in one pass.
    const QString message = m_recorder->recorderMessage();
    m_subtitle->setText(message.isEmpty() ? subtitleText : message);
    m_menuButton->setText(escapedForMenu(m_preferences.settingsShortcutTitle()));
    m_recordButton->setText(m_recorder->isRecording() ? u"Press..."_s : u"Record"_s);
    applyLook();
    rebuildMenu();
}

void KorvaneShortcutPreferenceRow::rebuildMenu()
{
    // clear() also deletes the old actions, since the menu owns them, so no pointer to an action
    // may be kept across a rebuild.
    m_menu->clear();
    for (const KorvaneGlobalShortcut& preset : KorvaneGlobalShortcut::options()) {
        // The id is copied into the lambda, which runs long after the loop variable is gone.
        const QString id = preset.id;
        m_menu->addAction(escapedForMenu(preset.title), this, [this, id] { choose(id); });
    }
    const QString customTitle = m_preferences.customSettingsShortcutTitle();
    // The recorded combination is offered only once one has a title. Picking it changes the chosen
    // id alone and leaves the stored key and modifiers untouched.
    if (!customTitle.isEmpty()) {
        m_menu->addSeparator();
        m_menu->addAction(escapedForMenu(customTitle), this, [this] { choose(KorvaneAppPreferences::customShortcutID); });
    }
    m_menu->addSeparator();
    m_menu->addAction(u"Off"_s, this, [this] { choose(KorvaneAppPreferences::offShortcutID); });
}

void KorvaneShortcutPreferenceRow::choose(const QString& id)
{
    m_preferences.setSettingsShortcutID(id);
    // Clears a leftover hint, such as the one about a missing modifier, so that the next update
    // shows the normal subtitle again.
    m_recorder->setRecorderMessage(QString());
}

#include "moc_KorvaneShortcutPreferenceRow.cpp"
