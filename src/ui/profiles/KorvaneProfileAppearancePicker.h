#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>

class QScrollArea;

// One 44 × 38 tile of an appearance row: a rounded rectangle (radius 8) that shows one option
// and is selected or not. The whole tile takes clicks; its tooltip and accessible name are the
// option's title. The row decides what it shows.
class KorvaneAppearanceTile : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { icon, color };

    // `id` is the option's id: the symbol name of an icon, the colour name of a colour.
    KorvaneAppearanceTile(Kind kind, const QString& id, const QString& title, QColor optionColor,
                          QWidget* parent = nullptr);

    const QString& id() const { return m_id; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The colour a selected icon tile is drawn in (the picker's chosen colour).
    void setSelectedColor(const QColor& color);

    // What the tile draws right now, in the colours of its palette.
    QColor contentColor() const;
    QColor fillColor() const;
    QColor outlineColor() const;
    qreal outlineWidth() const;

    static constexpr QSize tileSize{44, 38};

    QSize sizeHint() const override { return tileSize; }
    QSize minimumSizeHint() const override { return tileSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Kind m_kind;
    QString m_id;
    QColor m_optionColor;
    QColor m_selectedColor;
    bool m_selected = false;
};

// One row of tiles under its caption ("Icon" or "Color"): the tiles in table order, 8 apart, in
// a row that scrolls sideways when it is wider than its place (the wheel scrolls it too). Where
// more tiles lie beyond an end, the tiles fade out there under a chevron that scrolls the row
// that way when clicked ("appearance.row.scrollBack", "appearance.row.scrollForward"; for the
// pointer, like a scroll bar: Tab reaches every tile and scrolls to it). The
// selected tile is kept in view, clear of those ends: when it is selected, and when the row is
// shown or resized. The row has no value of its own: its owner sets the selected id, and a
// pressed tile emits its id.
class KorvaneAppearanceRow : public QWidget {
    Q_OBJECT

public:
    KorvaneAppearanceRow(const QString& caption, const QList<KorvaneAppearanceTile*>& tiles,
                         QWidget* parent = nullptr);

    // Marks the tile whose id equals `id` exactly; none when no tile has it. Emits nothing.
    void setSelectedId(const QString& id);
    const QString& selectedId() const { return m_selectedId; }

    const QList<KorvaneAppearanceTile*>& tiles() const { return m_tiles; }
    KorvaneAppearanceTile* tile(const QString& id) const;
    QScrollArea* scrollArea() const { return m_scroll; }

    // The ends that show more tiles lie beyond them.
    QWidget* scrollBackButton() const { return m_back; }
    QWidget* scrollForwardButton() const { return m_forward; }

signals:
    // A tile was pressed (also the one already selected).
    void chosen(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeEdges();
    void updateEdges();
    void scrollByPage(int direction);
    void revealSelectedLater();
    void revealSelected();

    QList<KorvaneAppearanceTile*> m_tiles;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_back = nullptr;
    QWidget* m_forward = nullptr;
    QString m_selectedId;
    bool m_revealQueued = false;
};

// The "Icon" row: the 22 icons of KorvaneProfileIconOption::options(). The selected icon is
// drawn in the selected colour.
//
// objectNames: "appearance.icon:<id>" for the tiles.
class KorvaneProfileIconPickerGrid : public KorvaneAppearanceRow {
    Q_OBJECT

public:
    explicit KorvaneProfileIconPickerGrid(QWidget* parent = nullptr);

    void setIcon(const QString& icon) { setSelectedId(icon); }
    const QString& icon() const { return selectedId(); }
    void setSelectedColor(const QColor& color);
};

// The "Color" row: the 13 colours of KorvaneProfileColorOption::options(), each a dot.
//
// objectNames: "appearance.color:<id>" for the tiles.
class KorvaneProfileColorPickerGrid : public KorvaneAppearanceRow {
    Q_OBJECT

public:
    explicit KorvaneProfileColorPickerGrid(QWidget* parent = nullptr);

    void setColor(const QString& color) { setSelectedId(color); }
    const QString& color() const { return selectedId(); }
};

// The "Appearance" section of the wizard and the profile editor: the title, the icon row and the
// colour row. It edits two strings, a profile's icon id and colour id, and validates nothing.
//
// The owner shows its draft with setIcon()/setColor(), which emit nothing; a pressed tile
// updates the picker and emits iconChosen() or colorChosen() with the tile's id (pressing the
// selected tile emits its id again). Choosing an icon never touches the colour, nor the other way.
//
// objectName: "appearance"; the rows "appearance.iconRow" and "appearance.colorRow".
class KorvaneProfileAppearancePicker : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneProfileAppearancePicker(QWidget* parent = nullptr);

    void setIcon(const QString& icon);
    void setColor(const QString& color);
    const QString& icon() const { return m_icons->icon(); }
    const QString& color() const { return m_colors->color(); }

    // The colour of the colour row's selected id; the table's green when the id names no row.
    static QColor selectedColor(const QString& colorId);

    KorvaneProfileIconPickerGrid* iconGrid() const { return m_icons; }
    KorvaneProfileColorPickerGrid* colorGrid() const { return m_colors; }

signals:
    void iconChosen(const QString& icon);
    void colorChosen(const QString& color);

private:
    KorvaneProfileIconPickerGrid* m_icons = nullptr;
    KorvaneProfileColorPickerGrid* m_colors = nullptr;
};
