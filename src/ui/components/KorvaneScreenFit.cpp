#include "KorvaneScreenFit.h"

#include "KorvaneCoalescedUpdate.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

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

// Follows every screen of the desktop, those added later too, and tells of their changes once
// per turn of the event loop.
class ScreenWatch final : public QObject {
public:
    ScreenWatch(QObject* context, std::function<void()> onChange)
        : QObject(context)
        // A change of resolution moves the geometry and the available area one after the other.
        , m_changed(this, std::move(onChange))
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (QScreen* screen : screens)
            follow(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            follow(screen);
            changed();
        });
        connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenWatch::changed);
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ScreenWatch::changed);
    }

private:
    void follow(QScreen* screen)
    {
        connect(screen, &QScreen::geometryChanged, this, &ScreenWatch::changed);
        connect(screen, &QScreen::availableGeometryChanged, this, &ScreenWatch::changed);
    }
    void changed() { m_changed.schedule(); }

    KorvaneCoalescedUpdate m_changed;
};

} // namespace

KorvaneScreenFit::KorvaneScreenFit(QWidget* window, Sizing sizing, QSize preferred)
    : QObject(window), m_window(window), m_sizing(sizing), m_preferred(preferred)
{
    setObjectName(QStringLiteral("korvaneScreenFit"));
    window->installEventFilter(this);
    korvaneWatchScreens(this, [this] { fitAfterScreenChange(Place::inside); });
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

void KorvaneScreenFit::setSizeForRoom(std::function<QSize(QSize)> sizeIn)
{
    m_sizeForRoom = std::move(sizeIn);
}

void KorvaneScreenFit::followSizeForRoom()
{
    m_sizeForRoomQueued = false;
    if (!m_sizeForRoom || !m_window->isWindow())
        return;
    const QSize room = fittedSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), availableArea(m_window), frame());
    setPreferredSize(m_sizeForRoom(room));
}

void KorvaneScreenFit::fit()
{
    fitTo(availableArea(m_window), Place::inside);
}

void KorvaneScreenFit::fitAfterScreenChange(Place place)
{
    // A window the desktop maximises or shows full screen is the window manager's to fit.
    if (!m_window->isVisible() || !m_window->isWindow()
        || (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    fitTo(availableArea(m_window), place);
}

void KorvaneScreenFit::centerOn(QScreen* screen)
{
    if (!screen)
        screen = screenFitPointerScreen();
    if (!screen)
        return;
    fitTo(screen->availableGeometry(), Place::centered);
}

void KorvaneScreenFit::fitTo(const QRect& area, Place place)
{
    // Inside another widget (a picture of it, say) there is no screen to fit.
    if (!m_window->isWindow())
        return;
    const QMargins frame = this->frame();
    m_assumedFrame = frame;
    m_room = fittedSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), area, frame);
    const QSize preferred = m_sizeForRoom ? m_sizeForRoom(m_room) : m_preferred;
    QSize size = m_window->size();
    switch (m_sizing) {
    case Sizing::fixed:
        if (preferred.isValid()) {
            size = fittedSize(preferred, area, frame);
            stepFrom(size);
            if (m_window->minimumSize() != size || m_window->maximumSize() != size)
                m_window->setFixedSize(size);
        }
        break;
    case Sizing::minimum: {
        const QSize largest = m_room;
        if (preferred.isValid()) {
            const QSize minimum = fittedSize(preferred, area, frame);
            stepFrom(minimum);
            m_window->setMinimumSize(minimum);
        }
        if (size.width() > largest.width() || size.height() > largest.height()) {
            size = size.boundedTo(largest);
            m_window->resize(size);
        }
        break;
    }
    case Sizing::positionOnly:
        break;
    }

    if (place == Place::asIs) {
        emit fitted();
        return;
    }
    m_keptInside = true;
    // A top-level's position is its frame's: move() places the frame's top-left corner.
    const QPoint at = framePlace();
    QRect outer(at, size.grownBy(frame));
    if (place == Place::centered)
        outer.moveCenter(area.center());
    else if (QWidget* parent = m_window->parentWidget(); parent && !m_window->testAttribute(Qt::WA_Moved)) {
        // A sheet stands centred over its window, as a dialog is placed before it is shown.
        outer.moveCenter(parent->window()->frameGeometry().center());
    }
    outer = keptInside(outer, area);
    if (outer.topLeft() != at)
        m_window->move(outer.topLeft());
    emit fitted();
}

void KorvaneScreenFit::stepFrom(QSize minimum)
{
    // At a fractional scale the toolkit asks the window manager to size the window in steps of one
    // of its pixels, whole device pixels (two at 150 % and 175 %), counted from the base size. From
    // a base of nothing, a minimum of an odd number of device pixels lies between two steps, and a
    // window manager that keeps to the steps makes the window a step smaller than its minimum
    // there: a pixel narrower or shorter than its content, which then scrolls by that pixel.
    // Counted from the minimum, every size the window manager allows is one the window can take.
    // Set before the minimum: a window smaller than the new minimum is resized to it at once.
    m_window->setBaseSize(minimum);
    // The widget hands its base size on to its window only while it has one: a window made after
    // an earlier fit (a sheet fitted before it is first shown) is given it here.
    if (QWindow* handle = m_window->windowHandle(); handle && handle->baseSize() != minimum)
        handle->setBaseSize(minimum);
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
    // A window whose screen has gone, or whose place lies outside every screen, is on the screen
    // the desktop moved it to.
    if (!screen && window->windowHandle())
        screen = window->windowHandle()->screen();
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

void KorvaneScreenFit::scheduleRefit()
{
    if (m_refitQueued)
        return;
    m_refitQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refitQueued = false;
        fitIfFramedSince();
        if (std::exchange(m_keepInsideQueued, false))
            keepInside();
    });
}

void KorvaneScreenFit::fitIfFramedSince()
{
    // Framed where the place asked for was taken for the content's (the frame was not known when
    // the window was mapped), with no report of it: it is asked to that place again.
    if (m_window->isVisible() && framedByTheWindowManager() && !m_askedPlaces.isEmpty()
        && m_window->pos() != m_askedPlaces.last() && isAskedPlaceFramed(m_window->pos()))
        m_window->move(m_askedPlaces.last());
    if (m_window->isVisible() && m_window->isWindow() && frame() != m_assumedFrame
        && !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        fit();
}

void KorvaneScreenFit::keepInside()
{
    if (!m_keptInside || !m_window->isVisible() || !m_window->isWindow()
        || (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect outer(framePlace(), m_window->size().grownBy(frame()));
    const QPoint inside = keptInside(outer, availableArea(m_window)).topLeft();
    if (inside != outer.topLeft())
        m_window->move(inside);
}

QMargins KorvaneScreenFit::frame()
{
    if (screenFitIsFrameless(m_window))
        return {};
    // The window manager frames a window again each time it is shown, and its frame is not
    // known until then: the frame it had before is the best guess, as it gives a window the
    // same frame every time.
    if (const QWindow* handle = m_window->windowHandle(); handle && handle->handle()) {
        if (const QMargins real = handle->frameMargins(); !real.isNull())
            m_knownFrame = real;
    }
    return m_knownFrame.isNull() ? estimatedFrame : m_knownFrame;
}

bool KorvaneScreenFit::framedByTheWindowManager() const
{
    const QWindow* handle = m_window->windowHandle();
    if (!handle || !handle->handle() || !handle->isExposed())
        return false;
    return screenFitIsFrameless(m_window) || !handle->frameMargins().isNull();
}

QPoint KorvaneScreenFit::framePlace() const
{
    const QPoint content = m_window->geometry().topLeft();
    // The toolkit knows the frame (its position is not its content's), or the window has none.
    if (m_window->pos() != content || m_knownFrame.isNull() || screenFitIsFrameless(m_window))
        return m_window->pos();
    if (const QWindow* handle = m_window->windowHandle(); handle && handle->handle()) {
        if (const QMargins framed = handle->frameMargins(); !framed.isNull())
            return content - QPoint(framed.left(), framed.top());
    }
    // Not framed yet: shown again around the content it had, the frame goes where it stood. A
    // window the application placed anew is framed where it asked.
    if (m_hiddenFramePlace && content == m_hiddenContentPlace)
        return *m_hiddenFramePlace;
    return m_window->pos();
}

bool KorvaneScreenFit::isAskedPlaceFramed(QPoint at) const
{
    return !m_askedPlaces.isEmpty() && isPlaceFramed(at, m_askedPlaces.last());
}

bool KorvaneScreenFit::isPlaceFramed(QPoint at, QPoint asked) const
{
    // The window manager keeps the window's content where it was asked to be and puts the frame
    // around it: the frame's corner then lies where the asked one was, less the real frame, or
    // moved by as much as the real frame differs from the one the request assumed.
    const QWindow* handle = m_window->windowHandle();
    const QMargins framed = handle ? handle->frameMargins() : QMargins();
    const QPoint real(framed.left(), framed.top());
    const QPoint difference = real - QPoint(m_askedFrame.left(), m_askedFrame.top());
    for (const QPoint shift : {real, difference}) {
        if (!shift.isNull() && (at == asked + shift || at == asked - shift))
            return true;
    }
    return false;
}

void KorvaneScreenFit::placeReported()
{
    // The window manager answers each request in turn, and may answer one late: after the window
    // was asked to another place (the screens changed in between, say). Such an answer is not
    // where the window will stand, but the window would take that place along with its next
    // resize: it is asked to its latest place again.
    const QPoint at = m_window->pos();
    // Reported at a place the application asked for after a report taken for the user's move: the
    // window manager carried out the application's request last (it moved the window of its own
    // accord, a resize that grew the window past the screen's edge say, then took in the resize,
    // which carries the place the window had). The place is the application's again, and the
    // window is kept inside as before: a drag the user ends exactly there leaves the window at a
    // place the application chose, inside the screen when it was asked for, and is not undone.
    // So is the latest place asked for shifted by the frame: a window asked to a place before the
    // window manager framed it is reported first where the window manager placed it of its own
    // accord (a report that may reach the window only once it is framed, and is then taken for the
    // user's move), and then with its content at the place asked for. It is asked there again
    // below, now that its frame is known; a drag the user ends exactly there moves by the frame.
    if (m_askedPlaces.isEmpty() && !m_askedBeforeMoved.isEmpty()
        && (m_askedBeforeMoved.contains(at) || isPlaceFramed(at, m_askedBeforeMoved.last()))) {
        m_askedPlaces = std::exchange(m_askedBeforeMoved, {});
        m_keptInside = m_keptInsideBeforeMoved;
        m_keepInsideQueued = m_keptInside;
    }
    const qsizetype earlier = m_askedPlaces.size() < 2 ? -1 : m_askedPlaces.lastIndexOf(at, m_askedPlaces.size() - 2);
    if (earlier >= 0) {
        m_askedPlaces.remove(0, earlier + 1);
        m_window->move(m_askedPlaces.last());
        return;
    }
    if (!m_askedPlaces.isEmpty() && m_askedPlaces.last() == at)
        return;
    // Where the window manager put a window it is framing: reported before the window appeared
    // with its frame (the user cannot move a window not yet on the screen), or the place asked
    // for shifted by the frame. Not the order of the reports: a window shown again may be framed
    // without a report of its place, and the first one is then the user's drag.
    if (!framedByTheWindowManager() || isAskedPlaceFramed(at)) {
        if (!m_askedPlaces.isEmpty())
            m_window->move(m_askedPlaces.last());
        m_keepInsideQueued = m_keptInside;
        return;
    }
    // Placed by the user (or by the window manager of its own accord): left where it is. The
    // places asked for before are kept aside, for a late answer to them (see above).
    if (!m_askedPlaces.isEmpty()) {
        m_askedBeforeMoved = std::exchange(m_askedPlaces, {});
        m_keptInsideBeforeMoved = m_keptInside;
    }
    m_keptInside = false;
}

bool KorvaneScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager has mapped the window it framed: the frame is known, and the place the
    // window was framed at may have changed with it, without a report.
    if (m_window->windowHandle() && watched == m_window->windowHandle() && event->type() == QEvent::Expose) {
        scheduleRefit();
        return false;
    }
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // The window's layout asks for another size: its size in its room once it has settled.
        if (m_sizeForRoom && !m_sizeForRoomQueued) {
            m_sizeForRoomQueued = true;
            QTimer::singleShot(0, this, &KorvaneScreenFit::followSizeForRoom);
        }
        break;
    case QEvent::Show:
        // Before the window manager maps it: the size and place it will first appear with.
        fit();
        // A window placed before (by the application, or where the user left it) is shown there:
        // that is the place asked for, whatever the window system reports before it has framed
        // the window (the window, still unframed, at the screen's corner, say).
        if (m_askedPlaces.isEmpty() && m_window->testAttribute(Qt::WA_Moved)) {
            m_askedPlaces.append(m_window->pos());
            m_askedFrame = frame();
        }
        // Taken to another screen (by the user, or by the desktop when its screen went), the
        // window takes a size that fits there.
        if (QWindow* handle = m_window->windowHandle()) {
            connect(handle, &QWindow::screenChanged, this, &KorvaneScreenFit::windowScreenChanged, Qt::UniqueConnection);
            handle->removeEventFilter(this);
            handle->installEventFilter(this);
        }
        // The window manager frames the window on its own time, and not every platform tells
        // when: a few looks over the next second catch its real frame.
        for (const int delay : {50, 250, 1000})
            QTimer::singleShot(delay, this, &KorvaneScreenFit::fitIfFramedSince);
        break;
    case QEvent::Hide:
        // Still framed: where its frame and its content stand.
        m_hiddenFramePlace.reset();
        if (const QWindow* handle = m_window->windowHandle(); handle && handle->handle()
            && !screenFitIsFrameless(m_window) && !handle->frameMargins().isNull()) {
            m_hiddenFramePlace = framePlace();
            m_hiddenContentPlace = m_window->geometry().topLeft();
        }
        m_askedPlaces.clear();
        m_askedBeforeMoved.clear();
        m_keptInside = false;
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (!m_window->isVisible())
            break;
        // The application's own move() or resize() arrives here at once, as a request to the
        // window manager; what the window system reports (the window manager's answers, the
        // user's moves and resizes) arrives as a spontaneous event.
        if (event->type() == QEvent::Move) {
            if (!event->spontaneous()) {
                constexpr qsizetype remembered = 8;
                if (m_askedPlaces.isEmpty() || m_askedPlaces.last() != m_window->pos())
                    m_askedPlaces.append(m_window->pos());
                m_askedFrame = frame();
                if (m_askedPlaces.size() > remembered)
                    m_askedPlaces.removeFirst();
            } else {
                placeReported();
            }
        } else if (event->spontaneous()) {
            m_keptInside = false;
        } else if (m_keptInside) {
            // Its own size changed (its content laid out anew): its frame may reach past the area.
            m_keepInsideQueued = true;
        }
        // Once the window manager has framed the window, its real frame replaces the estimate.
        // A window the user moves or resizes later keeps its frame and is left alone.
        scheduleRefit();
        break;
    default:
        break;
    }
    return false;
}

void KorvaneScreenFit::windowScreenChanged()
{
    // The user may be dragging the window across: it stays where it is put. A screen that went
    // away also moves its windows inside (the change of screens).
    fitAfterScreenChange(Place::asIs);
}

void korvaneWatchScreens(QObject* context, std::function<void()> changed)
{
    new ScreenWatch(context, std::move(changed));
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
