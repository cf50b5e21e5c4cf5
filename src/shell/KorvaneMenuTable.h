#pragma once

#include "KorvaneLook.h"
#include "KorvaneProfile.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class KorvaneLabel;
class KorvaneSymbolView;
class KorvaneWarningBanner;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

// The frame the popover's tunnel and publication tables share with the profile table: a caption
// row 38 high, then one row 54 high per item under a one-pixel divider, every row a line of
// fixed-width columns 14 apart with 14 of margin at each side.
namespace KorvaneMenuTable {
inline constexpr int spacing = 14;
inline constexpr int margin = 14;
inline constexpr int captionHeight = 38;
inline constexpr int rowHeight = 54;

struct Column {
    QString caption;
    int width = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Its width in a narrow popover (a small screen at a large scale); 0 leaves it out there,
    // -1 keeps its own width.
    int narrowWidth = -1;

    // Its width in a narrow popover or a popover of its own width; 0 where it is left out.
    int widthIn(bool narrow) const { return narrow && narrowWidth >= 0 ? narrowWidth : width; }
};

// The width of a row over these columns, margins included, in a popover of its own width or in
// a narrow one (without the columns left out there).
int rowWidth(const QList<Column>& columns, bool narrow = false);

// A row's accent: the colour of the first profile named `profile` exactly, in the order given,
// else the secondary colour.
KorvaneLook::Tint accentColor(const QList<KorvaneProfile>& profiles, const QString& profile);

// A row's connection count for its state indicator: the service's count, clamped to int.
int connectionCount(qint64 count);

// Replaces the clipboard's contents with one plain text.
void copyToClipboard(const QString& text);
} // namespace KorvaneMenuTable

// The caption row of a table: each caption in its column, caption font, semibold, secondary.
class KorvaneMenuTableCaptionRow : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneMenuTableCaptionRow(const QList<KorvaneMenuTable::Column>& columns, QWidget* parent = nullptr);

    QList<KorvaneLabel*> captions() const { return m_captions; }
    // The columns' widths in a narrow popover, or their own.
    void setNarrow(bool narrow);

private:
    QList<KorvaneMenuTable::Column> m_columns;
    QList<KorvaneLabel*> m_captions;
};

// One item row of a table: the divider above it is its top pixel; `column(i)` is the box of the
// i-th column, where the row puts its content in a layout of its own.
class KorvaneMenuTableRow : public QWidget {
    Q_OBJECT

public:
    KorvaneMenuTableRow(const QList<KorvaneMenuTable::Column>& columns, QWidget* parent = nullptr);

    // The columns' widths in a narrow popover (the columns left out there hidden), or their own.
    void setNarrow(bool narrow);
    // Whether the column's box is shown (not left out of a narrow popover).
    bool showsColumn(int column) const;

protected:
    // An empty horizontal layout in the column's box, vertically centred, with this spacing.
    QHBoxLayout* columnLayout(int column, int spacing);
    void paintEvent(QPaintEvent* event) override;

private:
    QList<KorvaneMenuTable::Column> m_columns;
    QList<QWidget*> m_boxes;
};

// A glass panel holding a caption row and a list of rows under it.
class KorvaneMenuTablePanel : public QWidget {
    Q_OBJECT

public:
    KorvaneMenuTablePanel(QWidget* captionRow, QWidget* parent = nullptr);

    // Shows exactly these rows, in this order (each one a child of the panel's content).
    void setRows(const QList<QWidget*>& rows);
    QWidget* content() const { return m_content; }
    // The caption row's and every row's columns as a narrow popover shows them, or their own.
    void setNarrow(bool narrow);

private:
    QWidget* m_captionRow = nullptr;
    bool m_narrow = false;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QList<QWidget*> m_rows;
};

// A symbol and a one-line text side by side (6 apart) in one tint; the text is plain text.
class KorvaneMenuSymbolLabel : public QWidget {
    Q_OBJECT

public:
    KorvaneMenuSymbolLabel(const QString& symbol, KorvaneLook::TextStyle style, KorvaneLook::Tint tint,
                           std::optional<QFont::Weight> weight = std::nullopt, QWidget* parent = nullptr);

    void setText(const QString& text);
    KorvaneLabel* label() const { return m_label; }
    KorvaneSymbolView* symbol() const { return m_symbol; }

private:
    KorvaneSymbolView* m_symbol = nullptr;
    KorvaneLabel* m_label = nullptr;
};

// The borderless copy button of a row: the text (caption, monospaced, one line, shortened in
// the middle) and, 5 to its right, "doc.on.doc", or "checkmark" for 1.2 s after each copy. It
// is as wide as its content up to the room its column gives it. The owner does the copying on
// clicked() and then calls markCopied(); every call starts a timer of its own, and the mark goes
// when the first running timer ends.
class KorvaneMenuCopyButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int markMilliseconds = 1200;

    explicit KorvaneMenuCopyButton(QWidget* parent = nullptr);

    void setCopyText(const QString& text);
    const QString& copyText() const { return m_text; }
    void markCopied();
    bool isShowingCopied() const { return m_justCopied; }
    // The symbol shown now: "checkmark" or "doc.on.doc".
    QString symbolName() const;
    // The text as drawn in the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_justCopied = false;
};

// The borderless retry button of a row: "arrow.clockwise" in the caption size, turning once
// every 0.7 s while spinning, and disabled while it spins. The owner decides when it spins.
class KorvaneMenuRetryButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int turnMilliseconds = 700;

    explicit KorvaneMenuRetryButton(QWidget* parent = nullptr);

    void setSpinning(bool spinning);
    bool isSpinning() const { return m_spinning; }
    // Whether the owner offers the retry at all; the button is enabled only when it does and
    // the arrow is not spinning.
    void setAvailable(bool available);
    // The arrow's rotation now, in degrees.
    qreal angle() const { return m_angle; }

    QSize sizeHint() const override { return {18, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_spinning = false;
    bool m_available = true;
    qreal m_angle = 0;
    QVariantAnimation* m_animation = nullptr;
};

// The compact form of a section from seven items on: a glass panel with the count in the
// headline style, the status line under it, up to three notice lines, and the bordered manage
// button at the trailing end.
class KorvaneMenuSummaryPanel : public QWidget {
    Q_OBJECT

public:
    struct Notice {
        QString text;
        QString symbol;
        KorvaneLook::Role role = KorvaneLook::Role::orange;
    };

    KorvaneMenuSummaryPanel(const QString& buttonTitle, QWidget* parent = nullptr);

    void setLines(const QString& title, const QString& status, const QList<Notice>& notices);

    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneLabel* statusLabel() const { return m_status; }
    // The notice lines shown now, in order.
    QList<KorvaneMenuSymbolLabel*> notices() const;
    QPushButton* manageButton() const { return m_button; }

signals:
    void manageRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyButtonIcon();

    KorvaneLabel* m_title = nullptr;
    KorvaneLabel* m_status = nullptr;
    QVBoxLayout* m_lines = nullptr;
    QList<KorvaneMenuSymbolLabel*> m_notices;
    QPushButton* m_button = nullptr;
};

// The frame of a popover section over one kind of record: nothing without records, a table of
// one row per record up to six, the compact summary from seven on. The section is named `name`,
// its table `name.table`. A list that could not be read is never shown as an empty one: a note
// above the form (`name.unread`) says so, and the records last read, if any, stay under it.
class KorvaneMenuSection : public QWidget {
    Q_OBJECT

public:
    enum class Form { absent, table, summary };
    static constexpr int compactFrom = 7;

    Form form() const { return m_form; }
    KorvaneMenuTablePanel* table() const { return m_table; }
    // The note that the list could not be read; hidden while there is nothing to say.
    KorvaneWarningBanner* unreadNote() const { return m_unread; }
    // Whether the section shows anything at all (a form other than absent, or the note).
    bool hasContent() const;
    // Its table as a narrow popover shows it (fewer, narrower columns), or at its own width.
    void setNarrow(bool narrow);

protected:
    KorvaneMenuSection(const QString& name, KorvaneMenuTableCaptionRow* header, QWidget* parent);

    // Puts the summary under the table; its manage button calls manage.
    void addSummary(KorvaneMenuSummaryPanel* summary, std::function<void()> manage);
    // Picks the form for this many records (the caller then fills it and calls showForm()).
    Form chooseForm(qsizetype count);
    // Shows the table or the summary, whichever the form is.
    void showForm();
    // The note's heading and the sentence why the list is not read; an empty `message` hides it.
    void setUnread(const QString& title, const QString& message);

private:
    std::function<void()> m_manage;
    Form m_form = Form::absent;
    KorvaneWarningBanner* m_unread = nullptr;
    KorvaneMenuTablePanel* m_table = nullptr;
    KorvaneMenuSummaryPanel* m_summary = nullptr;
};

// The rows of a section's table, one per record name in the service's order. A row is kept per
// name from one update to the next, so a "Copied" mark or a spinning arrow survives a refresh.
template <typename Row>
class KorvaneMenuKeyedRows {
public:
    // The rows in their order on screen.
    QList<Row*> order() const { return m_order; }
    Row* row(const QString& name) const { return m_rows.value(name); }

    // Empties the table and lets every row go.
    void clear(KorvaneMenuTablePanel* table)
    {
        table->setRows({});
        dropRemaining();
        m_order.clear();
    }

    // Shows one row per record: a kept row is refreshed by refresh(row, record), a new name gets
    // the row make(record) returns, and the rows of names gone are let go.
    template <typename Record, typename Refresh, typename Make>
    void update(KorvaneMenuTablePanel* table, const QList<Record>& records, Refresh refresh, Make make)
    {
        QHash<QString, Row*> kept;
        QList<Row*> order;
        for (const Record& record : records) {
            if (kept.contains(record.name))
                continue; // the service names every record once; a repeated name keeps its first row
            Row* row = m_rows.take(record.name);
            if (row)
                refresh(row, record);
            else
                row = make(record);
            kept.insert(record.name, row);
            order.append(row);
        }
        dropRemaining();
        m_rows = kept;
        m_order = order;
        table->setRows({order.cbegin(), order.cend()});
    }

private:
    void dropRemaining()
    {
        for (Row* gone : std::as_const(m_rows)) {
            gone->hide();
            gone->deleteLater();
        }
        m_rows.clear();
    }

    QHash<QString, Row*> m_rows;
    QList<Row*> m_order;
};
