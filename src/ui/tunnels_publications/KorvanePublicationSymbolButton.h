#pragma once

#include "KorvaneLook.h"

#include <QToolButton>

class QVariantAnimation;

// The small buttons of the publications views: a symbol of the icon table in a colour of the look
// (it follows a light/dark change and dims while disabled), optionally with a title beside it.
// Borderless unless made bordered. The title is shown as written ("&" included). The restart
// button of a row turns its symbol with setSpinning().
class KorvanePublicationSymbolButton : public QToolButton {
    Q_OBJECT

public:
    KorvanePublicationSymbolButton(const QString& symbol, KorvaneLook::Tint tint, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }
    void setTint(KorvaneLook::Tint tint);
    // Shows `title` beside the symbol (exactly as written); an empty title shows the symbol alone.
    void setTitle(const QString& title);
    const QString& title() const { return m_title; }
    // A bordered button (a frame around symbol and title) instead of a borderless one.
    void setBordered(bool bordered);
    // Lets the button be narrower than its title, which is then shortened with `mode`; a button
    // with room for its title shows it whole.
    void setTitleElideMode(Qt::TextElideMode mode);

    QSize minimumSizeHint() const override;

    // Turns the symbol a full turn every 0.7 s, linearly, until stopped; stopping puts it back
    // upright at once.
    void setSpinning(bool spinning);
    bool isSpinning() const { return m_spinning; }
    qreal rotation() const { return m_rotation; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshIcon();
    // The title shortened to the room the button has, when it has less than its title needs.
    QString shownTitle() const;

    QString m_symbol;
    KorvaneLook::Tint m_tint;
    QString m_title;
    Qt::TextElideMode m_titleElide = Qt::ElideNone;
    bool m_spinning = false;
    qreal m_rotation = 0;
    QVariantAnimation* m_spin = nullptr;
};
