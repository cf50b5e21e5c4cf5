#pragma once

#include <QPushButton>

// The bordered prominent button of the look in the small control size: white text (and an
// optional symbol) on the accent colour in a rounded rectangle, dimmed while disabled. The
// text is shown as written ("&" included).
class KorvaneProminentButton : public QPushButton {
    Q_OBJECT

public:
    explicit KorvaneProminentButton(const QString& title = {}, QWidget* parent = nullptr);

    // Sets the title and the symbol (empty: none).
    void setLabel(const QString& title, const QString& symbol = {});
    const QString& title() const { return m_title; }
    const QString& symbol() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_symbol;
};
