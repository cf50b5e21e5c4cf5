#include "KorvaneProfileColumn.h"

#include "KorvaneLabel.h"
#include "KorvaneListKeys.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneSymbolView.h"
#include "KorvaneSymbols.h"
#include "KorvaneText.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

constexpr qreal profileColumnRowRadius = 8;
constexpr int profileColumnRowPadding = 12;

QPainterPath profileColumnRoundedShape(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The column's "Add Profile" button: the symbol in a 34 × 26 rounded rectangle (radius 8) on the
// control background colour. In the light look that colour is the column's own white, so the box
// is a faint grey there, outlined.
class ProfileColumnToolbarButton final : public QAbstractButton {
public:
    ProfileColumnToolbarButton(const QString& title, const QString& systemImage, QWidget* parent)
        : QAbstractButton(parent), m_systemImage(systemImage)
    {
        setAccessibleName(title);
        KorvanePlainText::setToolTip(this, title);
        setFixedSize(34, 26);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
        const QPainterPath shape = profileColumnRoundedShape(QRectF(rect()), profileColumnRowRadius);
        if (colors.dark)
            painter.fillPath(shape, colors.controlBackground);
        else
            KorvaneLook::paintRoundedBox(painter, QRectF(rect()), profileColumnRowRadius,
                                         KorvaneLook::withOpacity(colors.primary, 0.05), colors.separator);
        if (isDown())
            painter.fillPath(shape, KorvaneLook::withOpacity(colors.primary, 0.08));
        if (hasFocus()) {
            painter.setPen(QPen(colors.accent, 1.5));
            painter.drawPath(profileColumnRoundedShape(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75),
                                                       profileColumnRowRadius));
        }
        const QPixmap glyph = KorvaneSymbols::pixmap(m_systemImage, KorvaneSymbols::glyphPixelSize(14), colors.primary,
                                                     devicePixelRatioF());
        const QSizeF size = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), glyph);
    }

    bool hitButton(const QPoint& pos) const override
    {
        return profileColumnRoundedShape(QRectF(rect()), profileColumnRowRadius).contains(QPointF(pos));
    }

private:
    QString m_systemImage;
};

} // namespace

// --- Selection row --------------------------------------------------------------------------

KorvaneProfileSelectionRow::KorvaneProfileSelectionRow(const KorvaneProfile& profile, bool isSelected, QWidget* parent)
    : QAbstractButton(parent), m_profile(profile), m_selected(isSelected)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyAccessibleName();
}

void KorvaneProfileSelectionRow::setProfile(const KorvaneProfile& profile)
{
    if (m_profile == profile)
        return;
    m_profile = profile;
    applyAccessibleName();
    update();
}

void KorvaneProfileSelectionRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QString KorvaneProfileSelectionRow::statusLine(const KorvaneProfile& profile)
{
    const QString backend = profile.backend.isEmpty() ? u"tsnet"_s : profile.backend;
    return backend + u" \u2022 "_s + korvaneProfileConditionWord(profile.status.condition());
}

QColor KorvaneProfileSelectionRow::statusColor() const
{
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    switch (m_profile.status.condition()) {
    case KorvaneProfileCondition::ok:
        return colors.green;
    case KorvaneProfileCondition::starting:
        return colors.secondary;
    case KorvaneProfileCondition::needsLogin:
    case KorvaneProfileCondition::issue:
        break;
    }
    return colors.orange;
}

void KorvaneProfileSelectionRow::applyAccessibleName()
{
    setAccessibleName(m_profile.displayName + u", "_s + statusLine(m_profile));
}

QSize KorvaneProfileSelectionRow::sizeHint() const
{
    return {KorvaneProfileColumn::columnWidth - 32, rowHeight};
}

QSize KorvaneProfileSelectionRow::minimumSizeHint() const
{
    return {profileColumnRowPadding * 2 + 10 + 12 + 40, rowHeight};
}

bool KorvaneProfileSelectionRow::hitButton(const QPoint& pos) const
{
    return profileColumnRoundedShape(QRectF(rect()), profileColumnRowRadius).contains(QPointF(pos));
}

void KorvaneProfileSelectionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = profileColumnRoundedShape(box, profileColumnRowRadius);
    if (m_selected) {
        painter.fillPath(shape, colors.accentFill);
        painter.setPen(QPen(colors.accent, 1));
        painter.drawPath(shape);
    } else if (underMouse() || isDown()) {
        painter.fillPath(shape, KorvaneLook::withOpacity(colors.primary, 0.05));
    }
    if (hasFocus() && !m_selected) {
        painter.setPen(QPen(KorvaneLook::withOpacity(colors.accent, 0.6), 1));
        painter.drawPath(shape);
    } else if (hasFocus()) {
        // The selected row is outlined already: the focus doubles the outline.
        painter.setPen(QPen(colors.accent, 2));
        painter.drawPath(profileColumnRoundedShape(QRectF(rect()).adjusted(1, 1, -1, -1), profileColumnRowRadius));
    }

    const QColor status = statusColor();
    qreal x = profileColumnRowPadding;
    const qreal middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(status);
    painter.drawEllipse(QRectF(x, middle - 5, 10, 10));
    x += 10 + 12;

    // The chevron at the trailing edge.
    const QPixmap chevron = KorvaneSymbols::pixmap(u"chevron.right"_s, KorvaneSymbols::glyphPixelSize(10),
                                                   colors.secondary, devicePixelRatioF());
    const QSizeF chevronSize = chevron.deviceIndependentSize();
    const qreal chevronX = width() - profileColumnRowPadding - chevronSize.width();
    painter.drawPixmap(QPointF(chevronX, middle - chevronSize.height() / 2), chevron);

    const qreal textWidth = qMax<qreal>(0, chevronX - 12 - x);
    const QFont nameFont = KorvaneLook::font(TextStyle::subheadline, QFont::Medium);
    const QFont statusFont = KorvaneLook::font(TextStyle::caption);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF statusMetrics(statusFont);
    const qreal block = nameMetrics.height() + 4 + statusMetrics.height();
    const qreal top = middle - block / 2;

    painter.setFont(nameFont);
    painter.setPen(colors.primary);
    painter.drawText(QRectF(x, top, textWidth, nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | KorvanePlainText::nameTextFlags(m_profile.displayName),
                     nameMetrics.elidedText(KorvaneText::shownName(m_profile.displayName), Qt::ElideRight, textWidth));
    painter.setFont(statusFont);
    painter.setPen(status);
    painter.drawText(QRectF(x, top + nameMetrics.height() + 4, textWidth, statusMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     statusMetrics.elidedText(statusLine(m_profile), Qt::ElideRight, textWidth));
}

// --- Column ---------------------------------------------------------------------------------

KorvaneProfileColumn::KorvaneProfileColumn(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"profiles.column"_s);
    // Its own width, and a little narrower only where the window leaves the page beside it too
    // little room.
    setMinimumWidth(narrowestWidth);
    setMaximumWidth(columnWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAutoFillBackground(true);
    KorvaneLook::applyWindowBackground(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    // The heading takes the room the button leaves, 8 pixels from it: with the column's own
    // spacing (16) on either side of a stretch between them, the column at its narrowest (the
    // window's compact layout) had no room for the whole heading, and cut it.
    auto* heading = new KorvaneLabel(u"Profiles"_s, TextStyle::title3, Role::primary, QFont::DemiBold, this);
    heading->setObjectName(u"profiles.heading"_s);
    header->addWidget(heading, 1);
    m_add = new ProfileColumnToolbarButton(u"Add Profile"_s, u"plus"_s, this);
    m_add->setObjectName(u"profiles.add"_s);
    connect(m_add, &QAbstractButton::clicked, this, &KorvaneProfileColumn::addProfileRequested);
    header->addWidget(m_add);
    layout->addLayout(header);

    m_empty = new QWidget(this);
    m_empty->setObjectName(u"profiles.empty"_s);
    m_empty->setFixedHeight(180);
    m_empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new KorvaneSymbolView(u"person.2.slash"_s, 30, Role::secondary, {44, 40}, m_empty), 0,
                           Qt::AlignHCenter);
    auto* emptyTitle = new KorvaneLabel(u"No profiles"_s, TextStyle::title3, Role::primary, QFont::Bold, m_empty);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addStretch(1);
    layout->addWidget(m_empty);

    // The rows scroll when the window is too short for all of them.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"profiles.rows"_s);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowHolder = new QWidget;
    m_rowHolder->setAutoFillBackground(false);
    m_rowLayout = new QVBoxLayout(m_rowHolder);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(8);
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_rowHolder);
    // The scroll area fills the widget it holds; the rows show the column behind them.
    m_rowHolder->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);
    // Without rows the placeholder stays at the top.
    layout->addStretch(0);

    setProfiles({});
}

void KorvaneProfileColumn::setProfiles(const QList<KorvaneProfile>& listed)
{
    // The service names every profile once; a name listed again keeps its first row.
    const QList<KorvaneProfile> profiles = korvaneFirstOfEachName(listed);
    m_profiles = profiles;
    QHash<QString, KorvaneProfileSelectionRow*> kept;
    for (const KorvaneProfile& profile : profiles) {
        KorvaneProfileSelectionRow* row = m_rows.take(profile.name);
        if (!row) {
            row = new KorvaneProfileSelectionRow(profile, false, m_rowHolder);
            row->setObjectName(u"profiles.row:"_s + profile.name);
            const QString name = profile.name;
            connect(row, &QAbstractButton::clicked, this, [this, name] { emit profileChosen(name); });
            row->installEventFilter(this);
        } else {
            row->setProfile(profile);
        }
        kept.insert(profile.name, row);
    }
    // Rows of profiles that are gone.
    for (KorvaneProfileSelectionRow* row : std::as_const(m_rows))
        delete row;
    m_rows = kept;

    // Put the rows in the given order, before the closing stretch, and in that order after "Add
    // Profile" for the keyboard.
    QWidget* before = m_add;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        KorvaneProfileSelectionRow* row = m_rows.value(profiles[i].name);
        const int at = m_rowLayout->indexOf(row);
        if (at != i) {
            if (at >= 0)
                m_rowLayout->removeWidget(row);
            m_rowLayout->insertWidget(static_cast<int>(i), row);
        }
        // (Qt orders only widgets that take the focus; the Tab stop is given below.)
        row->setFocusPolicy(Qt::TabFocus);
        QWidget::setTabOrder(before, row);
        before = row;
    }

    const bool empty = profiles.isEmpty();
    m_empty->setVisible(empty && m_profilesRead);
    m_scroll->setVisible(!empty);
    updateMarks();
}

void KorvaneProfileColumn::setProfilesRead(bool read)
{
    m_profilesRead = read;
    m_empty->setVisible(m_rows.isEmpty() && read);
}

void KorvaneProfileColumn::setSelection(const KorvaneSettingsSelection& selection)
{
    // A profile chosen another way (a click, the window) is where Tab comes into the rows next;
    // one chosen from the rows leaves the keyboard where it is.
    const QWidget* focus = QApplication::focusWidget();
    if (!(selection == m_selection) && !(focus && m_rowHolder->isAncestorOf(focus)))
        m_keyboardRow.clear();
    m_selection = selection;
    updateMarks();
}

QSize KorvaneProfileColumn::sizeHint() const
{
    return {columnWidth, QWidget::sizeHint().height()};
}

void KorvaneProfileColumn::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        KorvaneLook::applyWindowBackground(this);
}

QList<KorvaneProfileSelectionRow*> KorvaneProfileColumn::rows() const
{
    QList<KorvaneProfileSelectionRow*> ordered;
    for (const KorvaneProfile& profile : m_profiles) {
        if (KorvaneProfileSelectionRow* row = m_rows.value(profile.name))
            ordered.append(row);
    }
    return ordered;
}

void KorvaneProfileColumn::updateMarks()
{
    const bool profileSelected = m_selection.kind() == KorvaneSettingsSelection::Kind::profile;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setSelected(profileSelected && it.key() == m_selection.profileName());
    updateTabStop();
}

void KorvaneProfileColumn::updateTabStop()
{
    const QList<KorvaneProfileSelectionRow*> ordered = rows();
    KorvaneProfileSelectionRow* stop = m_rows.value(m_keyboardRow);
    if (!stop) {
        const auto selected = std::find_if(ordered.begin(), ordered.end(), [](auto* row) { return row->isSelected(); });
        stop = selected != ordered.end() ? *selected : ordered.value(0);
    }
    for (KorvaneProfileSelectionRow* row : ordered)
        row->setFocusPolicy(row == stop ? Qt::TabFocus : Qt::NoFocus);
}

bool KorvaneProfileColumn::eventFilter(QObject* watched, QEvent* event)
{
    auto* row = qobject_cast<KorvaneProfileSelectionRow*>(watched);
    if (!row || m_rows.value(row->profile().name) != row)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        m_keyboardRow = row->profile().name;
        updateTabStop();
        // The keyboard moved to the row: the column scrolls to it. Back on it as the window is
        // activated again or a popup closes, or on a row clicked, it leaves the column where the
        // user scrolled it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MouseFocusReason)
            m_scroll->ensureWidgetVisible(row, 0, 8);
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        return moveKeyboard(row, key->key());
    }
    return false;
}

bool KorvaneProfileColumn::moveKeyboard(KorvaneProfileSelectionRow* from, int key)
{
    const QList<KorvaneProfileSelectionRow*> ordered = rows();
    const qsizetype at = ordered.indexOf(from);
    if (at < 0)
        return false;
    // The rows a page holds: as many as the scroll area shows.
    const qsizetype page = qMax<qsizetype>(
        1, m_scroll->viewport()->height() / (KorvaneProfileSelectionRow::rowHeight + m_rowLayout->spacing()));
    const std::optional<qsizetype> to = korvaneListKeyTarget(key, at, ordered.size(), page);
    if (!to)
        return false;
    if (*to != at)
        ordered[*to]->setFocus(Qt::OtherFocusReason);
    // At either end the key stops at the list, as a list's does.
    return true;
}

#include "moc_KorvaneProfileColumn.cpp"
