#include "KorvaneNamePicker.h"

#include "KorvanePlainText.h"
#include "KorvaneText.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPointer>
#include <QStylePainter>

namespace {

// The item role that marks a name drawn left to right.
constexpr int leftToRightRole = Qt::UserRole + 1;

// The list's own delegate, with the direction of the text forced for the items that ask for it.
// Only the text's direction changes: the style still places the item for the desktop's direction.
class LeftToRightItems final : public QAbstractItemDelegate {
public:
    LeftToRightItems(QAbstractItemDelegate* inner, QObject* parent) : QAbstractItemDelegate(parent), m_inner(inner)
    {
        m_inner->setParent(this);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_inner)
            return;
        if (!index.data(leftToRightRole).toBool()) {
            m_inner->paint(painter, option, index);
            return;
        }
        painter->save();
        painter->setLayoutDirection(Qt::LeftToRight);
        m_inner->paint(painter, option, index);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_inner ? m_inner->sizeHint(option, index) : QSize();
    }

private:
    QPointer<QAbstractItemDelegate> m_inner;
};

} // namespace

KorvaneNamePicker::KorvaneNamePicker(QWidget* parent) : QComboBox(parent)
{
    // The picker does not own a delegate it is given; the wrapper owns the list's own one.
    setItemDelegate(new LeftToRightItems(itemDelegate(), this));
}

void KorvaneNamePicker::setItems(const QList<Item>& items)
{
    if (items == m_items && count() == items.size())
        return;
    m_items = items;
    const QSignalBlocker blocker(this);
    clear();
    for (const Item& item : items) {
        addItem(item.isName ? KorvaneText::shownName(item.text) : item.text, item.value);
        setItemData(count() - 1, item.isName && KorvanePlainText::drawsLeftToRight(item.text), leftToRightRole);
    }
}

bool KorvaneNamePicker::drawsLeftToRight(int index) const
{
    return itemData(index, leftToRightRole).toBool();
}

void KorvaneNamePicker::paintEvent(QPaintEvent* event)
{
    if (currentIndex() < 0 || !drawsLeftToRight(currentIndex())) {
        QComboBox::paintEvent(event);
        return;
    }
    // QComboBox's own drawing, with the direction of the current text forced.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

#include "moc_KorvaneNamePicker.cpp"
