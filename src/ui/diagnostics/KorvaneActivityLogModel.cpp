/*
 * Turns a runtime log into list rows and draws them. The model takes whole lists, works out from
 * the entry ids which rows left the front and which came at the end, and remembers the profile
 * each entry belongs to. The delegate remembers a height for each entry id at one row width: rows
 * near the end are measured exactly, others are estimated and corrected when painted or when a
 * timer runs. Both caches are filled from const methods while the view asks. Measuring and
 * painting share the same fonts, widths and line breaking, which keeps the heights true to what is
 * drawn.
 */
#include "KorvaneActivityLogModel.h"

#include "KorvaneLook.h"
#include "KorvaneText.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The row's geometry: padding, the accent bar, the time and chip columns and the gaps between.
constexpr int activityRowPaddingV = 5;
// paint() steps from column to column by these values and messageWidth() subtracts the same ones,
// so a new or changed column has to be entered in both.
constexpr int activityRowPaddingH = 8;
constexpr int activityRowGap = 10;
constexpr int activityBarWidth = 3;
constexpr int activityTimeWidth = 62;
constexpr int activityChipWidth = 132;

QFont activityMessageFont()
{
    return KorvaneLook::font(KorvaneLook::TextStyle::caption);
}

QFont activityChipFont()
{
    return KorvaneLook::font(KorvaneLook::TextStyle::caption, QFont::DemiBold);
}

// Lays the message out in lines of `width`, left to right whatever its characters are, breaking
// at word boundaries or, for a long token, anywhere; returns the height of the text.
qreal activityLayOut(QTextLayout& layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Left to right also where the application runs right to left: the row's columns are laid
    // out left to right, and what a line says must not depend on the direction around it.
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    // Keeps the finished layout after endLayout(), so paint() can draw the text straight away.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A very narrow row makes the message width zero or negative; a width of at least 1 still
        // gives each line something to fill.
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// The height of a row whose message takes `textHeight`: at least one line of the chip.
int activityRowHeight(qreal textHeight)
{
    // The chip font is the bolder one; with an empty message or a height of 0 the row still holds
    // one chip line plus 5 above and 5 below. exactRowsAtEnd() uses this as the smallest row.
    const int lineHeight = QFontMetrics(activityChipFont()).height();
    return int(std::ceil(std::max<qreal>(textHeight, lineHeight))) + 2 * activityRowPaddingV;
}

// The slow, exact way: it runs a full text layout. The message must be the DisplayRole text, which
// is what paint() lays out.
int measuredRowHeight(const QString& message, int rowWidth)
{
    QTextLayout layout(message, activityMessageFont());
    return activityRowHeight(activityLayOut(layout, KorvaneActivityLogRowDelegate::messageWidth(rowWidth)));
}

// As many lines as the message's characters take at the font's average width (the font is
// monospaced: for most lines that is the exact width).
int estimatedRowHeight(const QString& message, int rowWidth)
{
    const QFontMetricsF metrics(activityMessageFont());
    const qreal lineWidth = std::max(KorvaneActivityLogRowDelegate::messageWidth(rowWidth), 1);
    // For 200 characters of 7 pixels in a line of 357, 1400 / 357 is 3.92 and so 4 lines. An empty
    // message still counts as one.
    const qreal lines = std::max<qreal>(1, std::ceil(qreal(message.size()) * metrics.averageCharWidth() / lineWidth));
    return activityRowHeight(lines * metrics.height());
}

} // namespace

KorvaneActivityLogContext KorvaneActivityLogContext::system()
{
    return {u"System"_s, std::nullopt, true};
}

// The name recorded in the entry wins, even when no such profile exists any more. Otherwise the
// message is searched, ignoring case, for the profile's name after "profile=", with or without
// quotes, or in square brackets: "[LAB]" finds a profile named "Lab". The first match in list
// order is taken.
std::optional<QString> KorvaneActivityLogContext::resolvedProfileName(const KorvaneRuntimeLogEntry& entry,
                                                                     const QList<KorvaneProfile>& profiles)
{
    if (entry.profileName)
        return entry.profileName;
    const QString message = entry.message.toLower();
    for (const KorvaneProfile& profile : profiles) {
        const QString name = profile.name.toLower();
        if (message.contains(u"profile="_s + name) || message.contains(u"profile=\""_s + name + u'"')
            || message.contains(u'[' + name + u']'))
            return profile.name;
    }
    return std::nullopt;
}

KorvaneActivityLogContext KorvaneActivityLogContext::of(const KorvaneRuntimeLogEntry& entry,
                                                        const QList<KorvaneProfile>& profiles)
{
    const std::optional<QString> name = resolvedProfileName(entry, profiles);
    if (!name)
        return system();
    for (const KorvaneProfile& profile : profiles) {
        // Compared exactly, case included. A name found in the message passes, since the profile's
        // own spelling was returned for it.
        if (profile.name == *name) {
            const KorvaneRgb rgb = profile.profileAccentColor();
            return {profile.displayName, QColor(rgb.red, rgb.green, rgb.blue), false};
        }
    }
    // The profile was deleted or renamed after the entry was recorded.
    return system();
}

QList<KorvaneRuntimeLogEntry> korvaneActivityLogFiltered(const QList<KorvaneRuntimeLogEntry>& log,
                                                         const QString& selectedProfileName)
{
    if (selectedProfileName == korvaneActivityLogAllProfiles)
        return log;
    QList<KorvaneRuntimeLogEntry> shown;
    for (const KorvaneRuntimeLogEntry& entry : log) {
        // Goes by the recorded name alone: an entry whose profile is only mentioned in its message
        // does not show under that profile, though its row in the full list carries that profile's
        // name.
        if (entry.profileName && *entry.profileName == selectedProfileName)
            shown.append(entry);
    }
    return shown;
}

KorvaneActivityLogModel::KorvaneActivityLogModel(QObject* parent) : QAbstractListModel(parent) { }

// Tells the view the smallest change it can, so scrolling and selection survive a growing log. It
// expects entries to leave at the front and arrive at the end; another change resets the model.
// Ids alone are compared, so an entry whose id is already held is taken as unchanged and the old
// copy stays.
void KorvaneActivityLogModel::setEntries(const QList<KorvaneRuntimeLogEntry>& entries)
{
    const qsizetype oldCount = m_entries.size();
    if (oldCount == 0 && entries.isEmpty())
        return;
    if (entries.isEmpty()) {
        beginRemoveRows({}, 0, int(oldCount - 1));
        m_entries.clear();
        endRemoveRows();
        m_contexts.clear();
        return;
    }
    if (oldCount == 0) {
        beginInsertRows({}, 0, int(entries.size() - 1));
        m_entries = entries;
        endInsertRows();
        return;
    }

    // How many rows left the front: the old position of the new first entry.
    qsizetype dropped = -1;
    for (qsizetype i = 0; i < oldCount; ++i) {
        if (m_entries[i].id == entries.first().id) {
            dropped = i;
            break;
        }
    }
    // The rows that remain must all be in the new list, in the same order: here B and C against
    // its first two. A list too short to hold them fails before the loop reads past its end.
    bool keepsOrder = dropped >= 0 && entries.size() >= oldCount - dropped;
    for (qsizetype i = 0; keepsOrder && i < oldCount - std::max<qsizetype>(dropped, 0); ++i)
        keepsOrder = m_entries[dropped + i].id == entries[i].id;
    if (!keepsOrder) {
        beginResetModel();
        m_entries = entries;
        // Cleared before the reset ends, because the view may read the rows again as soon as it
        // does.
        m_contexts.clear();
        endResetModel();
        return;
    }
    if (dropped > 0) {
        beginRemoveRows({}, 0, int(dropped - 1));
        // The ids are read from the rows about to go, so this has to come before they are removed.
        for (qsizetype i = 0; i < dropped; ++i)
            m_contexts.remove(m_entries[i].id);
        m_entries.remove(0, dropped);
        endRemoveRows();
    }
    // Continuing the example, B and C are kept, and D, from position 2 on, is added. With nothing
    // new no insertion is announced, since an empty range would not be valid.
    const qsizetype kept = m_entries.size();
    if (entries.size() > kept) {
        beginInsertRows({}, int(kept), int(entries.size() - 1));
        m_entries.append(entries.mid(kept));
        endInsertRows();
    }
}

void KorvaneActivityLogModel::setProfiles(const QList<KorvaneProfile>& profiles)
{
    if (m_profiles == profiles)
        return;
    m_profiles = profiles;
    // Emptied before dataChanged() goes out; otherwise the view would read the old names and
    // colours again. The rows themselves stay as they are.
    m_contexts.clear();
    if (!m_entries.isEmpty())
        emit dataChanged(index(0), index(int(m_entries.size() - 1)));
}

// Looks the entry up once and remembers the answer by id, a system answer included, because
// several roles ask for it each time a row is painted. A row out of range counts as a system row.
KorvaneActivityLogContext KorvaneActivityLogModel::context(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return KorvaneActivityLogContext::system();
    const KorvaneRuntimeLogEntry& entry = m_entries[row];
    const auto cached = m_contexts.constFind(entry.id);
    if (cached != m_contexts.cend())
        return *cached;
    const KorvaneActivityLogContext context = KorvaneActivityLogContext::of(entry, m_profiles);
    m_contexts.insert(entry.id, context);
    return context;
}

int KorvaneActivityLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QString KorvaneActivityLogModel::timeText(const QDateTime& timestamp)
{
    return timestamp.toLocalTime().toString(u"HH:mm:ss"_s);
}

QVariant KorvaneActivityLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const KorvaneRuntimeLogEntry& entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The shown and the spoken text are the written-out form; MessageRole gives the message as
        // it was recorded.
        return KorvaneText::writtenOutText(entry.message);
    case MessageRole:
        return entry.message;
    case TimeRole:
        return timeText(entry.timestamp);
    case ContextNameRole:
        return context(index.row()).displayName;
    case ContextColorRole: {
        const auto accent = context(index.row()).accentColor;
        // An entry without an accent gives an invalid colour, which paint() replaces with the
        // secondary one.
        return accent ? *accent : QColor();
    }
    case IsSystemRole:
        return context(index.row()).isSystem;
    case IDRole:
        return entry.id;
    default:
        return {};
    }
}

KorvaneActivityLogRowDelegate::KorvaneActivityLogRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view)
{
    // Single shot: each start() while it is waiting begins the delay anew, so a busy log puts the
    // measuring off until it is quiet.
    m_refine.setSingleShot(true);
    connect(&m_refine, &QTimer::timeout, this, &KorvaneActivityLogRowDelegate::refine);
}

// The fixed parts add up to 243: a row of 600 leaves 357 for the message. The result can be
// negative in a narrow row, and the functions that use it raise it to at least 1.
int KorvaneActivityLogRowDelegate::messageWidth(int rowWidth)
{
    return rowWidth - 2 * activityRowPaddingH - activityBarWidth - activityTimeWidth - activityChipWidth
        - 3 * activityRowGap;
}

int KorvaneActivityLogRowDelegate::rowWidth() const
{
    const int width = m_view->viewport()->width() - 2 * m_view->spacing();
    // Before the view has a size its viewport may leave no width; 600 stands in until a real width
    // arrives and the remembered heights are dropped.
    return width > 0 ? width : 600;
}

int KorvaneActivityLogRowDelegate::exactRowsAtEnd() const
{
    // The rows that fit if each were as low as possible, plus 8 to spare. A viewport 520 high with
    // rows of 26 gives 28, so a list scrolled to its end shows measured rows.
    return m_view->viewport()->height() / activityRowHeight(0) + 8;
}

int KorvaneActivityLogRowDelegate::estimatedRows() const
{
    const QAbstractItemModel* model = m_view->model();
    int estimated = 0;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        // Counts only rows that have a remembered height; a row never asked about is not counted
        // as estimated.
        const auto cached = m_heights.constFind(model->index(row, 0).data(KorvaneActivityLogModel::IDRole).toUuid());
        estimated += cached != m_heights.cend() && cached->estimated ? 1 : 0;
    }
    return estimated;
}

// Heights hold for one row width only, since another width breaks the messages differently.
void KorvaneActivityLogRowDelegate::forgetHeightsUnlessWidth(int width) const
{
    if (width == m_heightsWidth)
        return;
    m_heights.clear();
    m_heightsWidth = width;
}

// Called by the view for many rows at once, so only the rows at the end pay for a full layout.
// With 1000 rows and 28 exact ones, rows from 972 on are measured and the earlier ones estimated.
QSize KorvaneActivityLogRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = rowWidth();
    forgetHeightsUnlessWidth(width);
    const QUuid id = index.data(KorvaneActivityLogModel::IDRole).toUuid();
    auto cached = m_heights.constFind(id);
    if (cached == m_heights.cend()) {
        const QString message = index.data(Qt::DisplayRole).toString();
        const bool atEnd = index.row() >= index.model()->rowCount() - exactRowsAtEnd();
        const Height height = atEnd ? Height{measuredRowHeight(message, width), false}
                                    : Height{estimatedRowHeight(message, width), true};
        // Entries that left the log are never taken out one by one; emptying the whole cache
        // bounds it instead. Rows still in the list are worked out again when next asked for.
        if (m_heights.size() > 4000)
            m_heights.clear();
        cached = m_heights.insert(id, height);
        // Measured once no new row has come for a while.
        if (height.estimated)
            m_refine.start(refineDelayMilliseconds);
    }
    return {width, cached->pixels};
}

void KorvaneActivityLogRowDelegate::settleHeight(const QModelIndex& index, const QUuid& id, int pixels) const
{
    // Both callers have found an entry for this id first. The reference is compared before it is
    // overwritten, so the view hears only of a height that really changed.
    Height& height = m_heights[id];
    const bool changed = height.pixels != pixels;
    height = {pixels, false};
    // The list lays its rows out again in a later turn.
    if (changed)
        emit const_cast<KorvaneActivityLogRowDelegate*>(this)->sizeHintChanged(index);
}

// Replaces estimates by measured heights from the newest row upwards, a limited number per turn,
// so the window keeps responding.
void KorvaneActivityLogRowDelegate::refine()
{
    const QAbstractItemModel* model = m_view->model();
    const int width = rowWidth();
    // Another width measures every row again anyway.
    if (!model || width != m_heightsWidth)
        return;
    int measured = 0;
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        const QModelIndex index = model->index(row, 0);
        const QUuid id = index.data(KorvaneActivityLogModel::IDRole).toUuid();
        const auto cached = m_heights.constFind(id);
        if (cached == m_heights.cend() || !cached->estimated)
            continue;
        // Tested only once another estimated row has turned up, so the timer is not started again
        // when the last one is done. A delay of 0 lets waiting events run first.
        if (measured == refineRowsPerTurn) {
            m_refine.start(0);
            return;
        }
        settleHeight(index, id, measuredRowHeight(index.data(Qt::DisplayRole).toString(), width));
        ++measured;
    }
}

void KorvaneActivityLogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    const KorvaneLook::Colors colors = KorvaneLook::colors(option.palette);
    const bool isSystem = index.data(KorvaneActivityLogModel::IsSystemRole).toBool();
    const QColor stored = index.data(KorvaneActivityLogModel::ContextColorRole).value<QColor>();
    // System rows take the secondary colour, and so does a profile row whose stored colour is not
    // valid.
    const QColor accent = isSystem || !stored.isValid() ? colors.secondary : stored;
    const QRectF row = QRectF(option.rect);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(row, 7, 7);
    painter->fillPath(background, isSystem ? KorvaneLook::withOpacity(colors.controlBackground, 0.26)
                                           : KorvaneLook::withOpacity(accent, 0.08));
    if (option.state & QStyle::State_Selected) {
        // Moved in by half a pixel, so the one-pixel line lies wholly inside the row and is not
        // cut at its edge.
        painter->setPen(QPen(KorvaneLook::withOpacity(colors.accent, 0.7), 1));
        painter->drawRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
    // The current row of a focused list (the arrow keys move it).
    if (option.state & QStyle::State_HasFocus)
        KorvaneLook::paintFocusRing(*painter, row, 7);

    qreal x = row.left() + activityRowPaddingH;
    const qreal top = row.top() + activityRowPaddingV;
    QPainterPath bar;
    // The bar stops 2 short of the padding at both ends: a row 26 high gives a bar of 12, and a
    // very low row still gets 2.
    bar.addRoundedRect(QRectF(x, top + 2, activityBarWidth, std::max<qreal>(row.height() - 2 * activityRowPaddingV - 4, 2)),
                       2, 2);
    painter->fillPath(bar, KorvaneLook::withOpacity(accent, isSystem ? 0.34 : 0.9));
    x += activityBarWidth + activityRowGap;

    const QFont messageFont = activityMessageFont();
    const QFontMetrics metrics(messageFont);
    painter->setFont(messageFont);
    painter->setPen(colors.secondary);
    painter->drawText(QRectF(x, top, activityTimeWidth, metrics.height()), Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop,
                      index.data(KorvaneActivityLogModel::TimeRole).toString());
    x += activityTimeWidth + activityRowGap;

    const QFont chipFont = activityChipFont();
    painter->setFont(chipFont);
    painter->setPen(isSystem ? colors.secondary : accent);
    // Cut with dots at the column's width, so a long profile name cannot run into the message.
    const QString chip = QFontMetrics(chipFont).elidedText(
        KorvaneText::shownName(index.data(KorvaneActivityLogModel::ContextNameRole).toString()),
        Qt::ElideRight, activityChipWidth);
    painter->drawText(QRectF(x, top, activityChipWidth, QFontMetrics(chipFont).height()),
                      Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop | Qt::TextForceLeftToRight, chip);
    x += activityChipWidth + activityRowGap;

    QTextLayout layout(index.data(Qt::DisplayRole).toString(), messageFont);
    // The space from here to the right padding equals messageWidth() of the painted row, so the
    // lines break as they did when measured.
    const qreal textHeight = activityLayOut(layout, row.right() - activityRowPaddingH - x);
    painter->setPen(isSystem ? colors.secondary : colors.primary);
    layout.draw(painter, QPointF(x, top));
    painter->restore();

    // A row drawn with an estimated height gets its exact one.
    if (option.rect.width() == m_heightsWidth) {
        const QUuid id = index.data(KorvaneActivityLogModel::IDRole).toUuid();
        const auto cached = m_heights.constFind(id);
        if (cached != m_heights.cend() && cached->estimated)
            settleHeight(index, id, activityRowHeight(textHeight));
    }
}

#include "moc_KorvaneActivityLogModel.cpp"
