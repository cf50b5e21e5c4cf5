#include "KorvanePanel.h"

#include "KorvaneLook.h"
#include "KorvaneVerticalScrollArea.h"
#include "KorvaneWindowForward.h"

#include <QCloseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetItem>

namespace {

// The size a layout gives a widget it holds alone: its size hint within its minimum and maximum,
// as tall as it wants at that width when its height depends on its width.
QSize panelFittingSize(QWidget* content)
{
    QWidgetItem item(content);
    QSize size = item.sizeHint();
    if (item.hasHeightForWidth())
        size.setHeight(item.heightForWidth(size.width()));
    return size;
}

// How tall `content` wants to be at `width`, within its minimum and maximum: its height for that
// width where it has one (asked of the content itself, which may know it without its layout
// saying so), else `otherwise`.
int panelContentHeight(const QWidget* content, int width, int otherwise)
{
    if (!content->hasHeightForWidth())
        return otherwise;
    const int height = content->heightForWidth(width);
    if (height < 0)
        return otherwise;
    return qBound(content->minimumHeight(), height, content->maximumHeight());
}

// The smallest size the scroll area gives the content before it scrolls it.
QSize panelContentMinimum(const QWidget* content)
{
    QSize minimum = content->minimumSizeHint().expandedTo(QSize(0, 0));
    if (content->minimumWidth() > 0)
        minimum.setWidth(content->minimumWidth());
    if (content->minimumHeight() > 0)
        minimum.setHeight(content->minimumHeight());
    return minimum;
}

} // namespace

KorvanePanel::KorvanePanel(const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The content takes the panel's width and scrolls up and down only, where the screen is too
    // short for it; the panel's own background shows through. The area is not a Tab stop: the
    // keyboard starts on the panel's first control, and the area scrolls to each control the
    // focus moves to.
    m_scroll = new KorvaneVerticalScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("panel.scroll"));
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    m_layout->addWidget(m_scroll);
    m_fit = KorvaneScreenFit::attach(this, KorvaneScreenFit::Sizing::fixed);
    // Each fit (shown, a screen changed) lays the content out in the width the screen has.
    m_fit->setSizeForRoom([this](QSize room) { return sizeIn(room); });
}

void KorvanePanel::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content) {
        m_content->removeEventFilter(this);
        m_scroll->takeWidget();
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        // setWidget() makes the content paint its palette's window colour; the panel's shows.
        const bool fills = m_content->autoFillBackground();
        m_scroll->setWidget(m_content);
        m_content->setAutoFillBackground(fills);
        m_content->installEventFilter(this);
    }
    followContent();
}

void KorvanePanel::setFixedPanelSize(QSize size)
{
    m_fixedSize = size;
    followContent();
}

QSize KorvanePanel::preferredSize() const
{
    if (m_fixedSize.isValid())
        return m_fixedSize;
    return m_content ? panelFittingSize(m_content) : QSize(0, 0);
}

QSize KorvanePanel::sizeIn(QSize room) const
{
    const QSize preferred = preferredSize();
    if (!m_content)
        return preferred;
    // The content's own width where the screen has room for it, else the screen's; a content
    // whose text wraps is taller there.
    const auto heightAt = [&](int width) {
        return m_fixedSize.isValid() ? m_fixedSize.height() : panelContentHeight(m_content, width, preferred.height());
    };
    int width = qMin(preferred.width(), room.width());
    int height = heightAt(width);
    // Where the screen is too short for the content, the content scrolls as a whole; the
    // vertical scroll bar then takes room of its own beside it, and the content the rest.
    if (qMin(height, room.height()) < panelContentMinimum(m_content).height()) {
        const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
        width = qMin(preferred.width(), room.width() - bar);
        height = heightAt(width);
        width += bar;
    }
    return {width, height};
}

void KorvanePanel::followContent()
{
    const QSize room = KorvaneScreenFit::fittedSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
                                                    KorvaneScreenFit::availableArea(this),
                                                    KorvaneScreenFit::frameMargins(this));
    // A shown panel is fitted at once; a hidden one takes its size now and is fitted again when
    // it is shown.
    m_fit->setPreferredSize(sizeIn(room));
    if (!isVisible())
        m_fit->fit();
}

void KorvanePanel::present()
{
    followContent();
    korvaneCenterOnPointerScreen(this);
    show();
    bringForward();
}
void KorvanePanel::bringForward()
{
    korvaneBringWindowForward(this);
}

void KorvanePanel::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && !m_closingEmitted) {
        m_closingEmitted = true;
        emit closing();
    }
}

bool KorvanePanel::eventFilter(QObject* watched, QEvent* event)
{
    // The content's layout asked for another size (its own, or the content's size hint changed):
    // the panel follows once that has settled.
    if (event->type() == QEvent::LayoutRequest && (watched == m_content || watched == m_scroll->viewport())
        && !m_followQueued) {
        m_followQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_followQueued = false;
            followContent();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void KorvanePanel::paintEvent(QPaintEvent*)
{
    // The colour is looked up on every paint, so a theme change reaches the panel.
    QPainter painter(this);
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}


#include "moc_KorvanePanel.cpp"
