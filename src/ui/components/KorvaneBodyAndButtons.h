#pragma once

#include <QPointer>
#include <QWidget>

class KorvaneVerticalScrollArea;

// The content of a panel or sheet that ends in a bar of buttons: its body (texts, fields, notes)
// above, the bar below, both across the whole width. It lays itself out in the width it is given,
// its texts wrapping, and never scrolls sideways. It is as tall as its whole body and its bar at
// that width; given less height (a short screen), the body scrolls up and down and the bar stays
// whole in sight below it.
//
// That height reaches what places it through heightForWidth() (a layout, a panel, a picture). A
// scroll area around it does not take it for a height it must be given (it has no layout of its
// own, and its size policy does not say so): in a short window its body scrolls, not the window.
class KorvaneBodyAndButtons : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneBodyAndButtons(QWidget* parent = nullptr);

    // Puts `body` in the scrolling part, and `bar` below it; the widget owns both.
    void setBody(QWidget* body);
    void setButtonBar(QWidget* bar);
    QWidget* body() const { return m_body; }
    QWidget* buttonBar() const { return m_bar; }
    KorvaneVerticalScrollArea* bodyArea() const { return m_scroll; }

    // The width its size hint asks for, where there is room for it (none: the body's and the
    // bar's own).
    void setPreferredWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int barHeight(int width) const;
    void placeParts();

    KorvaneVerticalScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_body;
    QWidget* m_bar = nullptr;
    int m_preferredWidth = -1;
};
