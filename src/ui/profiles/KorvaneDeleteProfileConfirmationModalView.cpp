/*
 * Builds and runs a dialog that lets one profile be deleted after its internal name has been
 * typed. The constructor lays out the text, name chip and field as a body above a button bar, and
 * updateFromStore() derives the buttons and the progress row from two inputs: the typed text and
 * the store's saving flag. Typing calls it directly, while store changes reach it through
 * m_update. deleteProfile() checks the same two inputs again, starts the store's asynchronous
 * deletion and closes the sheet from the completion callback. reject() holds the sheet open while
 * a save runs.
 */
#include "KorvaneDeleteProfileConfirmationModalView.h"

#include "KorvaneBodyAndButtons.h"
#include "KorvaneDivider.h"
#include "KorvaneGuard.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneScreenFit.h"
#include "KorvaneStore.h"
#include "KorvaneSymbols.h"
#include "KorvaneText.h"
#include "KorvaneWarningBanner.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

// The confirming button. The style draws a default button and a focused one alike, so this one,
// default from the start, adds our focus mark.
class DeleteSheetConfirmButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The style paints first and the ring goes over it; in the other order the button's own
        // background would cover the ring.
        QPushButton::paintEvent(event);
        if (hasFocus()) {
            QPainter painter(this);
            KorvaneLook::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 4);
        }
    }
};

// The name in a small rounded chip with a copy symbol (a checkmark once copied); a click copies.
class DeleteSheetNameChip final : public QAbstractButton {
public:
    // The name is painted as every view draws a name; it is not the button's text, where "&"
    // would make a keyboard shortcut of the next letter. A click copies it as it is.
    DeleteSheetNameChip(const QString& name, QWidget* parent)
        : QAbstractButton(parent), m_name(name), m_shown(KorvaneText::shownName(name))
    {
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // Sets the first tooltip too, so the chip starts in the same state it returns to after a
        // copy.
        setCopied(false);
    }

    void setCopied(bool copied)
    {
        m_copied = copied;
        setToolTip(copied ? u"Copied"_s : u"Click to copy"_s);
        update();
    }
    QString symbol() const { return m_copied ? u"checkmark"_s : u"doc.on.doc"_s; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(nameFont());
        // Left margin, text, gap, symbol slot, right margin: a name 60 wide gives 7 + 60 + 5 + 12
        // + 7 = 91. paintEvent() places the text at 7 and the symbol at 7 + textWidth + 5, so
        // these numbers must change together.
        return {7 + metrics.horizontalAdvance(m_shown) + 5 + 12 + 7, metrics.height() + 2 * 3};
    }
    // The same as the size hint, so a layout short of room does not squeeze the chip and cut the
    // name it asks the user to type.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
        // Inset by half a unit so that the outline, one unit wide and centred on its path, stays
        // inside the widget and falls on whole pixels at scale 1.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 5, 5);
        painter.fillPath(shape, KorvaneLook::withOpacity(colors.primary, isDown() ? 0.14 : 0.08));
        painter.setPen(QPen(KorvaneLook::withOpacity(hasFocus() ? colors.accent : colors.primary,
                                                     hasFocus() ? 0.8 : 0.12),
                            1));
        painter.drawPath(shape);
        painter.setFont(nameFont());
        painter.setPen(colors.primary);
        const QFontMetrics metrics(nameFont());
        const int textWidth = metrics.horizontalAdvance(m_shown);
        // The flags are chosen from the raw name, while the text drawn is the shown form that was
        // also measured for textWidth.
        painter.drawText(QRectF(7, 0, textWidth, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | KorvanePlainText::nameTextFlags(m_name), m_shown);
        const QPixmap glyph = KorvaneSymbols::pixmap(symbol(), KorvaneSymbols::glyphPixelSize(10), colors.primary,
                                                     devicePixelRatioF());
        const QSizeF size = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF(7 + textWidth + 5, (height() - size.height()) / 2), glyph);
    }

private:
    static QFont nameFont() { return KorvaneLook::font(12, QFont::Medium); }

    QString m_name;
    // The form that is measured and painted; m_name stays raw for the text flags.
    QString m_shown;
    bool m_copied = false;
};

// The trash symbol in a circle: red on red at 14 %.
class DeleteSheetSymbol final : public QWidget {
public:
    explicit DeleteSheetSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor red = KorvaneLook::colors(palette()).red;
        painter.setPen(Qt::NoPen);
        painter.setBrush(KorvaneLook::withOpacity(red, 0.14));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const QPixmap glyph = KorvaneSymbols::pixmap(u"trash"_s, 22, red, devicePixelRatioF());
        // The pixmap is made for the screen's pixel ratio, so it is centred by its logical size:
        // at ratio 2 a pixmap 44 pixels wide counts as 22 and starts at (40 - 22) / 2 = 9.
        const QSizeF size = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), glyph);
    }
};

} // namespace

// Keeps its own copy of the profile, so the name to type and the name sent to the store stay the
// same for the life of the sheet. The store is held weakly and onDeleted may be empty.
KorvaneDeleteProfileConfirmationModalView::KorvaneDeleteProfileConfirmationModalView(KorvaneStore& store,
                                                                                     const KorvaneProfile& profile,
                                                                                     std::function<void()> onDeleted,
                                                                                     QWidget* parent)
    : QDialog(parent), m_store(&store), m_profile(profile), m_onDeleted(std::move(onDeleted))
{
    setObjectName(u"deleteProfile"_s);
    setWindowTitle(u"Delete profile?"_s);
    setWindowModality(Qt::WindowModal);
    setAutoFillBackground(true);
    QPalette own = palette();
    own.setColor(QPalette::Window, KorvaneLook::colors(palette()).windowBackground);
    setPalette(own);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    auto* parts = new KorvaneBodyAndButtons(this);
    parts->setPreferredWidth(sheetWidth);
    frame->addWidget(parts);
    // Its own width, or the screen's where that is narrower (its text wraps), as tall as its
    // content at that width; on a shorter screen the content scrolls above the buttons. Its frame
    // is kept on the screen, also after the screens change.
    auto* fit = KorvaneScreenFit::attach(this, KorvaneScreenFit::Sizing::fixed);
    // The height is asked for at the width actually granted, because wrapped text grows taller as
    // it narrows: a room 800 wide gives 620, a room 500 wide gives 500 and a taller body. The
    // lambda uses parts, a child of this dialog.
    fit->setSizeForRoom([parts](QSize room) {
        const int width = std::min(sheetWidth, room.width());
        return QSize(width, parts->heightForWidth(width));
    });

    auto* content = new QWidget(parts);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(18);
    header->addWidget(new DeleteSheetSymbol(content), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(new KorvaneLabel(u"Delete profile?"_s, TextStyle::modalTitle, Role::primary, {}, content));
    // The sentence shows displayName, while the chip, the field's hint and the comparison use
    // name. The two can differ, which is why the chip spells out what to type.
    auto* body = new KorvaneLabel(u"This removes "_s + KorvaneText::shownName(profile.displayName)
                                      + u" from Korvane configuration. Active routing keeps using the current runtime "
                                        u"until the router is restarted."_s,
                                  TextStyle::modalBody, Role::secondary, {}, content);
    body->setObjectName(u"deleteProfile.body"_s);
    body->setWordWrap(true);
    texts->addWidget(body);
    header->addLayout(texts, 1);
    column->addLayout(header);

    column->addWidget(new KorvaneWarningBanner(std::nullopt, u"This action cannot be undone from Korvane."_s,
                                               std::nullopt, std::nullopt, content));

    auto* confirm = new QVBoxLayout;
    confirm->setSpacing(8);
    auto* request = new QHBoxLayout;
    request->setSpacing(6);
    request->addWidget(new KorvaneLabel(u"Type"_s, TextStyle::modalBody, Role::secondary, {}, content));
    auto* chip = new DeleteSheetNameChip(profile.name, content);
    chip->setObjectName(u"deleteProfile.chip"_s);
    m_chip = chip;
    connect(chip, &QAbstractButton::clicked, this, &KorvaneDeleteProfileConfirmationModalView::copyName);
    request->addWidget(chip);
    request->addWidget(new KorvaneLabel(u"to confirm."_s, TextStyle::modalBody, Role::secondary, {}, content));
    request->addStretch(1);
    confirm->addLayout(request);
    m_field = new QLineEdit(content);
    m_field->setObjectName(u"deleteProfile.field"_s);
    // The field takes the name as it is; its hint shows it as the chip does.
    m_field->setPlaceholderText(KorvaneText::shownName(profile.name));
    KorvaneLook::keepPlaceholderReadable(m_field);
    m_field->setFont(KorvaneLook::font(12));
    m_field->setAccessibleName(u"Profile name to confirm"_s);
    // Runs on each edit, so the delete button follows the text at once, also when a matching name
    // is changed again.
    connect(m_field, &QLineEdit::textChanged, this, [this] { updateFromStore(); });
    confirm->addWidget(m_field);
    column->addLayout(confirm);
    parts->setBody(content);

    auto* bar = new QWidget(parts);
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    barLayout->addWidget(new KorvaneDivider(bar));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(18, 18, 18, 18);
    buttons->setSpacing(12);
    m_progress = new QWidget(bar);
    m_progress->setObjectName(u"deleteProfile.progress"_s);
    auto* progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    m_spinner = new KorvaneRuntimeStateIndicator(
        {false, u"starting"_s, {}, 0, false, {u"Deleting profile..."_s, {}}}, m_progress);
    progressLayout->addWidget(m_spinner);
    progressLayout->addWidget(
        new KorvaneLabel(u"Deleting profile..."_s, TextStyle::callout, Role::secondary, {}, m_progress));
    buttons->addWidget(m_progress);
    // Takes up the free width, so Cancel and Delete Profile stay at the right edge whether the
    // progress row is visible or hidden.
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, bar);
    m_cancel->setObjectName(u"deleteProfile.cancel"_s);
    m_cancel->setFont(KorvaneLook::font(TextStyle::body));
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one takes
    // over as the default. Without this, Delete Profile would lose that role while Cancel has the
    // focus.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &KorvaneDeleteProfileConfirmationModalView::reject);
    buttons->addWidget(m_cancel);
    m_delete = new DeleteSheetConfirmButton(u"Delete Profile"_s, bar);
    m_delete->setObjectName(u"deleteProfile.confirm"_s);
    m_delete->setFont(KorvaneLook::font(TextStyle::body, QFont::Medium));
    // Return presses it (a disabled default button takes no Return).
    m_delete->setDefault(true);
    // Red is set for the active and inactive groups alone; the disabled group keeps its own
    // colour, so a locked button still looks locked.
    QPalette destructive = m_delete->palette();
    destructive.setColor(QPalette::Active, QPalette::ButtonText, KorvaneLook::colors(palette()).red);
    destructive.setColor(QPalette::Inactive, QPalette::ButtonText, KorvaneLook::colors(palette()).red);
    m_delete->setPalette(destructive);
    connect(m_delete, &QPushButton::clicked, this, &KorvaneDeleteProfileConfirmationModalView::deleteProfile);
    buttons->addWidget(m_delete);
    barLayout->addLayout(buttons);
    parts->setButtonBar(bar);

    // Goes through m_update rather than straight to updateFromStore(), so the buttons may trail
    // the store for a moment. deleteProfile() and reject() therefore read the saving flag
    // themselves.
    connect(&store, &KorvaneStore::isSavingSettingsChanged, this, [this] { m_update.schedule(); });
    // The first state has to be set by hand, as neither the field nor the store has signalled a
    // change yet. A save that is already running locks the sheet from the start.
    updateFromStore();
    m_field->setFocus();
    // Its size from the start; it is fitted again when it is shown.
    fit->fit();
}

bool KorvaneDeleteProfileConfirmationModalView::canDelete(const QString& confirmationText, const QString& profileName)
{
    // Spaces are forgiven around the typed text alone, not inside it or in the letters' case: for
    // the profile "work", " work " matches, but "Work" and "wo rk" do not.
    return KorvaneText::trimmed(confirmationText) == profileName;
}

bool KorvaneDeleteProfileConfirmationModalView::canDelete() const
{
    return canDelete(m_field->text(), m_profile.name);
}

void KorvaneDeleteProfileConfirmationModalView::copyName()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        // The raw name and not the shown form, because the pasted text is compared with
        // m_profile.name in canDelete().
        clipboard->setText(m_profile.name);
    }
    m_copied = true;
    // The cast holds because the constructor stores a DeleteSheetNameChip in m_chip and nothing
    // else assigns it.
    static_cast<DeleteSheetNameChip*>(m_chip)->setCopied(true);
    // Every copy has its own timer and none is cancelled: the first to run out takes the mark away.
    QTimer::singleShot(copiedMilliseconds, this, [this] {
        // With copies at 0 and 1000 ms, the first timer clears the mark at 1500 ms, 500 ms after
        // the second copy. The sheet is the timer's context object, so nothing runs once it is
        // destroyed.
        m_copied = false;
        static_cast<DeleteSheetNameChip*>(m_chip)->setCopied(false);
    });
}

void KorvaneDeleteProfileConfirmationModalView::deleteProfile()
{
    // Checked here and not just through the button's enabled state: the method is public, and that
    // state can lag behind the store. A second call during a running deletion stops at the saving
    // flag.
    if (!m_store || !canDelete() || m_store->isSavingSettings())
        return;
    // The call returns before the outcome is known. The callback gets it as `deleted` and works on
    // the sheet it is handed; on false the sheet stays open with the typed name, ready for another
    // try.
    korvaneWhenDone(this, m_store->editors().deleteDraftProfileAsync(m_profile.name),
                    [](KorvaneDeleteProfileConfirmationModalView* sheet, bool deleted) {
                        if (!deleted)
                            return; // the store's sentence is in the editor's message line
                        // Taken before the callback runs, since afterwards `sheet` may be a
                        // dangling pointer that cannot be tested.
                        const QPointer<KorvaneDeleteProfileConfirmationModalView> alive = sheet;
                        if (sheet->m_onDeleted)
                            sheet->m_onDeleted();
                        // onDeleted may have closed the editor, and this sheet with it.
                        if (alive)
                            alive->accept();
                    });
    // The store is saving now: lock the buttons at once.
    updateFromStore();
}

void KorvaneDeleteProfileConfirmationModalView::reject()
{
    // Qt sends Escape and the window's close button through reject(), so this one check covers
    // them along with Cancel. accept() does not pass here, so a finished deletion can close the
    // sheet regardless of the flag.
    if (m_store && m_store->isSavingSettings())
        return;
    QDialog::reject();
}

void KorvaneDeleteProfileConfirmationModalView::updateFromStore()
{
    // A store that is gone counts as not saving, so Cancel is not left disabled for good.
    const bool saving = m_store && m_store->isSavingSettings();
    m_progress->setVisible(saving);
    m_cancel->setEnabled(!saving);
    m_delete->setEnabled(!saving && canDelete());
}

#include "moc_KorvaneDeleteProfileConfirmationModalView.cpp"
