/*
 * Shows a row of icon tiles above a row of colour tiles and reports which one the user picks. A
 * click on a tile marks it in its row and then travels as a signal from the row to the picker,
 * which passes it on; a picked colour also recolours the icon row on the way. Each row scrolls
 * sideways inside its own scroll area, and that area's scroll bar is the single source for the
 * position and for which end marks are shown. Bringing the selected tile into view is put off to
 * the event loop, because it needs a finished layout.
 */
#include "KorvaneProfileAppearancePicker.h"

#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneProfileAppearance.h"
#include "KorvaneSymbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

constexpr qreal appearanceTileRadius = 8;
constexpr int appearanceTileSpacing = 8;

QColor appearanceColorOf(const KorvaneRgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// Painting and hit testing both use this outline, so a tile reacts just where its rounded shape
// is.
QPainterPath appearanceTileShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, appearanceTileRadius, appearanceTileRadius);
    return path;
}

// A sideways row without scroll bars. Only a sideways turn moves it: a horizontal wheel, or an
// upright one with Shift held. An upright turn belongs to the page around the row, and so does
// any turn the row cannot follow because it is at that end.
class AppearanceRowScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        QScrollBar* bar = horizontalScrollBar();
        const QPoint delta = event->angleDelta();
        const bool sideways = qAbs(delta.x()) > qAbs(delta.y());
        // A positive step moves towards the start of the row and a negative one towards its end,
        // because the step is subtracted from the bar's value. A turn of -120 raises the value by
        // 60.
        const int step = sideways ? delta.x() : event->modifiers().testFlag(Qt::ShiftModifier) ? delta.y() : 0;
        const bool canMove = step < 0 ? bar->value() < bar->maximum() : bar->value() > bar->minimum();
        if (bar->maximum() == 0 || step == 0 || !canMove) {
            // An ignored wheel event goes on to the parent widget, which lets the page scroll
            // while the pointer is over the row.
            event->ignore();
            return;
        }
        // The bar keeps the value within its range, so a turn near an end stops there.
        bar->setValue(bar->value() - step / 2);
        event->accept();
    }
};

// The mark at an end of a row that has more tiles beyond it: the tiles fade out under it into
// the window's background and a chevron points the way. A click scrolls the row that way. Like a
// scroll bar it is for the pointer only: the keyboard reaches every tile with Tab, and the row
// scrolls to the focused one.
class AppearanceRowEdge final : public QWidget {
public:
    static constexpr int edgeWidth = 28;

    AppearanceRowEdge(Qt::Edge edge, std::function<void()> action, QWidget* parent)
        : QWidget(parent), m_edge(edge), m_action(std::move(action))
    {
        const bool back = m_edge == Qt::LeftEdge;
        setObjectName(back ? u"appearance.row.scrollBack"_s : u"appearance.row.scrollForward"_s);
        const QString title = back ? u"Scroll Back"_s : u"Scroll Forward"_s;
        setAccessibleName(title);
        KorvanePlainText::setToolTip(this, title);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // With this attribute Qt sends the hover events that event() turns into repaints; the
        // chevron's colour depends on them.
        setAttribute(Qt::WA_Hover);
        // Hidden until updateEdges() finds tiles beyond this end.
        hide();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Pressing another button clears the flag, so only a left press can start a click.
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Read before the flag is cleared below. Letting go outside the mark cancels the click.
        const bool clicked = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        m_pressed = false;
        event->accept();
        update();
        // The action runs last, when the pressed state is already reset: it scrolls the row, which
        // can hide this very mark through updateEdges().
        if (clicked && m_action)
            m_action();
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
        const bool back = m_edge == Qt::LeftEdge;
        // Clear on the side of the tiles, the background's own colour from the middle outwards.
        QLinearGradient fade(back ? width() : 0, 0, back ? 0 : width(), 0);
        // The same colour with no opacity, so only the opacity changes along the fade and no other
        // tint appears.
        QColor clear = colors.windowBackground;
        clear.setAlpha(0);
        fade.setColorAt(0, clear);
        fade.setColorAt(0.55, colors.windowBackground);
        fade.setColorAt(1, colors.windowBackground);
        painter.fillRect(rect(), fade);

        // The direction mirrors one drawing for both ends. At a width of 28 the forward chevron
        // runs from x 16 to its tip at 21, and the back one from 12 to its tip at 7.
        const qreal direction = back ? -1 : 1;
        const qreal x = back ? 9.5 : width() - 9.5;
        const qreal y = height() / 2.0;
        QPainterPath chevron;
        chevron.moveTo(x - direction * 2.5, y - 5);
        chevron.lineTo(x + direction * 2.5, y);
        chevron.lineTo(x - direction * 2.5, y + 5);
        painter.setPen(QPen(underMouse() || m_pressed ? colors.primary : colors.secondary, 1.8, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(chevron);
    }

private:
    Qt::Edge m_edge;
    std::function<void()> m_action;
    bool m_pressed = false;
};

} // namespace

// --- Tile -----------------------------------------------------------------------------------

KorvaneAppearanceTile::KorvaneAppearanceTile(Kind kind, const QString& id, const QString& title, QColor optionColor,
                                             QWidget* parent)
    : QAbstractButton(parent), m_kind(kind), m_id(id), m_optionColor(optionColor)
{
    // The title is never painted; it names the tile for assistive tools and in the tooltip.
    setText(title);
    setAccessibleName(title);
    KorvanePlainText::setToolTip(this, title);
    setFixedSize(tileSize);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the tile, but a click does not take the keyboard away from the control that has
    // it.
    setFocusPolicy(Qt::TabFocus);
}

void KorvaneAppearanceTile::setSelected(bool selected)
{
    // The row calls this on all its tiles at each selection; only those whose state changes are
    // repainted.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void KorvaneAppearanceTile::setSelectedColor(const QColor& color)
{
    if (m_selectedColor == color)
        return;
    m_selectedColor = color;
    update();
}

// A colour tile keeps its own colour whether selected or not, while an icon takes the selected
// colour only when it is the chosen one.
QColor KorvaneAppearanceTile::contentColor() const
{
    if (m_kind == Kind::color)
        return m_optionColor;
    return m_selected ? m_selectedColor : KorvaneLook::colors(palette()).secondary;
}

// The fill is a faint wash of the tile's colour, a little stronger when selected; an unselected
// icon tile looks like an ordinary control instead.
QColor KorvaneAppearanceTile::fillColor() const
{
    if (m_kind == Kind::color)
        return KorvaneLook::withOpacity(m_optionColor, m_selected ? 0.16 : 0.1);
    return m_selected ? KorvaneLook::withOpacity(m_selectedColor, 0.12) : KorvaneLook::colors(palette()).controlBackground;
}

QColor KorvaneAppearanceTile::outlineColor() const
{
    if (!m_selected)
        return KorvaneLook::colors(palette()).borderGray;
    return m_kind == Kind::color ? m_optionColor : KorvaneLook::withOpacity(m_selectedColor, 0.55);
}

qreal KorvaneAppearanceTile::outlineWidth() const
{
    return m_selected ? 1.5 : 1.0;
}

// The button base class asks this for mouse presses and releases. The square corners outside the
// rounding do not count as the tile.
bool KorvaneAppearanceTile::hitButton(const QPoint& pos) const
{
    return appearanceTileShape(QRectF(rect())).contains(QPointF(pos));
}

void KorvaneAppearanceTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the path moves in by half the width: at 1.5 it lies 0.75
    // inside and the line covers 0 to 1.5.
    const qreal width = outlineWidth();
    // The outline lies inside the tile.
    const QRectF inner = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const QPainterPath shape = appearanceTileShape(inner);
    painter.fillPath(shape, fillColor());
    painter.setPen(QPen(outlineColor(), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QPointF centre = QRectF(rect()).center();
    if (m_kind == Kind::color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_optionColor);
        painter.drawEllipse(centre, 7, 7);
    } else {
        const QPixmap glyph =
            KorvaneSymbols::pixmap(m_id, KorvaneSymbols::glyphPixelSize(18), contentColor(), devicePixelRatioF());
        // Without a glyph the tile still has its fill and outline, only an empty middle.
        if (!glyph.isNull()) {
            // Centring uses the size in logical pixels: a pixmap 40 pixels wide at a ratio of 2
            // counts as 20 and starts 10 left of the centre.
            const QSizeF size = glyph.deviceIndependentSize();
            painter.drawPixmap(QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), glyph);
        }
    }

    // The focus ring is drawn last, over the outline, and is moved in by 1 so that its width of 2
    // stays inside the widget.
    if (hasFocus()) {
        const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
        painter.setPen(QPen(KorvaneLook::withOpacity(colors.accent, 0.8), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(appearanceTileShape(QRectF(rect()).adjusted(1, 1, -1, -1)));
    }
}

// --- Row ------------------------------------------------------------------------------------

KorvaneAppearanceRow::KorvaneAppearanceRow(const QString& caption, const QList<KorvaneAppearanceTile*>& tiles,
                                           QWidget* parent)
    : QWidget(parent), m_tiles(tiles)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new KorvaneLabel(caption, TextStyle::subheadline, Role::secondary, {}, this));

    // The strip has no parent yet; setWidget() below hands it to the scroll area. The tiles become
    // its children through its layout, and m_tiles merely points to them.
    auto* strip = new QWidget;
    auto* stripLayout = new QHBoxLayout(strip);
    // One pixel all round, so the outermost outlines are not clipped.
    stripLayout->setContentsMargins(1, 1, 1, 1);
    stripLayout->setSpacing(appearanceTileSpacing);
    for (KorvaneAppearanceTile* tile : m_tiles) {
        stripLayout->addWidget(tile, 0, Qt::AlignVCenter);
        connect(tile, &QAbstractButton::clicked, this, [this, tile] {
            // The row is marked before the signal goes out, so a receiver that looks at it already
            // finds the new selection. A selection set from code does not emit the signal.
            setSelectedId(tile->id());
            emit chosen(tile->id());
        });
    }
    // Takes up spare width, which keeps the tiles together at the left when they all fit.
    stripLayout->addStretch(1);

    m_scroll = new AppearanceRowScrollArea(this);
    // The keyboard goes straight to the tiles, with no extra stop on the scroll area itself.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip grows with the viewport but not below the width its tiles need; what exceeds the
    // viewport becomes the scroll range.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(strip);
    // The scroll area fills the widget it holds; the row shows the page behind it.
    strip->setAutoFillBackground(false);
    // The added 2 are the strip's one-pixel margins above and below the tiles.
    m_scroll->setFixedHeight(KorvaneAppearanceTile::tileSize.height() + 2);
    layout->addWidget(m_scroll);

    // Where more tiles lie beyond an end, that end says so and scrolls the row when pressed.
    m_back = new AppearanceRowEdge(Qt::LeftEdge, [this] { scrollByPage(-1); }, m_scroll);
    // Both marks are children of the scroll area and not of the strip, so they stay at the ends
    // while the tiles move beneath them.
    m_forward = new AppearanceRowEdge(Qt::RightEdge, [this] { scrollByPage(1); }, m_scroll);
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { updateEdges(); });
    // The range changes without the value when the row is resized, and that alone can make tiles
    // appear or vanish beyond an end.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { updateEdges(); });
    m_scroll->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
}

void KorvaneAppearanceRow::setSelectedId(const QString& id)
{
    // An id that no tile has is kept too: every tile is then unselected and nothing is scrolled
    // into view.
    m_selectedId = id;
    for (KorvaneAppearanceTile* tile : m_tiles)
        tile->setSelected(tile->id() == id);
    revealSelectedLater();
}

bool KorvaneAppearanceRow::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport has its new size when it hears of it; the scroll area, before it lays it out.
    if ((watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        || (watched == m_scroll && event->type() == QEvent::Show)) {
        placeEdges();
        revealSelectedLater();
    }
    // The events are only observed here; the base class's answer lets them go on to their
    // receiver.
    return QWidget::eventFilter(watched, event);
}

void KorvaneAppearanceRow::placeEdges()
{
    // The viewport's geometry is in the scroll area's coordinates, the same the marks are placed
    // in.
    const QRect viewport = m_scroll->viewport()->geometry();
    const int width = AppearanceRowEdge::edgeWidth;
    m_back->setGeometry(viewport.left(), viewport.top(), width, viewport.height());
    // QRect::right() is the last pixel inside, hence the 1. For a viewport at 0 that is 300 wide
    // it gives 299 + 1 - 28 = 272, and the mark covers 272 to 299.
    m_forward->setGeometry(viewport.right() + 1 - width, viewport.top(), width, viewport.height());
    // Raised above the viewport, which would otherwise cover the marks and take their clicks.
    m_back->raise();
    m_forward->raise();
}

void KorvaneAppearanceRow::updateEdges()
{
    // When all tiles fit, minimum, maximum and value are equal and both marks are hidden.
    const QScrollBar* bar = m_scroll->horizontalScrollBar();
    m_back->setVisible(bar->value() > bar->minimum());
    m_forward->setVisible(bar->value() < bar->maximum());
}

void KorvaneAppearanceRow::scrollByPage(int direction)
{
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    // A page leaves out both marks' widths, so tiles half hidden under one mark come out clear of
    // the other. A viewport of 300 moves by 244: what stood at 272 lands at 28, just past the back
    // mark. A very narrow row still moves by one tile and its gap.
    const int step = qMax(m_scroll->viewport()->width() - 2 * AppearanceRowEdge::edgeWidth,
                          KorvaneAppearanceTile::tileSize.width() + appearanceTileSpacing);
    bar->setValue(bar->value() + direction * step);
}

void KorvaneAppearanceRow::revealSelectedLater()
{
    // After the strip has taken its width: its tiles' places are known only then.
    if (m_revealQueued)
        return;
    // Several requests before the event loop runs, such as a resize and a new selection, end in
    // one scroll. With the row as context the call is dropped if the row is deleted first.
    m_revealQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the scroll, so that a request made during it is queued again and not
            // lost.
            m_revealQueued = false;
            revealSelected();
        },
        Qt::QueuedConnection);
}

void KorvaneAppearanceRow::revealSelected()
{
    KorvaneAppearanceTile* chosen = tile(m_selectedId);
    // A hidden row is skipped without loss: the scroll area's Show event asks for the reveal
    // again.
    if (!chosen || !m_scroll->isVisible())
        return;
    // Clear of the fading ends, where the row goes on beyond them.
    m_scroll->ensureWidgetVisible(chosen, AppearanceRowEdge::edgeWidth + 2, 0);
}

// Gives null for an id without a tile, which callers have to expect.
KorvaneAppearanceTile* KorvaneAppearanceRow::tile(const QString& id) const
{
    for (KorvaneAppearanceTile* tile : m_tiles) {
        if (tile->id() == id)
            return tile;
    }
    return nullptr;
}

// --- Icon and colour rows -------------------------------------------------------------------

namespace {

QList<KorvaneAppearanceTile*> appearanceIconTiles()
{
    QList<KorvaneAppearanceTile*> tiles;
    for (const KorvaneProfileIconOption& option : KorvaneProfileIconOption::options()) {
        // The tiles are created without a parent and belong to the row that receives the list. An
        // icon tile never reads its option colour, so an unset one will do.
        auto* tile = new KorvaneAppearanceTile(KorvaneAppearanceTile::Kind::icon, option.id, option.title, QColor());
        tile->setObjectName(u"appearance.icon:"_s + option.id);
        tiles.append(tile);
    }
    return tiles;
}

QList<KorvaneAppearanceTile*> appearanceColorTiles()
{
    QList<KorvaneAppearanceTile*> tiles;
    for (const KorvaneProfileColorOption& option : KorvaneProfileColorOption::options()) {
        auto* tile = new KorvaneAppearanceTile(KorvaneAppearanceTile::Kind::color, option.id, option.title,
                                               appearanceColorOf(option.color));
        tile->setObjectName(u"appearance.color:"_s + option.id);
        tiles.append(tile);
    }
    return tiles;
}

} // namespace

KorvaneProfileIconPickerGrid::KorvaneProfileIconPickerGrid(QWidget* parent)
    : KorvaneAppearanceRow(u"Icon"_s, appearanceIconTiles(), parent)
{
    setObjectName(u"appearance.iconRow"_s);
    // Gives the icons a colour to be selected in before any colour is set from outside.
    setSelectedColor(KorvaneProfileAppearancePicker::selectedColor(QString()));
}

void KorvaneProfileIconPickerGrid::setSelectedColor(const QColor& color)
{
    // Every icon gets the colour, not just the selected one, so an icon picked later already has
    // it.
    for (KorvaneAppearanceTile* tile : tiles())
        tile->setSelectedColor(color);
}

KorvaneProfileColorPickerGrid::KorvaneProfileColorPickerGrid(QWidget* parent)
    : KorvaneAppearanceRow(u"Color"_s, appearanceColorTiles(), parent)
{
    setObjectName(u"appearance.colorRow"_s);
}

// --- Picker ---------------------------------------------------------------------------------

KorvaneProfileAppearancePicker::KorvaneProfileAppearancePicker(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"appearance"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new KorvaneLabel(u"Appearance"_s, TextStyle::headline, Role::primary, {}, this));
    m_icons = new KorvaneProfileIconPickerGrid(this);
    m_colors = new KorvaneProfileColorPickerGrid(this);
    layout->addWidget(m_icons);
    layout->addWidget(m_colors);

    // An icon changes nothing in the other row, so its signal is simply passed on.
    connect(m_icons, &KorvaneAppearanceRow::chosen, this, &KorvaneProfileAppearancePicker::iconChosen);
    connect(m_colors, &KorvaneAppearanceRow::chosen, this, [this](const QString& id) {
        // The selected icon takes the new colour at once.
        m_icons->setSelectedColor(selectedColor(id));
        emit colorChosen(id);
    });
}

void KorvaneProfileAppearancePicker::setIcon(const QString& icon)
{
    m_icons->setIcon(icon);
}

void KorvaneProfileAppearancePicker::setColor(const QString& color)
{
    m_colors->setColor(color);
    // The colour row does not know the icon row; both have to be updated here, or the selected
    // icon would keep the previous colour.
    m_icons->setSelectedColor(selectedColor(color));
}

QColor KorvaneProfileAppearancePicker::selectedColor(const QString& colorId)
{
    const QList<KorvaneProfileColorOption>& options = KorvaneProfileColorOption::options();
    for (const KorvaneProfileColorOption& option : options) {
        if (option.id == colorId)
            return appearanceColorOf(option.color);
    }
    // A second pass for an id that matches no option. Taking green during the first pass would let
    // it win over a match further down the table.
    for (const KorvaneProfileColorOption& option : options) {
        if (option.id == u"green"_s)
            return appearanceColorOf(option.color);
    }
    return QColor(Qt::green); // not reached: green is a row of the table
}

#include "moc_KorvaneProfileAppearancePicker.cpp"
