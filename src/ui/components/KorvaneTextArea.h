#pragma once

#include <QPlainTextEdit>

class QEvent;

// A plain-text field of several lines whose frame shows whole on all four sides at every scale.
// The style draws a text area's frame as a one-pixel line without antialiasing; at a fractional
// scale (125 %, 150 %, 175 %) that line falls on device pixels that the field does not own, or that
// its text area paints over, and a side or two is lost depending on where the field stands. There
// the field draws the line antialiased over its outermost pixel, as the single-line fields draw
// their outline; at a whole-number scale the style draws it as it is.
class KorvaneTextArea : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit KorvaneTextArea(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};
