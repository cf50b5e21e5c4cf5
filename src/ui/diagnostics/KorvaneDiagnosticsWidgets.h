#pragma once

#include "KorvaneDivider.h"

#include "KorvaneLook.h"

#include <QPushButton>
#include <QToolButton>
#include <QWidget>

class KorvaneLabel;
class KorvaneSymbolView;

// Small pieces the diagnostics, activity, feedback and About pages share.

// The "nothing to show" placeholder: a large symbol above a title, both in the secondary colour,
// centred in whatever space it gets.
class KorvaneDiagnosticsPlaceholder final : public QWidget {
    Q_OBJECT

public:
    KorvaneDiagnosticsPlaceholder(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneSymbolView* symbolView() const { return m_symbol; }

private:
    KorvaneSymbolView* m_symbol;
    KorvaneLabel* m_title;
};

// A push button whose symbol is drawn in a role of the look and follows light and dark. With
// `borderless` it is a flat text button (the footers' copy and file buttons).
class KorvaneDiagnosticsButton final : public QPushButton {
    Q_OBJECT

public:
    KorvaneDiagnosticsButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    // Sets the title (shown as written) and the symbol.
    void setLabel(const QString& title, const QString& symbol);
    const QString& title() const { return m_title; }
    const QString& symbol() const { return m_symbol; }
    void setSymbolRole(KorvaneLook::Role role);

protected:
    void changeEvent(QEvent* event) override;
    // A flat button draws no frame, so the style shows no focus either: it gets our focus mark.
    void paintEvent(QPaintEvent* event) override;

private:
    void applyIcon();

    QString m_title;
    QString m_symbol;
    KorvaneLook::Role m_role = KorvaneLook::Role::primary;
};

class QScrollArea;

// Fills the widget with the window background colour of its appearance (white in the light one);
// for the pages' and the panel's paintEvent.
void korvaneDiagnosticsPaintWindowBackground(QWidget* widget);
// Makes the scroll area, its viewport and its content paint nothing of their own, so the page's
// background shows through.
void korvaneDiagnosticsClearScrollBackground(QScrollArea* scroll);
