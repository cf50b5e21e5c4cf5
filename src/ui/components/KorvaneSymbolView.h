#pragma once

#include "KorvaneLook.h"

#include <QWidget>

// One symbol of the icon table, drawn centred in a fixed frame in a colour of the look. The
// glyph size follows a text size in points, as a symbol set in that font would be.
class KorvaneSymbolView : public QWidget {
    Q_OBJECT

public:
    KorvaneSymbolView(const QString& symbol, qreal pointSize, KorvaneLook::Tint tint, QSize frame,
                      QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }
    void setTint(KorvaneLook::Tint tint);
    // The colour the glyph is drawn in right now.
    QColor glyphColor() const;

    QSize sizeHint() const override { return m_frame; }
    QSize minimumSizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_symbol;
    qreal m_pointSize;
    KorvaneLook::Tint m_tint;
    QSize m_frame;
};
