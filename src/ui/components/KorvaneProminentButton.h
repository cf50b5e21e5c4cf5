#pragma once

#include <QPushButton>

// The bordered prominent button of the look: white text (and an optional symbol) on the accent
// colour in a rounded rectangle, dimmed while disabled; a destructive one is red. The small
// control size (22 high) unless set large (28 high, body font). The text is shown as written
// ("&" included).
class KorvaneProminentButton : public QPushButton {
    Q_OBJECT

public:
    explicit KorvaneProminentButton(const QString& title = {}, QWidget* parent = nullptr);

    // Sets the title and the symbol (empty: none).
    void setLabel(const QString& title, const QString& symbol = {});
    const QString& title() const { return m_title; }
    const QString& symbol() const { return m_symbol; }

    // Red instead of the accent colour, for a button that ends or removes something.
    void setDestructive(bool destructive);
    bool isDestructive() const { return m_destructive; }
    void setLarge(bool large);
    bool isLarge() const { return m_large; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_symbol;
    bool m_destructive = false;
    bool m_large = false;
};
