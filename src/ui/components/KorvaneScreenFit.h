#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QScreen;
class QWidget;

// Keeps a top-level window, its window-manager frame and title bar included, inside the available
// area of its screen. The window keeps its preferred size wherever that fits; on a smaller screen
// it is made smaller, and its content (which scrolls) takes up the difference.
//
// Attached once to a window, it fits the window each time the window is shown, and once more when
// the window manager has framed it and its real frame is known (before that the frame is
// estimated; a window shown again is given the frame it had the last time, and stands where that
// frame stood, whatever the toolkit's record of its position says). A window placed inside whose
// own size changes later (its text wraps anew) is kept inside. The window manager's placements
// (reports before the window appears framed, the place asked for shifted by the frame) are told
// from the user's moves by what they are, never by their order. A window the user moves or
// resizes is left as the user made it, shown again where the user left it, until the screens
// change under it: a screen added or removed, a new resolution, a panel that takes
// another part of the screen bring the window back inside the available area of its screen,
// smaller where it must be. A window that moves to another screen takes a size that fits there
// and stays where it was put.
class KorvaneScreenFit final : public QObject {
    Q_OBJECT

public:
    enum class Sizing {
        // The window has exactly the fitted size (setFixedSize).
        fixed,
        // The window may grow; its minimum size is the fitted size, and a larger window shrinks
        // to the screen.
        minimum,
        // The window sizes itself (its layout's size constraint); only its position is kept inside.
        positionOnly,
    };

    // The frame assumed for a decorated window that the window manager has not framed yet: a
    // title bar and thin borders, on the generous side.
    static constexpr QMargins estimatedFrame{4, 38, 4, 4};

    // Attaches the fitting to `window` (a top-level widget); it lives as long as the window.
    static KorvaneScreenFit* attach(QWidget* window, Sizing sizing, QSize preferred = {});
    // The fitting attached to `window`, if any.
    static KorvaneScreenFit* of(const QWidget* window);

    QSize preferredSize() const { return m_preferred; }
    // Changes the preferred size and fits the window again when it is shown.
    void setPreferredSize(QSize preferred);
    // For a window whose height depends on its width (its texts wrap, taller when narrower):
    // each fit asks `sizeIn` for the size the window takes in the room its screen has for it, and
    // fits that in place of the preferred size. When the window's layout asks for another size
    // (its content changed), it is asked again once the layouts have settled, and a shown window
    // whose size there changed is fitted again.
    void setSizeForRoom(std::function<QSize(QSize room)> sizeIn);

    // Fits the window to the screen it is on now: its size, then its position.
    void fit();
    // The largest size the window had room for at the last fit (none before the first).
    QSize room() const { return m_room; }
    // Fits the window to the available area of `screen` and centres its frame there.
    void centerOn(QScreen* screen);

    // The window's frame: the window manager's once it has framed the window, the estimate
    // before, none for a frameless window.
    static QMargins frameMargins(const QWidget* window);
    // The available area of the screen a window is on: the screen under the centre of its
    // geometry, else its parent's, else its own, else the pointer's, else the primary screen.
    static QRect availableArea(const QWidget* window);
    // `preferred`, made smaller where the frame around it would not fit `area`.
    static QSize fittedSize(QSize preferred, const QRect& area, const QMargins& frame);
    // `frame` moved (never resized) so that as much of it as possible lies inside `area`; a
    // frame larger than the area keeps its top-left corner (the title bar) inside.
    static QRect keptInside(QRect frame, const QRect& area);

signals:
    // A fit has set the window's size and place; room() tells what it had room for.
    void fitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Place { asIs, inside, centered };

    KorvaneScreenFit(QWidget* window, Sizing sizing, QSize preferred);
    void fitTo(const QRect& area, Place place);
    // Has the window manager count the steps it sizes the window in from `minimum`, the window's
    // minimum size about to be set.
    void stepFrom(QSize minimum);
    // The desktop's screens changed, or the window went to another screen: a shown window is
    // fitted again, in `place`.
    void fitAfterScreenChange(Place place);
    void windowScreenChanged();
    // Takes the window's size in the room it has now as its preferred size (setSizeForRoom()).
    void followSizeForRoom();
    // Fits the window again when its frame is not the one the last fit assumed.
    void fitIfFramedSince();
    // fitIfFramedSince(), and keepInside() where asked for, on the next turn of the event loop.
    void scheduleRefit();
    // Moves the frame of a window the last fit put inside back inside, after its own size changed.
    void keepInside();
    // The window system reports the window at another place: an answer to an earlier request of
    // this application, the window manager's framing, or the user's move.
    void placeReported();
    // The window's frame: the window manager's while it has framed the window, else the one it
    // had the last time, else the estimate.
    QMargins frame();
    // The window manager has mapped the window and framed it (a frameless window: mapped).
    bool framedByTheWindowManager() const;
    // `at` is the latest place asked for, shifted by the frame the window manager put around it.
    bool isAskedPlaceFramed(QPoint at) const;
    // `at` is `asked`, a place asked for, shifted by the frame the window manager put around it.
    bool isPlaceFramed(QPoint at, QPoint asked) const;
    // Where the window's frame stands. The window's position (the toolkit's record of its frame's
    // place) leaves the frame out when a report of the window's place was taken in while the
    // window was hidden (the window manager's late answer to a move asked just before), until the
    // window is next reported at another place: its position is then its content's. Its frame
    // stands around that content where the window manager has framed it, and where it stood when
    // the window was hidden if it is shown again around the same content.
    QPoint framePlace() const;

    QWidget* m_window = nullptr;
    Sizing m_sizing;
    QSize m_preferred;
    // The frame the last fit assumed; a different real frame later fits the window again.
    QMargins m_assumedFrame;
    // The real frame the window manager gave the window the last time it framed it.
    QMargins m_knownFrame;
    // The frame known when the latest place was asked for.
    QMargins m_askedFrame;
    QSize m_room;
    std::function<QSize(QSize)> m_sizeForRoom;
    bool m_sizeForRoomQueued = false;
    // The places the application asked for since the window was shown (move(), here or elsewhere),
    // the latest last: the window manager answers them in order, some of them late.
    QList<QPoint> m_askedPlaces;
    // The last fit put the frame inside the available area, and the user has not moved or resized
    // the window since.
    bool m_keptInside = false;
    // The places asked for, and whether the window was kept inside, when a report was last taken
    // for the user's move: a later report of one of these places, or of the latest shifted by the
    // frame, is the window manager's late answer to the application, and the place the
    // application's again.
    QList<QPoint> m_askedBeforeMoved;
    bool m_keptInsideBeforeMoved = false;
    bool m_keepInsideQueued = false;
    bool m_refitQueued = false;
    // The places of the window's frame and of its content when it was last hidden framed (none
    // when it was not framed then): shown again with its content at the same place, its frame
    // is put where it stood.
    std::optional<QPoint> m_hiddenFramePlace;
    QPoint m_hiddenContentPlace;
};

// Calls `changed` once, on the next turn of the event loop, after the desktop's screens changed: a
// screen added or removed, another primary screen, or another geometry or available area of any
// screen (a new resolution, a panel placed or removed). It stops with `context`.
void korvaneWatchScreens(QObject* context, std::function<void()> changed);

// Moves a top-level window so that it is centred on the available area of the screen that holds
// the pointer (the primary screen when none does), its frame inside that area.
void korvaneCenterOnPointerScreen(QWidget* window);
