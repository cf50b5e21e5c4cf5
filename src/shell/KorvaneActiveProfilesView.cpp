/*
 * Shows the profiles as a table of rows under a header, or an invitation to create the first one
 * when there are none. The view's setProfiles() is the way in for data: it matches profiles to
 * existing rows by id, so a refresh updates rows in place instead of rebuilding them, and then
 * picks which of the two panels is visible. Each row fills its own columns from its profile and
 * repaints only what changed. The narrow layout is passed from the view to the header and to every
 * row, which keeps their columns lined up. The small widgets at the top draw the count, the icons
 * and the empty state's picture.
 */
#include "KorvaneActiveProfilesView.h"

#include "KorvaneGlassPanel.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneProminentButton.h"
#include "KorvaneProfilesHeaderRow.h"
#include "KorvaneStatusBadge.h"
#include "KorvaneSymbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cstddef>

using namespace Qt::StringLiterals;

namespace {

QColor accentOf(const KorvaneProfile& profile)
{
    const KorvaneRgb rgb = profile.profileAccentColor();
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// A fixed-width column holding one layout.
QWidget* columnBox(QWidget* parent, int width, QLayout* content)
{
    // Installing the layout hands it to the box and also moves the widgets already in it there, so
    // callers may create them with the row as parent. The margins are cleared so that the content
    // has the column's full width.
    auto* box = new QWidget(parent);
    box->setFixedWidth(width);
    content->setContentsMargins(0, 0, 0, 0);
    box->setLayout(content);
    return box;
}

// A "+N" count on a capsule in the quaternary fill.
class CountBadge : public KorvaneLabel {
public:
    explicit CountBadge(QWidget* parent)
        : KorvaneLabel({}, KorvaneLook::TextStyle::caption2, KorvaneLook::Role::secondary, QFont::DemiBold, parent)
    {
        // The side margins leave room for the capsule's round ends, and the size hint that
        // fitSuffix() reads includes them.
        setContentsMargins(5, 1, 5, 1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // The capsule goes beneath the text, so it is painted before the base class draws. The inner
    // block ends its painter first, because only one painter may be active on a widget at a time.
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(KorvaneLook::withOpacity(KorvaneLook::colors(palette()).secondary, 0.16));
            const QRectF box = QRectF(rect());
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        }
        KorvaneLabel::paintEvent(event);
    }
};

// The empty state's coloured dot: a 9 × 9 disc with a white outline.
void paintDot(QPainter& painter, const QPointF& topLeft, const QColor& color)
{
    const QRectF box(topLeft, QSizeF(9, 9));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(box);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.9)), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen is centred on its path, so the path is drawn half a pixel in: it runs from
    // 0.5 to 8.5 and the outline stays within the 9 pixels of the disc.
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
}

// The empty state's picture: the connected-points symbol over three dots on a 118 × 118 tile
// of the accent colour at 10 %.
class EmptyStateGraphic : public QWidget {
public:
    explicit EmptyStateGraphic(QWidget* parent) : QWidget(parent) { setFixedSize(118, 118); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto colors = KorvaneLook::colors(palette());
        painter.setPen(Qt::NoPen);
        painter.setBrush(KorvaneLook::withOpacity(colors.accent, 0.1));
        painter.drawRoundedRect(QRectF(rect()), 16, 16);

        const QPixmap glyph = KorvaneSymbols::pixmap(u"point.3.connected.trianglepath.dotted"_s,
                                                     KorvaneSymbols::glyphPixelSize(34), colors.accent,
                                                     devicePixelRatioF());
        // The pixmap is made for the screen's pixel ratio, so its raw size can be larger than what
        // it covers; positions are worked out from the size in widget units.
        const QSizeF glyphSize = glyph.deviceIndependentSize();
        constexpr qreal spacing = 10;
        // Three dots of 9 and two gaps of 6 make 39, so on the 118-pixel tile the first dot starts
        // at (118 - 39) / 2 = 39.5.
        constexpr qreal dots = 3 * 9 + 2 * 6;
        // Centres the glyph, the gap and the dots as one block: a glyph 40 high would make 40 + 10
        // + 9 = 59, and the block would start at 29.5.
        const qreal top = (height() - (glyphSize.height() + spacing + 9)) / 2;
        painter.drawPixmap(QPointF((width() - glyphSize.width()) / 2, top), glyph);
        const QColor blue = colors.dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
        const qreal dotTop = top + glyphSize.height() + spacing;
        qreal x = (width() - dots) / 2;
        for (const QColor& color : {colors.green, blue, colors.orange}) {
            paintDot(painter, QPointF(x, dotTop), color);
            x += 9 + 6;
        }
    }
};

// The callout text keeps its whole height for its width, at most two lines.
class CalloutText : public KorvaneLabel {
public:
    using KorvaneLabel::KorvaneLabel;
    QSize minimumSizeHint() const override
    {
        // The height depends on the width, and before the layout has run the width says little.
        // Counting anything below 200 as 200 keeps a narrow starting width from asking for a
        // taller text than is needed.
        const int width = qMax(this->width(), 200);
        return {KorvaneLabel::minimumSizeHint().width(), heightForWidth(width)};
    }
};

} // namespace

class KorvaneActiveProfileRow::ProfileIcon : public QWidget {
public:
    explicit ProfileIcon(QWidget* parent) : QWidget(parent) { setFixedSize(26, 26); }
    // Only stores the values and asks for a repaint; the symbol is rendered in paintEvent(), where
    // the pixel ratio of the current screen is known.
    void setIcon(const QString& symbol, const QColor& accent)
    {
        m_symbol = symbol;
        m_accent = accent;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KorvaneLook::withOpacity(m_accent, 0.1));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        const QPixmap glyph =
            KorvaneSymbols::pixmap(m_symbol, KorvaneSymbols::glyphPixelSize(15), m_accent, devicePixelRatioF());
        const QSizeF size = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), glyph);
    }

private:
    QString m_symbol;
    QColor m_accent;
};

// Builds the columns empty, at their wide widths, and leaves all content to setProfile(), so that
// a new row and a refreshed one are filled by the same code.
KorvaneActiveProfileRow::KorvaneActiveProfileRow(const KorvaneProfile& profile, QWidget* parent) : QWidget(parent)
{
    using Style = KorvaneLook::TextStyle;
    using Role = KorvaneLook::Role;
    // The divider above the row is its top pixel.
    setFixedHeight(rowHeight + 1);
    auto* row = new QHBoxLayout(this);
    // The top margin of 1 keeps the columns off the divider that paintEvent() draws, leaving them
    // exactly rowHeight.
    row->setContentsMargins(KorvaneProfileColumns::margin, 1, KorvaneProfileColumns::margin, 0);
    row->setSpacing(KorvaneProfileColumns::spacing);

    auto* profileBox = new QHBoxLayout;
    profileBox->setSpacing(12);
    m_icon = new ProfileIcon(this);
    profileBox->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_name = new KorvaneLabel({}, Style::subheadline, Role::primary, QFont::DemiBold, this);
    m_name->setElideMode(Qt::ElideRight);
    // The name takes all the column leaves beside the icon, and is cut with an ellipsis at its end
    // when that is too little.
    profileBox->addWidget(m_name, 1, Qt::AlignVCenter);
    m_profileColumn = columnBox(this, KorvaneProfileColumns::profile, profileBox);
    row->addWidget(m_profileColumn, 0, Qt::AlignVCenter);

    auto* suffixBox = new QHBoxLayout;
    suffixBox->setSpacing(6);
    m_suffix = new KorvaneLabel({}, Style::caption, Role::primary, std::nullopt, this);
    m_suffix->setElideMode(Qt::ElideMiddle);
    suffixBox->addWidget(m_suffix, 0, Qt::AlignVCenter);
    m_suffixCount = new CountBadge(this);
    suffixBox->addWidget(m_suffixCount, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the count stays right beside a short suffix instead of drifting
    // to the column's edge.
    suffixBox->addStretch(1);
    m_suffixColumn = columnBox(this, KorvaneProfileColumns::suffix, suffixBox);
    row->addWidget(m_suffixColumn, 0, Qt::AlignVCenter);

    m_backend = new KorvaneLabel({}, Style::caption, Role::primary, std::nullopt, this);
    m_backend->setElideMode(Qt::ElideRight);
    m_backend->setFixedWidth(KorvaneProfileColumns::backend);
    row->addWidget(m_backend, 0, Qt::AlignVCenter);

    m_hostname = new KorvaneLabel({}, Style::caption, Role::primary, std::nullopt, this);
    m_hostname->setElideMode(Qt::ElideMiddle);
    m_hostname->setFixedWidth(KorvaneProfileColumns::hostname);
    m_hostname->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_hostname, 0, Qt::AlignVCenter);

    m_status = new KorvaneStatusBadge({}, KorvaneStatusBadge::Kind::ok, this);
    m_status->setFixedWidth(KorvaneProfileColumns::status);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    // Keeps extra row width at the far end, so the columns stay packed to the left.
    row->addStretch(1);

    // Must come last: it writes to every widget created above and measures the suffix column.
    setProfile(profile);
}

void KorvaneActiveProfileRow::setProfile(const KorvaneProfile& profile)
{
    // A refresh that finds the record as it was leaves the row alone.
    if (m_filled && m_profile == profile)
        return;
    m_filled = true;
    m_profile = profile;
    setObjectName(u"activeProfiles:"_s + profile.id);
    m_icon->setIcon(profile.profileIconName(), accentOf(profile));
    KorvanePlainText::setNameText(m_name, profile.displayName);
    // Empty tests are on the stored text: a value of blanks is shown as it is.
    m_suffix->setPlainText(profile.suffixes.isEmpty() ? tr("n/a") : profile.suffixes.first());
    // The first suffix is shown itself, so the badge counts the others: three suffixes give "+2".
    // With none, the subtraction would give -1, hence the floor of 0; the badge is hidden then
    // anyway, as it is for a single suffix.
    m_suffixCount->setPlainText(u"+%1"_s.arg(qMax<qsizetype>(profile.suffixes.size() - 1, 0)));
    m_suffixCount->setVisible(profile.suffixes.size() >= 2);
    // Comes after the count's text is set, because the badge's width depends on it.
    fitSuffix();
    // The tooltip sits on the whole column and lists every suffix on its own line, including those
    // that the badge only counts.
    KorvanePlainText::setToolTip(m_suffixColumn, profile.suffixes.join(u'\n'));
    m_backend->setPlainText(profile.backend.isEmpty() ? u"tsnet"_s : profile.backend);
    m_hostname->setPlainText(profile.hostname.isEmpty() ? tr("n/a") : profile.hostname);
    // The same words as the settings window's, in the badge's colours: green, grey while the
    // node is starting, orange when it needs a login or has another fault.
    const KorvaneProfileCondition condition = profile.status.condition();
    const KorvaneStatusBadge::Kind kind = condition == KorvaneProfileCondition::ok         ? KorvaneStatusBadge::Kind::ok
                                          : condition == KorvaneProfileCondition::starting ? KorvaneStatusBadge::Kind::offline
                                                                                           : KorvaneStatusBadge::Kind::warning;
    m_status->setBadge(korvaneProfileConditionWord(condition), kind);
}

void KorvaneActiveProfileRow::fitSuffix()
{
    // The suffix label takes what the column leaves beside the badge.
    const int badgeWidth = m_profile.suffixes.size() >= 2 ? m_suffixCount->sizeHint().width() + 6 : 0;
    // The column has a fixed width, so its maximum is its true width even before the layout has
    // run or while it is hidden.
    m_suffix->setMaximumWidth(m_suffixColumn->maximumWidth() - badgeWidth);
}

void KorvaneActiveProfileRow::setNarrow(bool narrow)
{
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    const auto& widths = narrow ? KorvaneProfileColumns::narrowWidths : KorvaneProfileColumns::widths;
    // The order must match that of the width tables, which are read by the same index. A width of
    // 0 means that the column is hidden in that layout.
    const std::array<QWidget*, 5> columns{m_profileColumn, m_suffixColumn, m_backend, m_hostname, m_status};
    for (std::size_t column = 0; column < columns.size(); ++column) {
        if (widths[column] > 0)
            columns[column]->setFixedWidth(widths[column]);
        columns[column]->setVisible(widths[column] > 0);
    }
    // The suffix column may have changed width, and the label's limit was worked out from the old
    // one.
    fitSuffix();
}

void KorvaneActiveProfileRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), KorvaneLook::colors(palette()).separator);
}

// Builds both panels once and keeps them for the view's lifetime; setProfiles() later only
// switches between them.
KorvaneActiveProfilesView::KorvaneActiveProfilesView(std::function<void()> showNewProfile, QWidget* parent)
    : QWidget(parent), m_showNewProfile(std::move(showNewProfile))
{
    using Style = KorvaneLook::TextStyle;
    using Role = KorvaneLook::Role;
    setObjectName(u"activeProfiles"_s);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The table.
    auto* table = new QWidget;
    m_rowsLayout = new QVBoxLayout(table);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_header = new KorvaneProfilesHeaderRow(table);
    m_rowsLayout->addWidget(m_header);
    m_panel = new KorvaneGlassPanel(10, {}, false, table, this);
    m_panel->setObjectName(u"activeProfiles.table"_s);
    stack->addWidget(m_panel);

    // The empty state.
    auto* emptyContent = new QWidget;
    auto* emptyRow = new QHBoxLayout(emptyContent);
    emptyRow->setContentsMargins(18, 18, 18, 18);
    emptyRow->setSpacing(18);
    emptyRow->addWidget(new EmptyStateGraphic(emptyContent), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(new KorvaneLabel(tr("Create your first profile"), Style::title3, Role::primary, QFont::DemiBold,
                                      emptyContent));
    auto* callout = new CalloutText(tr("Add a tailnet, choose its suffix, then Korvane will route matching hostnames "
                                       "through that profile."),
                                    Style::callout, Role::secondary, std::nullopt, emptyContent);
    callout->setWordWrap(true);
    texts->addWidget(callout);
    texts->addSpacing(4);
    // The look's prominent button (14 pixels of margin at its large size), at the popover's
    // regular control height.
    auto* create = new KorvaneProminentButton(QString(), emptyContent);
    create->setLarge(true);
    create->setFont(KorvaneLook::font(13, QFont::DemiBold));
    create->setLabel(tr("Create First Profile"), u"plus"_s);
    create->setObjectName(u"activeProfiles.createFirstProfile"_s);
    create->setFixedHeight(34);
    create->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_createButton = create;
    connect(m_createButton, &QPushButton::clicked, this, [this] {
        // An empty callback is allowed; the button then does nothing.
        if (m_showNewProfile)
            m_showNewProfile();
    });
    texts->addWidget(m_createButton, 0, Qt::AlignLeft);
    emptyRow->addLayout(texts, 1);
    // The picture with its margins needs 118 + 18 + 18 = 154, so this minimum leaves it whole even
    // beside shorter texts.
    emptyContent->setMinimumHeight(156);
    auto* emptyPanel = new KorvaneGlassPanel(10, {}, false, emptyContent, this);
    emptyPanel->setObjectName(u"activeProfiles.empty"_s);
    m_empty = emptyPanel;
    stack->addWidget(m_empty);

    // Starts in the empty state, and needs both panels to exist by now.
    setProfiles({});
}

// Brings the rows in line with the given list, which also sets their order. An empty list removes
// every row and brings back the empty state.
void KorvaneActiveProfilesView::setProfiles(const QList<KorvaneProfile>& profiles)
{
    QHash<QString, KorvaneActiveProfileRow*> kept;
    QList<KorvaneActiveProfileRow*> order;
    for (const auto& profile : profiles) {
        if (kept.contains(profile.id))
            continue; // the service names every profile once; a repeated id keeps its first row
        // take() removes a reused row from m_rows, so what is left there after the loop is exactly
        // the rows whose profiles have gone.
        KorvaneActiveProfileRow* row = m_rows.take(profile.id);
        if (row)
            row->setProfile(profile);
        else
            row = new KorvaneActiveProfileRow(profile, m_panel->content());
        // Gives a new row the layout that the view has now; for a reused row it changes nothing.
        row->setNarrow(m_narrow);
        kept.insert(profile.id, row);
        order.append(row);
    }
    // Deleted on a later turn of the event loop, in case this call came from one of the row's own
    // events. Until then the row is out of the layout and hidden, so it leaves no gap.
    for (auto* gone : std::as_const(m_rows))
        gone->deleteLater();
    for (auto* gone : std::as_const(m_rows))
        m_rowsLayout->removeWidget(gone);
    for (auto* gone : std::as_const(m_rows))
        gone->hide();
    // Replaced only after the leftover rows are dealt with. From here the map holds no row that is
    // waiting to be deleted.
    m_rows = kept;
    // With the same rows in the same order the layout is not touched. Otherwise all rows are taken
    // out and appended again; the header is never removed, so it stays on top.
    if (order != m_order) {
        for (auto* row : std::as_const(order))
            m_rowsLayout->removeWidget(row);
        for (auto* row : std::as_const(order))
            m_rowsLayout->addWidget(row);
        m_order = order;
    }
    for (auto* row : std::as_const(order))
        row->show();
    // Both tests read the same list, so one panel shows and the other is hidden.
    m_panel->setVisible(!order.isEmpty());
    m_empty->setVisible(order.isEmpty());
}

void KorvaneActiveProfilesView::setNarrow(bool narrow)
{
    if (narrow == m_narrow)
        return;
    // Remembered as well as passed on, because rows created later by setProfiles() take it from
    // here.
    m_narrow = narrow;
    m_header->setNarrow(narrow);
    for (KorvaneActiveProfileRow* row : std::as_const(m_order))
        row->setNarrow(narrow);
}

// The rows in the order shown. They belong to the view, and a later setProfiles() may delete them,
// so callers should not keep the pointers.
QList<KorvaneActiveProfileRow*> KorvaneActiveProfilesView::rows() const
{
    return m_order;
}

bool KorvaneActiveProfilesView::isShowingEmptyState() const
{
    // Answered from the rows rather than from the panel's visibility, which Qt reports as false
    // whenever the view itself is hidden.
    return m_order.isEmpty();
}

#include "moc_KorvaneActiveProfilesView.cpp"
