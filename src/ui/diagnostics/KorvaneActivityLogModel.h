#pragma once

#include "KorvaneProfile.h"
#include "KorvaneRuntimeLogEntry.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUuid>

#include <optional>

class QListView;

// Whom an activity-log entry belongs to, as its row's chip shows it.
struct KorvaneActivityLogContext {
    QString displayName;
    // The profile's accent; none for "System", which takes the secondary colour of the look.
    std::optional<QColor> accentColor;
    bool isSystem = true;

    bool operator==(const KorvaneActivityLogContext&) const = default;

    static KorvaneActivityLogContext system();
    // The entry's own profile, else one its message names; the first profile of `profiles`
    // (the store's order) with exactly that name gives the chip, otherwise "System".
    static KorvaneActivityLogContext of(const KorvaneRuntimeLogEntry& entry, const QList<KorvaneProfile>& profiles);
    // The entry's profileName as it is (even empty); without one, the name of the first profile
    // whose name the message names, ignoring case: after "profile=", after "profile=" in double
    // quotes, or in square brackets.
    static std::optional<QString> resolvedProfileName(const KorvaneRuntimeLogEntry& entry,
                                                      const QList<KorvaneProfile>& profiles);
};

// The filter value that lists every entry.
inline constexpr QStringView korvaneActivityLogAllProfiles = u"all";

// The entries a filter lists, in the history's order: every entry for "all", otherwise those
// whose own profileName is exactly the filter (a name recognised in the message does not count).
QList<KorvaneRuntimeLogEntry> korvaneActivityLogFiltered(const QList<KorvaneRuntimeLogEntry>& log,
                                                         const QString& selectedProfileName);

// The shown activity-log entries as a list model. Arriving entries are inserted and entries that
// fell out of the history removed, row by row, so the view keeps its place and never relays out
// the whole list for one new line.
class KorvaneActivityLogModel final : public QAbstractListModel {
    Q_OBJECT

public:
    // Qt::DisplayRole (and the accessible text) is the message as the row shows it: written out
    // as names are (see KorvaneText::writtenOutText), so that a line can neither reorder itself
    // to say something else than it does nor hide a character of the names it quotes.
    // MessageRole is the message as recorded.
    enum Role {
        MessageRole = Qt::UserRole + 1, // QString
        TimeRole,                       // QString "HH:mm:ss", local time
        ContextNameRole,                // QString
        ContextColorRole,               // QColor, invalid for "System"
        IsSystemRole,                   // bool
        IDRole,                         // QUuid
    };

    explicit KorvaneActivityLogModel(QObject* parent = nullptr);

    // Shows `entries`: rows gone from the front are removed, new rows at the end inserted; any
    // other difference resets the model.
    void setEntries(const QList<KorvaneRuntimeLogEntry>& entries);
    // The profiles the chips are drawn from.
    void setProfiles(const QList<KorvaneProfile>& profiles);

    const QList<KorvaneRuntimeLogEntry>& entries() const { return m_entries; }
    KorvaneActivityLogContext context(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static QString timeText(const QDateTime& timestamp);

private:
    QList<KorvaneRuntimeLogEntry> m_entries;
    QList<KorvaneProfile> m_profiles;
    mutable QHash<QUuid, KorvaneActivityLogContext> m_contexts;
};

// Draws one activity-log row: the accent bar, the time, the context chip and the whole message,
// wrapped, on a rounded rectangle tinted by the context. Row heights follow the view's width and
// are remembered per entry and width.
//
// Measuring a row lays its message out, which is most of what a burst of service output costs
// the Logs page: each update of the list during a burst brings up to 500 new rows, of which a
// screenful can be seen. So the rows at the end of the list (where it is kept while entries
// arrive), and any row that is drawn, are measured exactly; the others get a height estimated
// from their length and are measured once the list has been quiet for refineDelayMilliseconds,
// newest first, a few per turn. Rows that come and go during a burst are never measured.
class KorvaneActivityLogRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int refineDelayMilliseconds = 250;
    // Rows measured exactly in one turn of the refinement.
    static constexpr int refineRowsPerTurn = 40;

    explicit KorvaneActivityLogRowDelegate(QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width the message wraps at in a row `rowWidth` wide.
    static int messageWidth(int rowWidth);
    // The number of rows whose height is only estimated so far.
    int estimatedRows() const;

private:
    struct Height {
        int pixels = 0;
        bool estimated = false;
    };

    int rowWidth() const;
    // The rows at the end of the list that are measured exactly: a screenful and a few more.
    int exactRowsAtEnd() const;
    void forgetHeightsUnlessWidth(int width) const;
    // Measures the estimated rows, newest first, up to refineRowsPerTurn; goes on in the next
    // turn while some are left.
    void refine();
    // The row's exact height is `pixels`: remembered, and the list told when it was estimated
    // otherwise.
    void settleHeight(const QModelIndex& index, const QUuid& id, int pixels) const;

    QListView* m_view;
    mutable QHash<QUuid, Height> m_heights;
    mutable int m_heightsWidth = -1;
    mutable QTimer m_refine;
};
