/*
 * Supplies the building blocks for the menu's tables: caption row, data rows, the panel that
 * stacks them, small buttons and labels, a summary panel and the section that picks between table
 * and summary. Caption row and data rows take the same column list and apply the same margins,
 * spacing and widths, which is what keeps them aligned. A narrow switch travels from section to
 * panel to caption and rows. A section first gets its form from chooseForm(), and showForm() then
 * makes the widgets follow it.
 */
#include "KorvaneMenuTable.h"

#include "KorvaneGlassPanel.h"
#include "KorvaneLabel.h"
#include "KorvanePlainText.h"
#include "KorvaneSymbolView.h"
#include "KorvaneSymbols.h"
#include "KorvaneWarningBanner.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The copy button's text and symbol sizes (caption and caption 2) and the gap between them.
constexpr qreal menuCopyTextPoints = 10;
constexpr qreal menuCopySymbolPoints = 10;
constexpr int menuCopyGap = 5;
// The retry button adds 2 points to this when it paints.
constexpr qreal menuRetrySymbolPoints = 10;

// Horizontal alignment inside a column box, vertically centred.
Qt::Alignment menuTableCellAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped and a missing horizontal one becomes left: AlignRight with
    // AlignTop gives right and centred, AlignTop alone gives left and centred.
    return (alignment & Qt::AlignHorizontal_Mask ? alignment & Qt::AlignHorizontal_Mask : Qt::AlignLeft)
        | Qt::AlignVCenter;
}

} // namespace

int KorvaneMenuTable::rowWidth(const QList<Column>& columns, bool narrow)
{
    // Counts just the columns that have a width in this mode. With three columns, one of them 0
    // when narrow, the result is both margins, two widths and a single gap. This matches the rows,
    // where a hidden column takes no spacing either.
    int width = 2 * margin;
    int shown = 0;
    for (const auto& column : columns) {
        if (column.widthIn(narrow) > 0) {
            width += column.widthIn(narrow);
            ++shown;
        }
    }
    return width + qMax(0, shown - 1) * spacing;
}

int KorvaneMenuTable::connectionCount(qint64 count)
{
    // Clamped before the cast, so a count beyond the int range stays at its limit: 3,000,000,000
    // becomes 2,147,483,647 instead of wrapping to a negative number.
    return int(std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

KorvaneLook::Tint KorvaneMenuTable::accentColor(const QList<KorvaneProfile>& profiles, const QString& profile)
{
    // The first profile with exactly this name decides. An unknown or empty list ends in the
    // secondary grey.
    for (const auto& candidate : profiles) {
        if (candidate.name == profile) {
            const KorvaneRgb rgb = candidate.profileAccentColor();
            return QColor(rgb.red, rgb.green, rgb.blue);
        }
    }
    return KorvaneLook::Role::secondary;
}

void KorvaneMenuTable::copyToClipboard(const QString& text)
{
    auto* clipboard = QGuiApplication::clipboard();
    // Without a clipboard the call has no effect and the caller is not told.
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(text);
}

KorvaneMenuTableCaptionRow::KorvaneMenuTableCaptionRow(const QList<KorvaneMenuTable::Column>& columns, QWidget* parent)
    : QWidget(parent), m_columns(columns)
{
    setFixedHeight(KorvaneMenuTable::captionHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(KorvaneMenuTable::margin, 0, KorvaneMenuTable::margin, 0);
    row->setSpacing(KorvaneMenuTable::spacing);
    for (const auto& column : columns) {
        auto* caption = new KorvaneLabel(column.caption, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary,
                                         QFont::DemiBold, this);
        // Rows start at the wide widths; setNarrow() has to be called for the narrow ones.
        caption->setFixedWidth(column.width);
        caption->setElideMode(Qt::ElideRight);
        caption->setAlignment(menuTableCellAlignment(column.alignment));
        row->addWidget(caption, 0, Qt::AlignVCenter);
        // Same order as m_columns: setNarrow() pairs the two lists by index.
        m_captions.append(caption);
    }
    // Takes the spare width, so the columns stay packed at the leading edge instead of spreading
    // apart.
    row->addStretch(1);
}

KorvaneMenuTableRow::KorvaneMenuTableRow(const QList<KorvaneMenuTable::Column>& columns, QWidget* parent)
    : QWidget(parent), m_columns(columns)
{
    // The divider above the row is its top pixel.
    setFixedHeight(KorvaneMenuTable::rowHeight + 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The top margin of 1 keeps the cells off the divider pixel that paintEvent() draws, leaving
    // them the full rowHeight.
    row->setContentsMargins(KorvaneMenuTable::margin, 1, KorvaneMenuTable::margin, 0);
    row->setSpacing(KorvaneMenuTable::spacing);
    for (const auto& column : columns) {
        // An empty box of fixed width per column. It holds the column's place whatever is put in
        // it, and columnLayout() gives it a layout for the content.
        auto* box = new QWidget(this);
        box->setFixedWidth(column.width);
        row->addWidget(box, 0, Qt::AlignVCenter);
        m_boxes.append(box);
    }
    row->addStretch(1);
}

void KorvaneMenuTableCaptionRow::setNarrow(bool narrow)
{
    // A width of 0 means the column is left out in this mode. It is hidden rather than set to 0
    // wide, because a hidden widget also gives up its spacing in the layout.
    for (qsizetype i = 0; i < m_captions.size(); ++i) {
        const int width = m_columns.at(i).widthIn(narrow);
        if (width > 0)
            m_captions.at(i)->setFixedWidth(width);
        m_captions.at(i)->setVisible(width > 0);
    }
}

void KorvaneMenuTableRow::setNarrow(bool narrow)
{
    // Same rule as in the caption row. Both must be given the same mode, or captions and cells no
    // longer line up.
    for (qsizetype i = 0; i < m_boxes.size(); ++i) {
        const int width = m_columns.at(i).widthIn(narrow);
        if (width > 0)
            m_boxes.at(i)->setFixedWidth(width);
        m_boxes.at(i)->setVisible(width > 0);
    }
}

bool KorvaneMenuTableRow::showsColumn(int column) const
{
    // Asks for the box's own hidden flag, not isVisible(), which would be false for each column
    // while the popover is closed. `column` must be a valid index.
    return !m_boxes.at(column)->isHidden();
}

QHBoxLayout* KorvaneMenuTableRow::columnLayout(int column, int spacing)
{
    QWidget* box = m_boxes.at(column);
    // The layout is installed on the box, and a widget can hold one layout, so call this once per
    // column and keep the result for adding the content.
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The content keeps its natural width, up to the column's, at the column's side.
    layout->setAlignment(menuTableCellAlignment(m_columns.at(column).alignment));
    return layout;
}

void KorvaneMenuTableRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn over the full width, margins included, on the pixel that the constructor adds to the
    // row's height.
    painter.fillRect(QRect(0, 0, width(), 1), KorvaneLook::colors(palette()).separator);
}

KorvaneMenuTablePanel::KorvaneMenuTablePanel(QWidget* captionRow, QWidget* parent) : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_content = new QWidget;
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The caption row becomes a child of the content widget, which from then on owns it. It must
    // not be null.
    captionRow->setParent(m_content);
    m_layout->addWidget(captionRow);
    m_captionRow = captionRow;
    stack->addWidget(new KorvaneGlassPanel(10, {}, false, m_content, this));
}

void KorvaneMenuTablePanel::setRows(const QList<QWidget*>& rows)
{
    // Compares the pointers and their order, so handing in the same rows again costs no new layout
    // pass.
    if (rows == m_rows)
        return;
    // Rows are taken out of the layout but neither hidden nor deleted: those missing from the new
    // list remain children of the content widget, and the caller deals with them. The caption row
    // is not in this list and so stays on top.
    for (QWidget* row : std::as_const(m_rows))
        m_layout->removeWidget(row);
    for (QWidget* row : rows) {
        // setParent() hides a widget, so rows already in place skip it. The show() below brings
        // back those that were moved.
        if (row->parentWidget() != m_content)
            row->setParent(m_content);
        // A row is built wide, and setNarrow() returns early while the mode is unchanged, so a row
        // arriving in narrow mode has to be told here.
        if (auto* tableRow = qobject_cast<KorvaneMenuTableRow*>(row))
            tableRow->setNarrow(m_narrow);
        m_layout->addWidget(row);
        row->show();
    }
    // Kept as plain pointers that setNarrow() later uses: replace a row through setRows() before
    // destroying it.
    m_rows = rows;
}

void KorvaneMenuTablePanel::setNarrow(bool narrow)
{
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    // Caption and rows are held as plain widgets; those of another type are left as they are.
    if (auto* caption = qobject_cast<KorvaneMenuTableCaptionRow*>(m_captionRow))
        caption->setNarrow(narrow);
    for (QWidget* row : std::as_const(m_rows)) {
        if (auto* tableRow = qobject_cast<KorvaneMenuTableRow*>(row))
            tableRow->setNarrow(narrow);
    }
}

KorvaneMenuSymbolLabel::KorvaneMenuSymbolLabel(const QString& symbol, KorvaneLook::TextStyle style,
                                               KorvaneLook::Tint tint, std::optional<QFont::Weight> weight,
                                               QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const qreal points = KorvaneLook::pixelSize(style);
    // Rounded up to whole pixels, so the square frame does not cut a glyph of fractional size.
    const int frame = qCeil(KorvaneSymbols::glyphPixelSize(points));
    m_symbol = new KorvaneSymbolView(symbol, points, tint, QSize(frame, frame), this);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_label = new KorvaneLabel({}, style, tint, weight, this);
    m_label->setElideMode(Qt::ElideRight);
    // The label takes the remaining width and shortens its text at the end, while the symbol keeps
    // its size.
    row->addWidget(m_label, 1, Qt::AlignVCenter);
}

void KorvaneMenuSymbolLabel::setText(const QString& text)
{
    m_label->setPlainText(text);
}

KorvaneMenuCopyButton::KorvaneMenuCopyButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(KorvaneLook::font(menuCopyTextPoints));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Maximum lets the layout squeeze the button below its size hint, but not stretch it beyond;
    // squeezed text is shortened by shownText().
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void KorvaneMenuCopyButton::setCopyText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask again; update() alone would
    // repaint at the old width.
    updateGeometry();
    update();
}

void KorvaneMenuCopyButton::markCopied()
{
    // Changes the look alone: symbolName() and paintEvent() switch to a green check mark until the
    // timer fires. The copying is not done here. With the button as the timer's context, nothing
    // is called once the button is destroyed.
    m_justCopied = true;
    update();
    // Each copy has its own timer; none cancels another.
    QTimer::singleShot(markMilliseconds, Qt::PreciseTimer, this, [this] {
        m_justCopied = false;
        update();
    });
}

QString KorvaneMenuCopyButton::symbolName() const
{
    return m_justCopied ? u"checkmark"_s : u"doc.on.doc"_s;
}

QSize KorvaneMenuCopyButton::sizeHint() const
{
    // A text 80 wide with a 12 pixel glyph asks for 80 + 2 + 5 + 12 = 99. The height is the taller
    // of text and glyph plus 4.
    const QFontMetrics metrics(font());
    const int glyph = qCeil(KorvaneSymbols::glyphPixelSize(menuCopySymbolPoints));
    // Two pixels of slack: text drawn at a higher pixel ratio can be a fraction wider.
    return {metrics.horizontalAdvance(m_text) + 2 + menuCopyGap + glyph, qMax(metrics.height(), glyph) + 4};
}

QSize KorvaneMenuCopyButton::minimumSizeHint() const
{
    const int glyph = qCeil(KorvaneSymbols::glyphPixelSize(menuCopySymbolPoints));
    // Leaves room for the gap and the glyph alone, so the text can give way completely while the
    // symbol stays visible.
    return {menuCopyGap + glyph, sizeHint().height()};
}

QString KorvaneMenuCopyButton::shownText() const
{
    const QFontMetrics metrics(font());
    const int glyph = qCeil(KorvaneSymbols::glyphPixelSize(menuCopySymbolPoints));
    // At a width of 60 with a 12 pixel glyph, 43 remain for the text. Longer text loses its
    // middle, so start and end stay readable. The qMax() keeps the room from going negative in a
    // very small button.
    const int room = qMax(0, width() - menuCopyGap - glyph);
    if (metrics.horizontalAdvance(m_text) <= room)
        return m_text;
    return metrics.elidedText(m_text, Qt::ElideMiddle, room);
}

void KorvaneMenuCopyButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto look = KorvaneLook::colors(palette());
    const qreal opacity = isDown() ? 0.6 : 1.0;
    const QString shown = shownText();
    const QFontMetrics metrics(font());
    // Measured on the shortened text, so the symbol follows directly after what is drawn and does
    // not stick to the button's right edge.
    const int textWidth = qMin(metrics.horizontalAdvance(shown), width());
    painter.setFont(font());
    painter.setPen(KorvaneLook::withOpacity(look.primary, opacity));
    // The rectangle gets the same 2 pixels of slack as the size hint, so a fractionally wider
    // rendering is not cut.
    painter.drawText(QRectF(0, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    const qreal em = KorvaneSymbols::glyphPixelSize(menuCopySymbolPoints);
    const QColor glyphColor = KorvaneLook::withOpacity(m_justCopied ? look.green : look.accent, opacity);
    const QPixmap glyph = KorvaneSymbols::pixmap(symbolName(), em, glyphColor, devicePixelRatioF());
    // With no text there is no gap to keep, and the symbol moves to the left edge.
    const qreal x = shown.isEmpty() ? 0 : textWidth + menuCopyGap;
    painter.drawPixmap(QPointF(x, (height() - em) / 2), glyph);
    if (hasFocus()) {
        painter.setPen(QPen(KorvaneLook::accentOrange(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

KorvaneMenuRetryButton::KorvaneMenuRetryButton(QWidget* parent)
    : QAbstractButton(parent), m_animation(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(turnMilliseconds);
    // Repeats without end; setSpinning(false) is what stops it.
    m_animation->setLoopCount(-1);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void KorvaneMenuRetryButton::setSpinning(bool spinning)
{
    // Without this check a repeated call with true would reach start() again in the middle of a
    // turn.
    if (spinning == m_spinning)
        return;
    m_spinning = spinning;
    if (spinning) {
        m_animation->start();
    } else {
        m_animation->stop();
        // stop() leaves the animation at its last value, so the angle is set back by hand and the
        // arrow rests upright.
        m_angle = 0;
    }
    // A spinning button takes no clicks, so a retry cannot be started twice. When the spin ends,
    // the stored availability decides again.
    setEnabled(m_available && !m_spinning);
    update();
}

void KorvaneMenuRetryButton::setAvailable(bool available)
{
    // Remembered even during a spin: setAvailable(true) then leaves the button disabled, and
    // setSpinning(false) enables it.
    m_available = available;
    setEnabled(m_available && !m_spinning);
}

void KorvaneMenuRetryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto look = KorvaneLook::colors(palette());
    qreal opacity = 1.0;
    // Both cases are disabled, but a spinning arrow is dimmed less than an unavailable one, so the
    // movement stays easy to see.
    if (!isEnabled())
        opacity = m_spinning ? 0.7 : 0.4;
    else if (isDown())
        opacity = 0.6;
    const qreal em = KorvaneSymbols::glyphPixelSize(menuRetrySymbolPoints + 2);
    const QPixmap glyph =
        KorvaneSymbols::pixmap(u"arrow.clockwise"_s, em, KorvaneLook::withOpacity(look.accent, opacity),
                               devicePixelRatioF());
    // The origin moves to the centre before rotating, and the glyph is drawn from minus half its
    // size, so it turns about its own middle.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    painter.drawPixmap(QPointF(-em / 2, -em / 2), glyph);
    if (hasFocus()) {
        // The focus ring uses widget coordinates, so shift and rotation must be undone first.
        painter.resetTransform();
        painter.setPen(QPen(KorvaneLook::accentOrange(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

KorvaneMenuSummaryPanel::KorvaneMenuSummaryPanel(const QString& buttonTitle, QWidget* parent) : QWidget(parent)
{
    using Style = KorvaneLook::TextStyle;
    using Role = KorvaneLook::Role;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(4);
    m_title = new KorvaneLabel({}, Style::headline, Role::primary, std::nullopt, content);
    m_lines->addWidget(m_title);
    m_status = new KorvaneLabel({}, Style::subheadline, Role::secondary, std::nullopt, content);
    m_lines->addWidget(m_status);
    row->addLayout(m_lines, 1);
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // QPushButton reads "&" in its text as a shortcut marker, so the title passes through
    // mnemonicSafe() first.
    m_button = new QPushButton(KorvanePlainText::mnemonicSafe(buttonTitle), content);
    applyButtonIcon();
    m_button->setIconSize(QSize(13, 13));
    m_button->setFont(KorvaneLook::font(Style::callout));
    m_button->setFixedHeight(28);
    // Measured after icon size and font are set, as both enter the hint. A hint of 90 gives a
    // minimum of 106, that is 8 more on each side.
    m_button->setMinimumWidth(m_button->sizeHint().width() + 2 * 8);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_button, &QPushButton::clicked, this, &KorvaneMenuSummaryPanel::manageRequested);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    stack->addWidget(new KorvaneGlassPanel(10, {}, false, content, this));
}

void KorvaneMenuSummaryPanel::applyButtonIcon()
{
    // The icon is made with one fixed colour and does not follow the palette, so changeEvent()
    // calls this again after a palette change.
    m_button->setIcon(KorvaneSymbols::icon(u"slider.horizontal.3"_s, KorvaneLook::colors(palette()).primary));
}

void KorvaneMenuSummaryPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_button)
        applyButtonIcon();
}

void KorvaneMenuSummaryPanel::setLines(const QString& title, const QString& status, const QList<Notice>& notices)
{
    m_title->setPlainText(title);
    m_status->setPlainText(status);
    // Notices are compared in order by text and symbol. If they match, the existing lines stay,
    // which avoids rebuilding widgets at each refresh. Title and status are set either way.
    bool same = notices.size() == m_notices.size();
    for (qsizetype index = 0; same && index < notices.size(); ++index)
        same = m_notices.at(index)->label()->plainText() == notices.at(index).text
            && m_notices.at(index)->symbol()->symbol() == notices.at(index).symbol;
    if (same)
        return;
    for (auto* old : std::as_const(m_notices)) {
        m_lines->removeWidget(old);
        // The deletion waits for the event loop, so hide() is needed to take the old line off the
        // screen at once.
        old->deleteLater();
        old->hide();
    }
    m_notices.clear();
    for (const auto& notice : notices) {
        // The parent is the widget that carries the m_lines layout, reached through the title
        // label.
        auto* line = new KorvaneMenuSymbolLabel(notice.symbol, KorvaneLook::TextStyle::caption, notice.role,
                                                QFont::DemiBold, m_title->parentWidget());
        line->setText(notice.text);
        m_lines->addWidget(line);
        m_notices.append(line);
    }
}

QList<KorvaneMenuSymbolLabel*> KorvaneMenuSummaryPanel::notices() const
{
    return m_notices;
}

KorvaneMenuSection::KorvaneMenuSection(const QString& name, KorvaneMenuTableCaptionRow* header, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // Only the note and the one form shown ever stand together.
    stack->setSpacing(10);
    m_unread = new KorvaneWarningBanner(QString(), QString(), std::nullopt, std::nullopt, this);
    m_unread->setObjectName(name + u".unread"_s);
    // Stays hidden until setUnread() brings a message.
    m_unread->hide();
    stack->addWidget(m_unread);
    m_table = new KorvaneMenuTablePanel(header, this);
    m_table->setObjectName(name + u".table"_s);
    stack->addWidget(m_table);
}

void KorvaneMenuSection::addSummary(KorvaneMenuSummaryPanel* summary, std::function<void()> manage)
{
    // The summary is optional, and this is meant to be called once per section: each call connects
    // and adds another panel, while m_summary remembers the last. An empty `manage` makes the
    // button do nothing.
    m_summary = summary;
    m_manage = std::move(manage);
    connect(m_summary, &KorvaneMenuSummaryPanel::manageRequested, this, [this] {
        if (m_manage)
            m_manage();
    });
    layout()->addWidget(m_summary);
}

KorvaneMenuSection::Form KorvaneMenuSection::chooseForm(qsizetype count)
{
    // Records the form without touching a widget; showForm() applies it. Zero gives no form, one
    // below compactFrom still gives the table, compactFrom itself the summary.
    if (count == 0)
        m_form = Form::absent;
    else if (count >= compactFrom)
        m_form = Form::summary;
    else
        m_form = Form::table;
    return m_form;
}

void KorvaneMenuSection::setNarrow(bool narrow)
{
    m_table->setNarrow(narrow);
}

bool KorvaneMenuSection::hasContent() const
{
    // Relies on the chosen form and the note's own hidden flag, so the answer holds even before
    // showForm() and while the section is not on screen. An unread note alone counts as content.
    return m_form != Form::absent || !m_unread->isHidden();
}

void KorvaneMenuSection::setUnread(const QString& title, const QString& message)
{
    m_unread->titleLabel()->setPlainText(title);
    m_unread->textLabel()->setPlainText(message);
    // The message alone decides: an empty one hides the note, whatever the title says.
    m_unread->setVisible(!message.isEmpty());
}

void KorvaneMenuSection::showForm()
{
    // At most one of the two is shown, and neither for the absent form. In a section without a
    // summary panel, the summary form leaves both away.
    m_table->setVisible(m_form == Form::table);
    if (m_summary)
        m_summary->setVisible(m_form == Form::summary);
}

#include "moc_KorvaneMenuTable.cpp"
