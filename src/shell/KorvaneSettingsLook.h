#pragma once

#include <QString>

class QPushButton;
class QWidget;

// Small building blocks the settings window's pages share.
namespace KorvaneSettingsLook {

// A horizontal separator line with `margin` pixels above and below.
QWidget* divider(int margin, QWidget* parent);
// A vertical separator line, one pixel wide, as tall as its place.
QWidget* verticalDivider(QWidget* parent);
// A titled section: the title in the headline style above a glass panel (radius 10) around
// `content`, which gets 18 pixels of margin on every side.
QWidget* section(const QString& title, QWidget* content, QWidget* parent);
// The column of a row's controls at its trailing edge: `width` pixels where the row has room,
// down to what its controls need where it has not.
QWidget* trailingColumn(int width, QWidget* parent);

} // namespace KorvaneSettingsLook
