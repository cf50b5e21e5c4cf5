#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <optional>

// The windows' symbols. Every symbol name a view uses (the profile icon ids included, which the
// service stores as these names) maps to one glyph of the Material Design icon font of the
// Debian package fonts-material-design-icons-iconfont; the glyph's codepoint is read from the
// package's own table of icon names. Main thread.
namespace KorvaneSymbols {

// Every symbol name of the table, sorted.
QStringList names();
// The Material icon name a symbol is drawn with; none for a name outside the table.
std::optional<QString> materialName(const QString& symbol);
// The glyph's codepoint in the icon font; none when the name is outside the table or the
// package's table lacks the icon.
std::optional<char32_t> codepoint(const QString& symbol);

// The family of the loaded icon font; empty when the font file could not be loaded.
QString fontFamily();
// The font that draws a glyph `pixelSize` pixels high (the em square).
QFont font(qreal pixelSize);

// The glyph drawn in `color`, centred in a square of `pixelSize` device-independent pixels, at
// the device pixel ratio. A null pixmap for a name outside the table.
QPixmap pixmap(const QString& symbol, qreal pixelSize, const QColor& color, qreal devicePixelRatio = 1.0);
// An icon that draws the glyph in `color` at whatever size it is asked for (a disabled icon at
// 40 % opacity). A null icon for a name outside the table.
QIcon icon(const QString& symbol, const QColor& color);

// The em size that matches a text font of `pointSize`: the icon font's glyphs fill about 5/6 of
// their em square, so it is drawn a little larger than the text beside it.
qreal glyphPixelSize(qreal pointSize);

} // namespace KorvaneSymbols
