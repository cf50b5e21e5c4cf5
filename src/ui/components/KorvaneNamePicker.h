#pragma once

#include <QComboBox>
#include <QList>
#include <QString>

// A pop-up picker whose items are our own texts or names of profiles, tunnels or publications.
// A name shows as KorvaneText::shownName() has it and, where that writes a character out, reads
// left to right in the box and in its list whatever the desktop's direction; each item keeps its
// value as it is.
class KorvaneNamePicker : public QComboBox {
    Q_OBJECT

public:
    struct Item {
        QString text;
        QString value;
        // `text` is a name, not our own text.
        bool isName = false;

        bool operator==(const Item&) const = default;
    };

    explicit KorvaneNamePicker(QWidget* parent = nullptr);

    // Shows these items, in this order; leaves the picker alone when it already shows them, else
    // fills it again without a signal (the current index is then none).
    void setItems(const QList<Item>& items);
    const QList<Item>& items() const { return m_items; }
    // Whether the item at `index` is drawn left to right, whatever the desktop's direction.
    bool drawsLeftToRight(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Item> m_items;
};
