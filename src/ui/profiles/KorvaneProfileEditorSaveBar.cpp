/*
 * Draws the profile editor's solid buttons and turns the store's state into the text, visibility
 * and enablement of the strip below the form. Store signals schedule a coalesced refresh, while
 * the two setters refresh at once when their value changes; both paths end in updateFromStore(),
 * which rewrites the controls. Clicks go the other way: delete to the callback, logout to the
 * store, and a save from the button or the shortcut through saveFrom(). The keyboard helper hears
 * of a save before it starts and again from a refresh that finds none running.
 */
#include "KorvaneProfileEditorSaveBar.h"

#include "KorvaneClampedLabel.h"
#include "KorvanePlainText.h"
#include "KorvaneSaveKeyboard.h"
#include "KorvaneStore.h"
#include "KorvaneWrappingRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

constexpr qreal saveBarFilledButtonRadius = 6;

// Fill, focus ring and hit test share this outline, so a click counts only inside the rounded
// shape: the corner point (0, 0) lies about 8.5 from the arc's centre at (6, 6), beyond the
// radius, and misses.
QPainterPath saveBarFilledButtonShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, saveBarFilledButtonRadius, saveBarFilledButtonRadius);
    return path;
}

} // namespace

// --- Filled button --------------------------------------------------------------------------

KorvaneFilledButton::KorvaneFilledButton(const QString& title, KorvaneLook::Tint fill, QWidget* parent)
    : QPushButton(parent), m_fill(fill)
{
    setFont(KorvaneLook::font(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setTitle(title);
}

void KorvaneFilledButton::setTitle(const QString& title)
{
    // m_title starts out empty, so an empty first title would match it; the text() test still lets
    // that call through.
    if (m_title == title && !text().isEmpty())
        return;
    m_title = title;
    KorvanePlainText::setButtonText(this, title);
    // The size hint follows the title, so the layout has to ask again when "Save Changes" becomes
    // "Saving...".
    updateGeometry();
    update();
}

QColor KorvaneFilledButton::currentFill() const
{
    // Resolved from the palette on each call, so a palette change needs no stored colour updated.
    const QColor fill = m_fill.resolve(KorvaneLook::colors(palette()));
    if (!isEnabled())
        return KorvaneLook::withOpacity(fill, 0.4);
    return isDown() ? KorvaneLook::withOpacity(fill, 0.82) : fill;
}

QSize KorvaneFilledButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A title 80 wide and 16 high gives 106 × 28.
    return {metrics.horizontalAdvance(m_title) + 2 * 13, metrics.height() + 2 * 6};
}

bool KorvaneFilledButton::hitButton(const QPoint& pos) const
{
    return saveBarFilledButtonShape(QRectF(rect())).contains(QPointF(pos));
}

void KorvaneFilledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(saveBarFilledButtonShape(QRectF(rect())), currentFill());
    if (hasFocus()) {
        painter.setPen(QPen(KorvaneLook::withOpacity(KorvaneLook::colors(palette()).primary, 0.35), 1.5));
        // Inset by half the 1.5 pen width, which keeps the whole stroke inside the widget instead
        // of clipped at its edge.
        painter.drawPath(saveBarFilledButtonShape(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75)));
    }
    painter.setFont(font());
    painter.setPen(Qt::white);
    // Draws m_title without a mnemonic flag, so an ampersand appears as typed.
    painter.drawText(rect(), Qt::AlignCenter, m_title);
}

// --- Save bar -------------------------------------------------------------------------------

KorvaneProfileEditorSaveBar::KorvaneProfileEditorSaveBar(KorvaneStore& store,
                                                         std::function<void(const KorvaneProfile&)> deleteProfile,
                                                         QWidget* parent)
    : QWidget(parent), m_store(&store), m_deleteProfile(std::move(deleteProfile))
{
    setObjectName(u"profileEditor.saveBar"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);

    m_message = new KorvaneClampedLabel(TextStyle::caption, Role::secondary, 2, this);
    m_message->setObjectName(u"profileEditor.message"_s);
    layout->addWidget(m_message);

    // Save beside the other two where the bar has room, under them where it has not.
    auto* row = new KorvaneWrappingRow;
    row->setSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_delete = new KorvaneFilledButton(u"Delete Profile"_s, Role::red, this);
    m_delete->setObjectName(u"profileEditor.delete"_s);
    // In a dialog, Return can press an auto-default button; this keeps Return in a field from
    // starting a deletion that way.
    m_delete->setAutoDefault(false);
    connect(m_delete, &QPushButton::clicked, this, [this] {
        // click() also works on a hidden button, so the profile is tested before it is
        // dereferenced; calling an empty callback would throw.
        if (m_selectedProfile && m_deleteProfile)
            m_deleteProfile(*m_selectedProfile);
    });
    buttons->addWidget(m_delete);
    m_logout = new QPushButton(u"Logout"_s, this);
    m_logout->setObjectName(u"profileEditor.logout"_s);
    m_logout->setFont(KorvaneLook::font(TextStyle::body));
    m_logout->setAutoDefault(false);
    connect(m_logout, &QPushButton::clicked, this, [this] {
        if (m_selectedProfile && m_store)
            m_store->logout(*m_selectedProfile);
    });
    buttons->addWidget(m_logout);
    auto* saveHolder = new QWidget(this);
    auto* saveRow = new QHBoxLayout(saveHolder);
    saveRow->setContentsMargins(0, 0, 0, 0);
    // Keeps Save at the trailing edge when it wraps onto its own line.
    saveRow->addStretch(1);
    m_save = new KorvaneFilledButton(u"Save Changes"_s, Role::accent, saveHolder);
    m_save->setObjectName(u"profileEditor.save"_s);
    m_save->setAutoDefault(false);
    m_save->setToolTip(u"Save Changes (Ctrl+S)"_s);
    connect(m_save, &QPushButton::clicked, this, [this] { saveFrom(m_save); });
    saveRow->addWidget(m_save);
    layout->addLayout(row);
    row->setLead(buttons);
    row->setTrail(saveHolder);

    const auto update = [this] { m_update.schedule(); };
    connect(&store, &KorvaneStore::lastActionMessageChanged, this, update);
    connect(&store, &KorvaneStore::isSavingSettingsChanged, this, update);
    connect(&store, &KorvaneStore::profileDraftChanged, this, update);
    connect(&store, &KorvaneStore::editableConfigChanged, this, update);
    updateFromStore();
}

void KorvaneProfileEditorSaveBar::setSelectedProfile(const std::optional<KorvaneProfile>& profile)
{
    if (m_selectedProfile == profile)
        return;
    // A copy, which Delete and Logout act on until the next call replaces it.
    m_selectedProfile = profile;
    updateFromStore();
}

void KorvaneProfileEditorSaveBar::setSaveOffered(bool offered)
{
    if (m_saveOffered == offered)
        return;
    m_saveOffered = offered;
    updateFromStore();
}

void KorvaneProfileEditorSaveBar::save()
{
    saveFrom(nullptr);
}

void KorvaneProfileEditorSaveBar::setKeyboard(KorvaneSaveKeyboard* keyboard)
{
    m_keyboard = keyboard;
    if (keyboard)
        keyboard->watchSaveButton(m_save);
}

// Reads the conditions afresh from the store, because Ctrl+S bypasses the button and the button
// can lag until the scheduled refresh runs.
void KorvaneProfileEditorSaveBar::saveFrom(QAbstractButton* button)
{
    // The button's state is the guard: nothing while a save runs or nothing changed.
    if (!m_store || !m_saveOffered || m_store->isSavingSettings() || !m_store->editors().profileDraftHasChanges())
        return;
    // Comes before the save, while the button is still enabled: the refresh during a save disables
    // it, and Qt moves focus off a disabled widget.
    if (m_keyboard)
        m_keyboard->saveStarts(button);
    m_store->editors().saveProfileDraft();
    // A save that ended at once shows so too.
    m_update.schedule();
}

void KorvaneProfileEditorSaveBar::updateFromStore()
{
    if (!m_store)
        return;
    const QString& message = m_store->lastActionMessage();
    m_message->setFullText(message);
    m_message->setVisible(!message.isEmpty());

    const bool saving = m_store->isSavingSettings();
    const bool hasProfile = m_selectedProfile.has_value();
    m_delete->setVisible(hasProfile);
    m_logout->setVisible(hasProfile);
    m_delete->setEnabled(!saving);
    m_logout->setEnabled(!saving);
    m_save->setTitle(saving ? u"Saving..."_s : u"Save Changes"_s);
    m_save->setVisible(m_saveOffered);
    m_save->setEnabled(m_saveOffered && !saving && m_store->editors().profileDraftHasChanges());
    // Runs on each refresh without a save, not just the first after one, and comes last so that
    // the buttons have their final state by then.
    if (!saving && m_keyboard)
        m_keyboard->saveEnded();
}

#include "moc_KorvaneProfileEditorSaveBar.cpp"
