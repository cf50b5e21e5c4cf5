/*
 * Draws a field that shows the chosen profile and opens a popup list to pick another. A click runs
 * toggleList; openList builds the window, lets updateRows fill it and placeList size it, and only
 * then shows it. A click on a row ends in choose, which stores the selection, closes the list and
 * emits selectionChanged. The field and the list both work from m_profiles and m_selection, while
 * each row carries its profile's name and check state as dynamic properties, by which the selector
 * finds and updates it.
 */
#include "KorvaneProfileSelector.h"

#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneSymbols.h"
#include "KorvaneText.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The size hints and the paint code add up the same widths, so a column added to one has to be
// added to the other or names are cut short.
constexpr int profileSelectorPadding = 10;
constexpr int profileSelectorGap = 10;
constexpr int profileSelectorSymbolWidth = 20;
constexpr int profileSelectorCheckGap = 24;
constexpr qreal profileSelectorSymbolPoints = 13;
constexpr qreal profileSelectorChevronPoints = 10;
// Room kept between the list and the field, and between the list and the screen's edge.
constexpr int profileSelectorListGap = 4;

// Keys of the dynamic properties on each row. A button in the column counts as a row only if it
// has the first; setSelection writes the second and the row's painting reads it.
const char* const profileSelectorRowNameProperty = "korvaneProfileName";
const char* const profileSelectorRowCheckedProperty = "korvaneProfileChecked";

QColor profileSelectorAccent(const KorvaneProfile& profile)
{
    const KorvaneRgb rgb = profile.profileAccentColor();
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// Draws the symbol centred in a column of `width` starting at `x`.
void profileSelectorDrawSymbol(QPainter& painter, const QWidget* widget, const QString& symbol, qreal points,
                               const QColor& color, qreal x, qreal width)
{
    const qreal em = KorvaneSymbols::glyphPixelSize(points);
    const QPixmap glyph = KorvaneSymbols::pixmap(symbol, em, color, widget->devicePixelRatioF());
    // Without a glyph the column just stays empty: callers advance x by the column's width
    // themselves, so the text does not shift.
    if (glyph.isNull())
        return;
    // Centring uses logical pixels, not the pixmap's physical ones. A glyph 13 wide in a column of
    // 20 starting at 10 is drawn at 13.5.
    const QSizeF size = glyph.deviceIndependentSize();
    painter.drawPixmap(QPointF(x + (width - size.width()) / 2, (widget->height() - size.height()) / 2), glyph);
}

// Whether the list's rows would read the same: the same names and display names in order.
bool sameRowTexts(const QList<KorvaneProfile>& a, const QList<KorvaneProfile>& b)
{
    // Given both ends, std::equal returns false for lists of different length instead of reading
    // past the shorter one. Profiles that differ only in other fields still count as equal, which
    // lets an open list stay where it is.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const KorvaneProfile& x, const KorvaneProfile& y) {
        return x.name == y.name && x.displayName == y.displayName;
    });
}

// One row of the list: the profile's icon in its colour, its display name and, for the chosen
// profile, a checkmark in the accent orange. Lit while the pointer is over it (or it has the
// keyboard focus); pressing does not change its look.
class ProfileSelectorRow final : public QAbstractButton {
public:
    ProfileSelectorRow(const KorvaneProfile& profile, bool checked, QWidget* parent)
        : QAbstractButton(parent), m_profile(profile)
    {
        setObjectName(u"profileSelector.row:"_s + profile.name);
        setProperty(profileSelectorRowNameProperty, profile.name);
        // The check state is a property rather than a member so that the selector can change it
        // through a plain QAbstractButton pointer.
        setProperty(profileSelectorRowCheckedProperty, checked);
        setAccessibleName(profile.displayName);
        setFont(KorvaneLook::font(KorvaneLook::TextStyle::body));
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt send the HoverEnter and HoverLeave events that event() turns into repaints.
        setAttribute(Qt::WA_Hover);
        setFixedHeight(KorvaneProfileSelector::rowHeight);
        setMinimumWidth(KorvaneProfileSelector::rowMinimumWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The same profile as the service reports it now (its name does not change).
    void setProfile(const KorvaneProfile& profile)
    {
        if (m_profile == profile)
            return;
        // Compared before m_profile is overwritten. Of the profile's fields only the display name
        // enters sizeHint, so other changes need a repaint but no new layout.
        const bool resized = m_profile.displayName != profile.displayName;
        m_profile = profile;
        setAccessibleName(profile.displayName);
        if (resized)
            updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const int text = fontMetrics().horizontalAdvance(KorvaneText::shownName(m_profile.displayName));
        const int checkmark = qCeil(KorvaneSymbols::glyphPixelSize(profileSelectorChevronPoints));
        // With a text of 100 and a checkmark of 10 this gives 20 + 20 + 10 + 100 + 24 + 10 + 2 =
        // 186. Painting then leaves 186 - 10 - 10 - 24 - 40 = 102 for the text, so the name fits
        // whole. The checkmark's room is counted for unchecked rows too, so the width does not
        // depend on the selection.
        const int width = 2 * profileSelectorPadding + profileSelectorSymbolWidth + profileSelectorGap + text
            + profileSelectorCheckGap + checkmark + 2;
        return {qMax(width, KorvaneProfileSelector::rowMinimumWidth), KorvaneProfileSelector::rowHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
        if (underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(KorvaneLook::withOpacity(colors.primary, 0.08));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        qreal x = profileSelectorPadding;
        profileSelectorDrawSymbol(painter, this, m_profile.profileIconName(), profileSelectorSymbolPoints,
                                  profileSelectorAccent(m_profile), x, profileSelectorSymbolWidth);
        x += profileSelectorSymbolWidth + profileSelectorGap;

        const bool checked = property(profileSelectorRowCheckedProperty).toBool();
        const qreal checkWidth = qCeil(KorvaneSymbols::glyphPixelSize(profileSelectorChevronPoints));
        // The checkmark's column is kept free in unchecked rows as well, so names are shortened at
        // the same place in each row of the list.
        const qreal checkX = width() - profileSelectorPadding - checkWidth;
        if (checked)
            profileSelectorDrawSymbol(painter, this, u"checkmark"_s, profileSelectorChevronPoints,
                                      KorvaneLook::accentOrange(), checkX, checkWidth);

        // Goes negative when the row is narrower than its fixed parts; both uses below clamp it to
        // 0.
        const qreal textRoom = checkX - profileSelectorCheckGap - x;
        painter.setFont(font());
        painter.setPen(colors.primary);
        const QString shown = fontMetrics().elidedText(KorvaneText::shownName(m_profile.displayName), Qt::ElideRight,
                                                       qMax(0, int(textRoom)));
        painter.drawText(QRectF(x, 0, qMax<qreal>(0, textRoom), height()),
                         Qt::AlignVCenter | Qt::AlignLeft | KorvanePlainText::nameTextFlags(m_profile.displayName), shown);
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Down:
            // Moves the focus along the tab chain. The request passes up through the parents to
            // the scroll area, which also scrolls the newly focused row into view.
            focusNextPrevChild(true);
            return;
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Acts on the press itself, with the same clicked signal as the mouse. Other keys,
            // Space among them, keep the button's usual handling.
            click();
            return;
        default:
            QAbstractButton::keyPressEvent(event);
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusInEvent(event);
        update();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusOutEvent(event);
        update();
    }

private:
    // The name in here has to stay equal to the name property set in the constructor, since rows
    // are looked up by that property and setProfile does not rewrite it.
    KorvaneProfile m_profile;
};

// The list's window: a popup in the window background colour with a thin outline.
class ProfileSelectorListWindow final : public QFrame {
public:
    explicit ProfileSelectorListWindow(QWidget* parent) : QFrame(parent, Qt::Popup)
    {
        setObjectName(u"profileSelector.list"_s);
        // A press on the field while the list is open only closes the list; it must not reach the
        // field again and open it anew.
        setAttribute(Qt::WA_NoMouseReplay);
        // Closing deletes the window later, from the event loop, not at once. A row whose click
        // closes the list therefore still exists when its handler returns.
        setAttribute(Qt::WA_DeleteOnClose);
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
        KorvaneLook::paintRoundedBox(painter, QRectF(rect()), 6, colors.windowBackground, colors.separator);
    }
};

} // namespace

KorvaneProfileSelector::KorvaneProfileSelector(QWidget* parent) : KorvaneProfileSelector({}, {}, parent) { }

// The list goes through korvaneFirstOfEachName here and in setProfiles, because rows, selection
// and lookups are all keyed by name and need each name once.
KorvaneProfileSelector::KorvaneProfileSelector(const QList<KorvaneProfile>& profiles, const QString& selection,
                                               QWidget* parent)
    : QAbstractButton(parent), m_profiles(korvaneFirstOfEachName(profiles)), m_selection(selection)
{
    setFont(KorvaneLook::font(KorvaneLook::TextStyle::body));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &KorvaneProfileSelector::toggleList);
    updateAccessibleName();
}

KorvaneProfileSelector::~KorvaneProfileSelector() = default;

void KorvaneProfileSelector::setProfiles(const QList<KorvaneProfile>& listed)
{
    const QList<KorvaneProfile> profiles = korvaneFirstOfEachName(listed);
    if (m_profiles == profiles)
        return;
    // Has to be worked out before m_profiles is replaced, as it compares the old texts with the
    // new.
    const bool sameTexts = sameRowTexts(m_profiles, profiles);
    m_profiles = profiles;
    updateAccessibleName();
    // The field's size hint depends on the widest display name, so the layout around it has to ask
    // again.
    updateGeometry();
    update();
    if (isOpen()) {
        updateRows();
        // The list keeps its place and size unless its rows read differently.
        if (!sameTexts)
            placeList();
    }
}

// Emits no signal; only choose does. The name need not be listed: the field then shows the
// placeholder until setProfiles brings a profile with that name.
void KorvaneProfileSelector::setSelection(const QString& name)
{
    if (m_selection == name)
        return;
    m_selection = name;
    updateAccessibleName();
    update();
    // Updates the marks of existing rows in place; with no list built there are none to visit.
    for (QAbstractButton* item : rows()) {
        item->setProperty(profileSelectorRowCheckedProperty, item->property(profileSelectorRowNameProperty).toString() == name);
        item->update();
    }
}

// Returns a copy, or nothing when the selection is empty of a match in the current profiles.
std::optional<KorvaneProfile> KorvaneProfileSelector::selected() const
{
    for (const KorvaneProfile& profile : m_profiles) {
        if (profile.name == m_selection)
            return profile;
    }
    return std::nullopt;
}

QString KorvaneProfileSelector::placeholderText() { return u"Select a profile…"_s; }

QString KorvaneProfileSelector::labelText() const
{
    const std::optional<KorvaneProfile> profile = selected();
    return profile ? profile->displayName : placeholderText();
}

// A closed window can exist until the event loop deletes it, so its visibility is checked as well
// as its existence.
bool KorvaneProfileSelector::isOpen() const { return m_list && m_list->isVisible(); }

// The order is that of the column's children, not of its layout. The two agree in a freshly built
// list but can differ once updateRows has reordered rows.
QList<QAbstractButton*> KorvaneProfileSelector::rows() const
{
    QList<QAbstractButton*> found;
    if (!m_column)
        return found;
    const auto children = m_column->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    for (QAbstractButton* child : children) {
        if (child->property(profileSelectorRowNameProperty).isValid())
            found.append(child);
    }
    return found;
}

QAbstractButton* KorvaneProfileSelector::row(const QString& name) const
{
    for (QAbstractButton* item : rows()) {
        if (item->property(profileSelectorRowNameProperty).toString() == name)
            return item;
    }
    return nullptr;
}

// A null row, such as row() returns for an unknown name, counts as unchecked.
bool KorvaneProfileSelector::rowIsChecked(const QAbstractButton* row)
{
    return row && row->property(profileSelectorRowCheckedProperty).toBool();
}

void KorvaneProfileSelector::toggleList()
{
    if (isOpen())
        closeList();
    else
        openList();
}

void KorvaneProfileSelector::openList()
{
    if (isOpen())
        return;
    // A window that was closed but not yet deleted may remain here; it goes now, before its
    // replacement is built.
    if (m_list)
        delete m_list.data();
    auto* list = new ProfileSelectorListWindow(this);
    m_list = list;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(1, 1, 1, 1);
    m_scroll = new QScrollArea(list);
    m_scroll->setObjectName(u"profileSelector.scroll"_s);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the scroll area stretch the column to the viewport's width, so the rows fill the list
    // from side to side.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
    // Needs no parent here: setWidget below hands it to the scroll area, which then owns it.
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(m_column);
    stack->setContentsMargins(listPadding, listPadding, listPadding, listPadding);
    stack->setSpacing(rowSpacing);
    m_scroll->setWidget(m_column);
    // The scroll area turns the background on; the list window paints its own.
    m_column->setAutoFillBackground(false);
    // The order matters: placeList measures the rows, so they must exist first, and the window
    // gets its geometry before it is shown so that it does not appear elsewhere and jump.
    updateRows();
    placeList();
    list->show();
    // The chosen row takes the focus so that the arrow keys start from it; if the selection is not
    // listed, the first row does. With no profiles the list opens empty and nothing is focused.
    QAbstractButton* focus = row(m_selection);
    const QList<QAbstractButton*> all = rows();
    if (!focus && !all.isEmpty())
        focus = all.first();
    if (focus) {
        focus->setFocus(Qt::PopupFocusReason);
        m_scroll->ensureWidgetVisible(focus, 0, listPadding);
    }
}

void KorvaneProfileSelector::closeList()
{
    if (m_list)
        m_list->close();
}

void KorvaneProfileSelector::updateRows()
{
    if (!m_column)
        return;
    // A row per profile name, kept while its profile is listed: a status change arriving while
    // the list is open changes the row in place, so the row under the pointer, the keyboard focus
    // and the scroll position stay where they are.
    QHash<QString, ProfileSelectorRow*> existing;
    // The cast holds because updateRows is the only place that puts buttons with the name property
    // into the column, and they are all ProfileSelectorRow.
    for (QAbstractButton* item : rows())
        existing.insert(item->property(profileSelectorRowNameProperty).toString(), static_cast<ProfileSelectorRow*>(item));
    QList<QWidget*> ordered;
    for (const KorvaneProfile& profile : std::as_const(m_profiles)) {
        // take() removes each match from the map, so what is left afterwards are rows whose
        // profiles are gone. With rows a, b, c and profiles c, a, d, it reuses c and a, creates d
        // and leaves b to be deleted.
        ProfileSelectorRow* item = existing.take(profile.name);
        if (item) {
            item->setProfile(profile);
        } else {
            item = new ProfileSelectorRow(profile, profile.name == m_selection, m_column);
            // Copied for the lambda, which outlives this loop and must not refer to an element of
            // m_profiles that setProfiles may replace.
            const QString name = profile.name;
            connect(item, &QAbstractButton::clicked, this, [this, name] { choose(name); });
        }
        ordered.append(item);
    }
    // Deleting a widget also removes its item from the layout at once, so the count below already
    // reflects it.
    for (ProfileSelectorRow* gone : std::as_const(existing))
        delete gone;

    auto* stack = static_cast<QVBoxLayout*>(m_column->layout());
    // The extra one is the stretch at the end. Going from a, b, c to a, c leaves 3 items for 2
    // rows, still in order, so nothing is rebuilt. A new column has 0 items and so is filled even
    // when there are no profiles.
    bool inOrder = stack->count() == ordered.size() + 1;
    for (qsizetype i = 0; inOrder && i < ordered.size(); ++i)
        inOrder = stack->itemAt(int(i))->widget() == ordered.at(i);
    if (inOrder)
        return;
    // Deletes only the layout's items; the row widgets belong to the column and survive to be
    // added again.
    while (QLayoutItem* item = stack->takeAt(0))
        delete item;
    for (QWidget* item : std::as_const(ordered)) {
        stack->addWidget(item);
        // A layout leaves hidden widgets out of its size hint, and new widgets start hidden.
        // Without this call placeList, which runs right after, would measure the list without
        // them.
        item->show();
    }
    // Takes up spare height, so the rows stay together at the top.
    stack->addStretch(1);
}

void KorvaneProfileSelector::placeList()
{
    if (!m_list || !m_column)
        return;
    const QPoint fieldTop = mapToGlobal(QPoint(0, 0));
    const QPoint fieldBottom = mapToGlobal(QPoint(0, height()));
    // Chosen by the field's lower left corner. That point can lie on no screen, for instance when
    // the window is partly dragged off, hence the fallback to the widget's own screen.
    QScreen* screen = QGuiApplication::screenAt(fieldBottom);
    if (!screen)
        screen = this->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect(fieldTop, QSize(4096, 4096));

    m_column->adjustSize();
    const QSize content = m_column->layout()->sizeHint();
    // Two pixels for the outline; the scroll bar's width only when the list has to scroll.
    const int naturalHeight = content.height() + 2;
    // QRect::bottom() is the last row of pixels inside, hence the + 1. On a screen from 0 to 1079
    // with the field from 870 to 900, the room is 1080 - 900 - 8 = 172 below and 870 - 8 = 862
    // above. A list 300 high then opens above, at y = 870 - 4 - 300 = 566.
    const int roomBelow = room.bottom() + 1 - fieldBottom.y() - 2 * profileSelectorListGap;
    const int roomAbove = fieldTop.y() - room.top() - 2 * profileSelectorListGap;
    // Below is preferred whenever the list fits there; otherwise the larger side wins, and a tie
    // goes below.
    const bool below = naturalHeight <= roomBelow || roomBelow >= roomAbove;
    // At least one row with its padding and outline is kept, even if neither side has that much
    // room.
    const int height = qMax(rowHeight + 2 * listPadding + 2, qMin(naturalHeight, below ? roomBelow : roomAbove));
    const bool scrolls = height < naturalHeight;
    const int scrollBar = scrolls ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    // Never narrower than the field before the screen's limit is applied. The scroll bar's width
    // is added so that it does not cover the names.
    int width = qMax(this->width(), content.width() + 2 + scrollBar);
    width = qMin(width, room.width());
    // Aligned with the field's left edge, then moved left if it would pass the screen's right
    // edge. Capping the width first keeps the upper bound from falling below the lower one.
    const int x = qBound(room.left(), fieldBottom.x(), room.right() + 1 - width);
    const int y = below ? fieldBottom.y() + profileSelectorListGap : fieldTop.y() - profileSelectorListGap - height;
    // The minimum height can exceed the room above; the top edge is then held at the screen's top.
    m_list->setGeometry(x, qMax(room.top(), y), width, height);
}

// The signal comes last, so receivers find the new selection in place and the list closed. It is
// emitted even when the chosen profile is picked again. The name belongs to the clicked row's
// connection and is still readable after closeList because the window is deleted later.
void KorvaneProfileSelector::choose(const QString& name)
{
    setSelection(name);
    closeList();
    emit selectionChanged(name);
}

// Has to run after each change to m_profiles or m_selection, as either can change the label.
void KorvaneProfileSelector::updateAccessibleName()
{
    setAccessibleName(u"Profile: "_s + labelText());
}

QSize KorvaneProfileSelector::sizeHint() const
{
    int widest = fontMetrics().horizontalAdvance(placeholderText());
    for (const KorvaneProfile& profile : m_profiles)
        widest = qMax(widest, fontMetrics().horizontalAdvance(KorvaneText::shownName(profile.displayName)));
    const int chevron = qCeil(KorvaneSymbols::glyphPixelSize(profileSelectorChevronPoints));
    // The two gaps lie on either side of the text. With a widest name of 120 and a chevron of 10
    // the width is 190, and painting leaves 170 - 10 - 40 = 120 for the text, an exact fit.
    // Measuring the placeholder and each name keeps the width the same whichever is selected.
    const int width = 2 * profileSelectorPadding + profileSelectorSymbolWidth + 2 * profileSelectorGap + widest + chevron;
    return {width, fieldHeight};
}

QSize KorvaneProfileSelector::minimumSizeHint() const
{
    // Comes to 110 whatever the names are, so a layout may squeeze the field below its hint;
    // painting then shortens the name.
    return {2 * profileSelectorPadding + profileSelectorSymbolWidth + 3 * profileSelectorGap + 40, fieldHeight};
}

void KorvaneProfileSelector::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    // The separator colour as it is (no further fading, unlike the glass outlines).
    QColor outline = colors.separator;
    if (hasFocus())
        outline = KorvaneLook::withOpacity(KorvaneLook::accentOrange(), 0.7);
    KorvaneLook::paintRoundedBox(painter, QRectF(rect()), 6, palette().color(QPalette::Base), outline);
    // Set after the box is painted, so in a disabled field only the symbols and the text fade.
    if (!isEnabled())
        painter.setOpacity(0.5);

    const qreal chevronWidth = qCeil(KorvaneSymbols::glyphPixelSize(profileSelectorChevronPoints));
    const qreal chevronX = width() - profileSelectorPadding - chevronWidth;
    profileSelectorDrawSymbol(painter, this, u"chevron.up.chevron.down"_s, profileSelectorChevronPoints,
                              colors.secondary, chevronX, chevronWidth);

    // Without a selected profile there is no icon column: the placeholder starts at the padding,
    // in the secondary colour.
    qreal x = profileSelectorPadding;
    QColor textColor = colors.secondary;
    const std::optional<KorvaneProfile> profile = selected();
    if (profile) {
        profileSelectorDrawSymbol(painter, this, profile->profileIconName(), profileSelectorSymbolPoints,
                                  profileSelectorAccent(*profile), x, profileSelectorSymbolWidth);
        x += profileSelectorSymbolWidth + profileSelectorGap;
        textColor = colors.primary;
    }
    const qreal textRoom = chevronX - profileSelectorGap - x;
    painter.setFont(font());
    painter.setPen(textColor);
    const QString shown = fontMetrics().elidedText(KorvaneText::shownName(labelText()), Qt::ElideRight, qMax(0, int(textRoom)));
    painter.drawText(QRectF(x, 0, qMax<qreal>(0, textRoom), height()),
                     Qt::AlignVCenter | Qt::AlignLeft | KorvanePlainText::nameTextFlags(labelText()), shown);
}

void KorvaneProfileSelector::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The colours and the opacity are read while painting, so a change of palette or enabled state
    // needs only a repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
}

#include "moc_KorvaneProfileSelector.cpp"
