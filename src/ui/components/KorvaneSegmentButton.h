#pragma once

#include <QPushButton>

// One segment of a segmented chooser (the feedback kind, the tunnel's authentication, the
// profile's backend). The owner puts the segments of one chooser in an exclusive QButtonGroup
// and checks the chosen one.
//
// The chosen segment is filled with the accent and titled in white, as a prominent button is,
// in either appearance and whatever the desktop's style does with a checked button, so it
// stands out plainly from the others; they look as the appearance's buttons do. The look
// follows isChecked() whenever the segment is drawn, so a check set with the signals blocked
// shows as well. A segment never becomes the dialog's default button: Return belongs to the
// confirming button.
class KorvaneSegmentButton : public QPushButton {
    Q_OBJECT

public:
    explicit KorvaneSegmentButton(const QString& title, QWidget* parent = nullptr);

    // The title as written (the button's text has its ampersands doubled).
    const QString& title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};
