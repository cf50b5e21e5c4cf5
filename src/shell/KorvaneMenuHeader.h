#pragma once

#include "KorvaneLook.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class KorvaneLabel;
class KorvaneStore;

// A borderless 24 × 24 button that shows one symbol of the icon table in the tertiary style
// (dimmed while disabled); the whole square takes clicks.
class KorvaneSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    KorvaneSymbolButton(const QString& symbol, qreal pointSize, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }

    QSize sizeHint() const override { return {24, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_pointSize;
};

// The popover's first row: the brand (logo and wordmark), the service's state as a coloured dot
// with its title, and the status button that refreshes the state, restarts the service, or
// restarts it to apply saved router settings. Everything follows the store at each update.
class KorvaneMenuHeader : public QWidget {
    Q_OBJECT

public:
    // What the header shows for one store state.
    struct State {
        KorvaneLook::Role color;
        QString title;
        QString symbol;
        QString toolTip;
        bool enabled;
        bool operator==(const State&) const = default;
    };
    static State state(const KorvaneStore& store);

    explicit KorvaneMenuHeader(KorvaneStore* store, QWidget* parent = nullptr);

    // Re-reads the store now (the popover calls it once per burst of store changes).
    void updateFromStore();

    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneSymbolButton* statusButton() const { return m_button; }
    // The colour the dot is drawn in right now.
    QColor dotColor() const;

private:
    class Dot;

    QPointer<KorvaneStore> m_store;
    Dot* m_dot = nullptr;
    KorvaneLabel* m_title = nullptr;
    KorvaneSymbolButton* m_button = nullptr;
};
