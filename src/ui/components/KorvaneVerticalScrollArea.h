#pragma once

#include <QScrollArea>

// A frameless scroll area that scrolls its content up and down only: the content takes the
// area's width, and the area asks its own layout for the width the content needs (plus the
// vertical scroll bar), so a narrow window lays the content out in its width rather than cutting
// it off.
class KorvaneVerticalScrollArea final : public QScrollArea {
public:
    explicit KorvaneVerticalScrollArea(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab scrolls to the control the keyboard moves to; the keyboard handed on from a control
    // disabled or hidden scrolls nothing.
    bool focusNextPrevChild(bool next) override;

private:
    // Tells the layout around when the width the content needs has changed, and only then.
    void contentMinimumMayHaveChanged();

    int m_contentMinimumWidth = -1;
};
