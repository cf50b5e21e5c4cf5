#pragma once

#include "KorvaneScreenFit.h"

#include <QWidget>

class KorvaneVerticalScrollArea;
class QVBoxLayout;

// A floating panel: a top-level tool window that stays above other windows, painted in the
// window background colour and centred on the screen that holds the pointer when it is shown.
// It deletes itself when closed, so a presenter's QPointer to it forgets it then.
//
// By default the panel takes its content's fitting size and follows it when the content asks for
// another; setFixedPanelSize() pins it instead. The panel, its frame included, never leaves the
// screen's available area: on a smaller screen it is smaller, the content is given the room there
// is (down to its minimum size, so its own scrolling parts take the difference) and scrolls up and
// down as a whole below that. The content always takes the panel's width, never scrolls sideways:
// on a narrower screen it is laid out in that width, and a content whose text wraps there is as
// tall as it then needs (its heightForWidth()).
class KorvanePanel : public QWidget {
    Q_OBJECT

public:
    explicit KorvanePanel(const QString& title, QWidget* parent = nullptr);

    // Puts `content` in the panel (the panel owns it), replacing any earlier content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Keeps the panel at this size whatever its content asks for.
    void setFixedPanelSize(QSize size);
    // The size the panel takes where the screen has room for it: the fixed panel size, or the
    // content's fitting size.
    QSize preferredSize() const;
    // The size the panel takes where the screen has `room` for a window's content: the preferred
    // size, made narrower where the room is, and as tall as the content is at that width.
    QSize sizeIn(QSize room) const;
    // Takes the content's size again now (the panel also does so on its own, once the content's
    // layout has settled).
    void followContent();

    // Shows the panel centred on the pointer's screen, in front and active.
    void present();
    // Brings a panel that is already shown to the front, out of the minimised state, and makes it
    // active.
    void bringForward();

signals:
    // The panel is closing, whichever way: its title-bar button, close() or the window manager.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    KorvaneVerticalScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    KorvaneScreenFit* m_fit = nullptr;
    QSize m_fixedSize;
    bool m_followQueued = false;
    bool m_closingEmitted = false;
};
