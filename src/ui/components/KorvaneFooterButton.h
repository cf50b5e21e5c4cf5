#pragma once

#include <QAbstractButton>

// The popover footer's icon-and-caption button: a symbol (15 pixels) and the title in the
// caption2 font on one line (shortened when it does not fit), in the secondary colour, with
// 6 pixels of horizontal padding and at least 30 pixels of height. The whole rectangle takes
// clicks; tooltip and accessible name are the title. Connect clicked() for the action.
class KorvaneFooterButton : public QAbstractButton {
    Q_OBJECT

public:
    KorvaneFooterButton(const QString& title, const QString& systemImage, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const QString& systemImage() const { return m_systemImage; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_systemImage;
};
