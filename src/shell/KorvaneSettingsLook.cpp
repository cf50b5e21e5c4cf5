/*
 * Builds the separators, titled sections and control columns out of which settings pages are laid
 * out. Each function returns a new widget under the given parent and keeps no state, so the calls
 * can come in any order. The caller still has to add the result to a layout.
 */
#include "KorvaneSettingsLook.h"

#include "KorvaneDivider.h"

#include "KorvaneGlassPanel.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace KorvaneSettingsLook {

QWidget* divider(int margin, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, margin, 0, margin);
    layout->addWidget(new KorvaneDivider(Qt::Horizontal, holder));
    return holder;
}

QWidget* verticalDivider(QWidget* parent)
{
    return new KorvaneDivider(Qt::Vertical, parent);
}

QWidget* section(const QString& title, QWidget* content, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new KorvaneLabel(title, KorvaneLook::TextStyle::headline, KorvaneLook::Role::primary, {}, box));
    // Needs no parent here, as it is handed to the glass panel below; adding `content` to its
    // layout moves `content` under it.
    auto* padded = new QWidget;
    auto* paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(18, 18, 18, 18);
    paddedLayout->addWidget(content);
    layout->addWidget(new KorvaneGlassPanel(10, QColor(), false, padded, box));
    return box;
}

namespace {

class TrailingColumn final : public QWidget {
public:
    TrailingColumn(int width, QWidget* parent) : QWidget(parent), m_width(width)
    {
        setMaximumWidth(width);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The hint asks for the full width and the maximum stops growth beyond it. With a width of 200
    // the column prefers 200 pixels, yet the Preferred policy lets a tight row shrink it to its
    // layout's minimum.
    QSize sizeHint() const override { return {m_width, QWidget::sizeHint().height()}; }

private:
    int m_width;
};

} // namespace

QWidget* trailingColumn(int width, QWidget* parent)
{
    return new TrailingColumn(width, parent);
}

} // namespace KorvaneSettingsLook
