/*
 * Stateless helpers that build the widgets a confirmation is put together from. The new widgets
 * hang under the given parent, so Qt's parent ownership ends them with it.
 */
#include "KorvaneConfirmationParts.h"

#include "KorvaneDivider.h"
#include "KorvaneSymbolView.h"
#include "KorvaneSymbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QtMath>

namespace {

constexpr qreal confirmationSymbolPoints = 34;

} // namespace

namespace KorvaneConfirmationParts {

QWidget* divider(QWidget* parent) { return new KorvaneDivider(parent); }

QWidget* symbol(const QString& name, KorvaneLook::Tint tint, QWidget* parent)
{
    // Rounded up so that a fractional glyph size still fits: 40.2 pixels would give a square of
    // 41.
    const int side = qCeil(KorvaneSymbols::glyphPixelSize(confirmationSymbolPoints));
    return new KorvaneSymbolView(name, confirmationSymbolPoints, tint, QSize(side, side), parent);
}

QPushButton* plainButton(const QString& title, bool large, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(KorvaneLook::font(KorvaneLook::TextStyle::body));
    button->setAccessibleName(title);
    // Room on both sides of the title, as the prominent button beside it has.
    const int padding = large ? 14 : 12;
    // Measured after setFont(), since the width depends on the font. A title 50 pixels wide gives
    // at least 50 + 2 * 14 + 2 = 80 when large, 76 otherwise.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(title) + 2 * padding + 2);
    if (large)
        button->setMinimumHeight(28);
    return button;
}

ButtonBar buttonBar(int margin, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    barLayout->addWidget(divider(bar));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(margin, margin, margin, margin);
    buttons->setSpacing(12);
    // Hands the row to barLayout, which belongs to the bar, so the returned `buttons` pointer is
    // valid only while the bar lives.
    barLayout->addLayout(buttons);
    return ButtonBar{bar, buttons};
}

} // namespace KorvaneConfirmationParts
