#include "KorvaneBodyAndButtons.h"

#include "KorvaneVerticalScrollArea.h"

#include <QEvent>
#include <QPointer>
#include <QSizePolicy>
#include <QWidgetItem>

#include <algorithm>

namespace {

// The height a layout gives `widget` at `width`: its height for that width where it has one, else
// its size hint's, within its minimum and maximum.
int bodyAndButtonsHeight(QWidget* widget, int width)
{
    if (!widget || widget->isHidden())
        return 0;
    const QWidgetItem item(widget);
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

// Holds the body in the scroll area, as tall as the body is at the holder's width. A layout would
// keep the body at its minimum height, which a text that wraps in a box (a banner) may put above
// its height at that width; the scroll area then scrolled a body that fits.
class BodyAndButtonsHolder final : public QWidget {
public:
    explicit BodyAndButtonsHolder(QWidget* body) : m_body(body)
    {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        body->setParent(this);
        body->installEventFilter(this);
        body->show();
    }

    QWidget* body() const { return m_body; }
    QSize sizeHint() const override
    {
        QWidget* shown = body();
        if (!shown)
            return {};
        const int width = QWidgetItem(shown).sizeHint().width();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override
    {
        QWidget* shown = body();
        return {shown ? QWidgetItem(shown).minimumSize().width() : 0, 0};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return bodyAndButtonsHeight(body(), width); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The body's layout asked for another size: the scroll area measures the holder again.
        if (event->type() == QEvent::LayoutRequest && watched == body())
            updateGeometry();
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (QWidget* shown = body())
            shown->setGeometry(rect());
    }

private:
    QPointer<QWidget> m_body;
};

} // namespace

KorvaneBodyAndButtons::KorvaneBodyAndButtons(QWidget* parent) : QWidget(parent)
{
    m_scroll = new KorvaneVerticalScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("bodyAndButtons.scroll"));
    // The widget's own background shows through.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
}

void KorvaneBodyAndButtons::setBody(QWidget* body)
{
    if (QWidget* old = m_scroll->takeWidget()) {
        old->removeEventFilter(this);
        old->deleteLater();
    }
    m_body = body;
    if (body) {
        auto* holder = new BodyAndButtonsHolder(body);
        m_scroll->setWidget(holder);
        // setWidget() makes the holder paint its palette's window colour; the widget's own shows.
        holder->setAutoFillBackground(false);
        holder->installEventFilter(this);
    }
    placeParts();
    updateGeometry();
}

void KorvaneBodyAndButtons::setButtonBar(QWidget* bar)
{
    if (m_bar == bar)
        return;
    if (m_bar) {
        m_bar->removeEventFilter(this);
        m_bar->deleteLater();
    }
    m_bar = bar;
    if (m_bar) {
        m_bar->setParent(this);
        m_bar->installEventFilter(this);
        m_bar->show();
    }
    placeParts();
    updateGeometry();
}

void KorvaneBodyAndButtons::setPreferredWidth(int width)
{
    if (m_preferredWidth == width)
        return;
    m_preferredWidth = width;
    updateGeometry();
}

int KorvaneBodyAndButtons::barHeight(int width) const
{
    return bodyAndButtonsHeight(m_bar, width);
}

int KorvaneBodyAndButtons::heightForWidth(int width) const
{
    // The body takes the whole width: the scroll bar shows only when it scrolls.
    return bodyAndButtonsHeight(body(), width) + barHeight(width);
}

QSize KorvaneBodyAndButtons::sizeHint() const
{
    int width = m_preferredWidth;
    if (width <= 0) {
        width = body() ? QWidgetItem(body()).sizeHint().width() : 0;
        if (m_bar)
            width = std::max(width, QWidgetItem(m_bar).sizeHint().width());
    }
    width = std::max(width, minimumSizeHint().width());
    return {width, heightForWidth(width)};
}

QSize KorvaneBodyAndButtons::minimumSizeHint() const
{
    // The body as narrow as its parts go, with room for its scroll bar; a few lines of it above
    // the whole bar.
    const QSize body = m_scroll->minimumSizeHint();
    int width = body.width();
    if (m_bar)
        width = std::max(width, QWidgetItem(m_bar).minimumSize().width());
    return {width, body.height() + barHeight(width)};
}

bool KorvaneBodyAndButtons::event(QEvent* event)
{
    // A part asked for another size.
    if (event->type() == QEvent::LayoutRequest) {
        placeParts();
        updateGeometry();
    }
    return QWidget::event(event);
}

bool KorvaneBodyAndButtons::eventFilter(QObject* watched, QEvent* event)
{
    // The body's or the bar's layout asked for another size: the body may need another height.
    if (event->type() == QEvent::LayoutRequest
        && (watched == m_bar || watched == m_scroll->widget() || watched == m_scroll->viewport())) {
        placeParts();
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void KorvaneBodyAndButtons::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

void KorvaneBodyAndButtons::placeParts()
{
    // The bar whole at the bottom; the body in the rest, scrolling where that is less than it
    // needs.
    const int bar = std::min(barHeight(width()), height());
    if (m_bar)
        m_bar->setGeometry(0, height() - bar, width(), bar);
    m_scroll->setGeometry(0, 0, width(), height() - bar);
}

#include "moc_KorvaneBodyAndButtons.cpp"
