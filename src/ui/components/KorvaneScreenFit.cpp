#include "KorvaneScreenFit.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

QScreen* screenFitPointerScreen()
{
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

bool screenFitIsFrameless(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return window->windowFlags().testFlag(Qt::FramelessWindowHint) || type == Qt::Popup || type == Qt::ToolTip
        || type == Qt::SplashScreen || type == Qt::Desktop;
}

} // namespace

KorvaneScreenFit::KorvaneScreenFit(QWidget* window, Sizing sizing, QSize preferred)
    : QObject(window), m_window(window), m_sizing(sizing), m_preferred(preferred)
{
    setObjectName(QStringLiteral("korvaneScreenFit"));
    window->installEventFilter(this);
}

KorvaneScreenFit* KorvaneScreenFit::attach(QWidget* window, Sizing sizing, QSize preferred)
{
    if (KorvaneScreenFit* existing = of(window)) {
        existing->m_sizing = sizing;
        existing->setPreferredSize(preferred);
        return existing;
    }
    return new KorvaneScreenFit(window, sizing, preferred);
}

KorvaneScreenFit* KorvaneScreenFit::of(const QWidget* window)
{
    return window ? window->findChild<KorvaneScreenFit*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void KorvaneScreenFit::setPreferredSize(QSize preferred)
{
    if (m_preferred == preferred)
        return;
    m_preferred = preferred;
    if (m_window->isVisible())
        fit();
}

void KorvaneScreenFit::fit()
{
    fitTo(availableArea(m_window), false);
}

void KorvaneScreenFit::centerOn(QScreen* screen)
{
    if (!screen)
        screen = screenFitPointerScreen();
    if (!screen)
        return;
    fitTo(screen->availableGeometry(), true);
}

void KorvaneScreenFit::fitTo(const QRect& area, bool center)
{
    // Inside another widget (a picture of it, say) there is no screen to fit.
    if (!m_window->isWindow())
        return;
    const QMargins frame = frameMargins(m_window);
    m_assumedFrame = frame;
    m_room = fittedSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), area, frame);
    QSize size = m_window->size();
    switch (m_sizing) {
    case Sizing::fixed:
        if (m_preferred.isValid()) {
            size = fittedSize(m_preferred, area, frame);
            if (m_window->minimumSize() != size || m_window->maximumSize() != size)
                m_window->setFixedSize(size);
        }
        break;
    case Sizing::minimum: {
        const QSize largest = m_room;
        if (m_preferred.isValid())
            m_window->setMinimumSize(fittedSize(m_preferred, area, frame));
        if (size.width() > largest.width() || size.height() > largest.height()) {
            size = size.boundedTo(largest);
            m_window->resize(size);
        }
        break;
    }
    case Sizing::positionOnly:
        break;
    }

    // A top-level's position is its frame's: move() places the frame's top-left corner.
    QRect outer(m_window->pos(), size.grownBy(frame));
    if (center)
        outer.moveCenter(area.center());
    else if (QWidget* parent = m_window->parentWidget(); parent && !m_window->testAttribute(Qt::WA_Moved)) {
        // A sheet stands centred over its window, as a dialog is placed before it is shown.
        outer.moveCenter(parent->window()->frameGeometry().center());
    }
    outer = keptInside(outer, area);
    if (outer.topLeft() != m_window->pos())
        m_window->move(outer.topLeft());
    emit fitted();
}

QMargins KorvaneScreenFit::frameMargins(const QWidget* window)
{
    if (screenFitIsFrameless(window))
        return {};
    if (const QWindow* handle = window->windowHandle(); handle && handle->handle()) {
        const QMargins real = handle->frameMargins();
        if (!real.isNull())
            return real;
    }
    return estimatedFrame;
}

QRect KorvaneScreenFit::availableArea(const QWidget* window)
{
    QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen && window->parentWidget())
        screen = window->parentWidget()->window()->screen();
    if (!screen)
        screen = screenFitPointerScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize KorvaneScreenFit::fittedSize(QSize preferred, const QRect& area, const QMargins& frame)
{
    if (!area.isValid())
        return preferred;
    const QSize room(qMax(1, area.width() - frame.left() - frame.right()),
                     qMax(1, area.height() - frame.top() - frame.bottom()));
    return preferred.boundedTo(room);
}

QRect KorvaneScreenFit::keptInside(QRect frame, const QRect& area)
{
    if (!area.isValid())
        return frame;
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame;
}

void KorvaneScreenFit::fitIfFramedSince()
{
    if (m_window->isVisible() && m_window->isWindow() && frameMargins(m_window) != m_assumedFrame
        && !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        fit();
}

bool KorvaneScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // Before the window manager maps it: the size and place it will first appear with.
        fit();
        // The window manager frames the window on its own time, and not every platform tells
        // when: a few looks over the next second catch its real frame.
        for (const int delay : {50, 250, 1000})
            QTimer::singleShot(delay, this, &KorvaneScreenFit::fitIfFramedSince);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Once the window manager has framed the window, its real frame replaces the estimate.
        // A window the user moves or resizes later keeps its frame and is left alone.
        if (m_window->isVisible() && !m_refitQueued) {
            m_refitQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_refitQueued = false;
                fitIfFramedSince();
            });
        }
        break;
    default:
        break;
    }
    return false;
}

void korvaneCenterOnPointerScreen(QWidget* window)
{
    QScreen* screen = screenFitPointerScreen();
    if (!screen)
        return;
    if (KorvaneScreenFit* fit = KorvaneScreenFit::of(window)) {
        fit->centerOn(screen);
        return;
    }
    const QRect area = screen->availableGeometry();
    QRect frame(window->pos(), window->size().grownBy(KorvaneScreenFit::frameMargins(window)));
    frame.moveCenter(area.center());
    window->move(KorvaneScreenFit::keptInside(frame, area).topLeft());
}

#include "moc_KorvaneScreenFit.cpp"
