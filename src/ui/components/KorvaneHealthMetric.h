#pragma once

#include "KorvaneLook.h"

#include <QWidget>

class KorvaneLabel;
class KorvaneSymbolView;

// One icon-title-value cell of the profile editor's health bar: the symbol (22 pixels, medium)
// in the metric's colour in a 28-pixel column, and beside it the title (caption, secondary)
// above the value (subheadline, semibold, in the metric's colour); each one line, shortened where
// the bar is narrow.
class KorvaneHealthMetric : public QWidget {
    Q_OBJECT

public:
    KorvaneHealthMetric(const QString& systemImage, const QString& title, const QString& value,
                        KorvaneLook::Tint color, QWidget* parent = nullptr);

    void setMetric(const QString& systemImage, const QString& value, KorvaneLook::Tint color);
    // The width the cell needs to show its title and the widest of `values` whole, whatever value
    // it shows now.
    int wholeWidth(const QStringList& values) const;
    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneLabel* valueLabel() const { return m_value; }
    KorvaneSymbolView* symbolView() const { return m_symbol; }

private:
    KorvaneSymbolView* m_symbol;
    KorvaneLabel* m_title;
    KorvaneLabel* m_value;
};
