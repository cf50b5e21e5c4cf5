#pragma once

#include "KorvaneLook.h"

#include <QLabel>

// A label of the look: always plain text, in one of the text styles, coloured by a role of the
// colour table (so it follows a light/dark change) or by a fixed colour. With an elide mode it
// keeps one line and shortens its text to fit; without one it may wrap.
class KorvaneLabel : public QLabel {
    Q_OBJECT

public:
    KorvaneLabel(const QString& text, KorvaneLook::TextStyle style, KorvaneLook::Tint tint = KorvaneLook::Role::primary,
                 std::optional<QFont::Weight> weight = std::nullopt, QWidget* parent = nullptr);

    // Shows `text` exactly as written; writes nothing when it is already shown.
    void setPlainText(const QString& text);
    // The whole text, also when the label shows it shortened.
    const QString& plainText() const { return m_text; }

    void setTint(KorvaneLook::Tint tint);
    const KorvaneLook::Tint& tint() const { return m_tint; }
    // The colour the label draws its text in right now.
    QColor textColor() const;

    // Qt::ElideNone (the default) lets the text wrap when word wrap is on; any other mode keeps
    // one line and elides it there.
    void setElideMode(Qt::TextElideMode mode);

    // Lays the text out left to right whatever it starts with (a plain label takes the direction
    // of its first strong letter). Off by default.
    void setLeftToRightText(bool leftToRight);
    bool isLeftToRightText() const { return m_leftToRight; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The width the label asks for to show `text` whole on one line, as a label that elides asks
    // for its own text.
    int wholeWidth(const QString& text) const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Shows plainText() as the label's own rules have it (here: whole, or elided to one line).
    virtual void applyText();

private:
    void applyColor();

    QString m_text;
    KorvaneLook::Tint m_tint;
    Qt::TextElideMode m_elide = Qt::ElideNone;
    bool m_applying = false;
    bool m_leftToRight = false;
};
