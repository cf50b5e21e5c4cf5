/*
 * Turns a symbol name into a drawn glyph through two lookups: symbol to icon name in a built-in
 * table, then icon name to codepoint in a table read from a file. pixmap() renders at once for one
 * device pixel ratio, while icon() wraps the codepoint in an engine that renders at the size asked
 * for; both draw through drawGlyph(). The codepoints and the font family are loaded on first use
 * and kept for the life of the process, a failed load included.
 */
#include "KorvaneSymbols.h"

#include "KorvaneLook.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QtDebug>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace KorvaneSymbols {

namespace {

// Symbol name → Material icon name. The font has one (filled) style, so an outlined and a
// filled symbol share a glyph unless the font has an outlined variant of its own.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> symbols = {
        // The profile icons, in the picker's order.
        {u"briefcase.fill"_s, u"work"_s},
        {u"building.2.fill"_s, u"apartment"_s},
        {u"person.crop.circle.fill"_s, u"account_circle"_s},
        {u"house.fill"_s, u"home"_s},
        {u"laptopcomputer"_s, u"laptop"_s},
        {u"desktopcomputer"_s, u"desktop_windows"_s},
        {u"server.rack"_s, u"dns"_s},
        {u"externaldrive.fill"_s, u"storage"_s},
        {u"network"_s, u"lan"_s},
        {u"wifi"_s, u"wifi"_s},
        {u"antenna.radiowaves.left.and.right"_s, u"cell_tower"_s},
        {u"globe.americas.fill"_s, u"public"_s},
        {u"cloud.fill"_s, u"cloud"_s},
        {u"shield.fill"_s, u"shield"_s},
        {u"lock.fill"_s, u"lock"_s},
        {u"key.fill"_s, u"key"_s},
        {u"bolt.fill"_s, u"bolt"_s},
        {u"flame.fill"_s, u"local_fire_department"_s},
        {u"leaf.fill"_s, u"eco"_s},
        {u"star.fill"_s, u"star"_s},
        {u"flag.fill"_s, u"flag"_s},
        {u"gearshape.fill"_s, u"settings"_s},
        // Everything else the windows show.
        {u"arrow.clockwise"_s, u"refresh"_s},
        {u"arrow.triangle.2.circlepath"_s, u"sync"_s},
        {u"arrow.triangle.2.circlepath.circle.fill"_s, u"change_circle"_s},
        {u"arrow.triangle.turn.up.right.circle"_s, u"assistant_direction"_s},
        {u"book"_s, u"menu_book"_s},
        {u"bubble.left.and.bubble.right"_s, u"forum"_s},
        {u"bubble.left.and.bubble.right.fill"_s, u"forum"_s},
        {u"checkmark"_s, u"check"_s},
        {u"checkmark.circle"_s, u"check_circle_outline"_s},
        {u"checkmark.circle.fill"_s, u"check_circle"_s},
        {u"checkmark.seal.fill"_s, u"verified"_s},
        {u"chevron.right"_s, u"chevron_right"_s},
        {u"chevron.up.chevron.down"_s, u"unfold_more"_s},
        {u"clock"_s, u"schedule"_s},
        {u"doc.on.doc"_s, u"content_copy"_s},
        {u"doc.text"_s, u"description"_s},
        {u"doc.text.magnifyingglass"_s, u"find_in_page"_s},
        {u"exclamationmark.triangle"_s, u"warning_amber"_s},
        {u"exclamationmark.triangle.fill"_s, u"warning"_s},
        {u"externaldrive"_s, u"storage"_s},
        {u"folder"_s, u"folder"_s},
        {u"gearshape"_s, u"settings"_s},
        {u"globe"_s, u"language"_s},
        {u"info.circle"_s, u"info_outline"_s},
        {u"keyboard"_s, u"keyboard"_s},
        {u"list.bullet.rectangle"_s, u"list_alt"_s},
        {u"macwindow"_s, u"web_asset"_s},
        {u"nosign"_s, u"block"_s},
        {u"pencil"_s, u"edit"_s},
        {u"person.2"_s, u"people_outline"_s},
        {u"person.2.slash"_s, u"group_off"_s},
        {u"play.fill"_s, u"play_arrow"_s},
        {u"plus"_s, u"add"_s},
        {u"point.3.connected.trianglepath.dotted"_s, u"hub"_s},
        {u"power"_s, u"power_settings_new"_s},
        {u"power.circle.fill"_s, u"power_settings_new"_s},
        {u"questionmark.folder"_s, u"folder_off"_s},
        {u"slider.horizontal.3"_s, u"tune"_s},
        {u"stethoscope"_s, u"monitor_heart"_s},
        {u"trash"_s, u"delete_outline"_s},
        {u"trash.circle.fill"_s, u"delete"_s},
        {u"xmark"_s, u"close"_s},
        {u"xmark.circle"_s, u"highlight_off"_s},
        {u"xmark.circle.fill"_s, u"cancel"_s},
    };
    return symbols;
}

// The package's table: lines like `"warning": e002,` inside the codepoints map.
QHash<QString, char32_t> readCodepoints()
{
    // Stays empty when the file cannot be opened, and codepoint() then finds nothing for any
    // symbol.
    QHash<QString, char32_t> codepoints;
    QFile file(QStringLiteral(KORVANE_MATERIAL_ICONS_CODEPOINTS));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Korvane: the icon font's codepoint table %s cannot be read; symbols stay blank",
                 KORVANE_MATERIAL_ICONS_CODEPOINTS);
        return codepoints;
    }
    // Anchored at both ends, so braces, blank lines and names with other characters are skipped
    // rather than half read. The example line above gives "warning" and e002.
    static const QRegularExpression line(uR"re(^\s*"([a-z0-9_]+)"\s*:\s*([0-9a-fA-F]{4,6})\s*,?\s*$)re"_s);
    while (!file.atEnd()) {
        const auto match = line.match(QString::fromUtf8(file.readLine()).trimmed());
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const uint value = match.captured(2).toUInt(&ok, 16);
        // Six hex digits reach FFFFFF, beyond the last Unicode code point 10FFFF, so larger values
        // are dropped. When a name occurs twice, the later line wins.
        if (ok && value <= 0x10FFFF)
            codepoints.insert(match.captured(1), char32_t(value));
    }
    return codepoints;
}

const QHash<QString, char32_t>& codepoints()
{
    static const QHash<QString, char32_t> loaded = readCodepoints();
    return loaded;
}

QString loadFont()
{
    // The id is negative when the file cannot be loaded. Otherwise the font stays registered with
    // the application, so the family name alone is enough to select it later.
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(KORVANE_MATERIAL_ICONS_FONT));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qWarning("Korvane: the icon font %s cannot be loaded; symbols stay blank", KORVANE_MATERIAL_ICONS_FONT);
        return {};
    }
    return families.first();
}

// Saves and restores the painter, because an icon engine is handed one that belongs to its caller
// and must not leave its own font, pen or hints on it.
void drawGlyph(QPainter& painter, const QRectF& rect, char32_t glyph, qreal pixelSize, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(pixelSize));
    painter.setPen(color);
    // fromUcs4() also copes with a codepoint above FFFF, which takes two UTF-16 units and would
    // not fit one QChar.
    painter.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    painter.restore();
}

// Keeps the codepoint instead of the symbol name, so the lookup is done once in icon() and
// painting cannot fail on an unknown name.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(char32_t glyph, QColor color) : m_glyph(glyph), m_color(color) { }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The shorter side sets the glyph size, so it fits a rectangle that is not square: 24 × 16
        // gives a 16-pixel glyph, centred in the width.
        const qreal side = qMin(rect.width(), rect.height());
        // Active and selected icons look like normal ones; only the disabled mode changes the
        // colour.
        const QColor color = mode == QIcon::Disabled ? KorvaneLook::withOpacity(m_color, 0.4) : m_color;
        drawGlyph(*painter, rect, m_glyph, side, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap image(size * scale);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return image;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_glyph, m_color); }
    QString key() const override { return u"KorvaneSymbol"_s; }

private:
    char32_t m_glyph;
    QColor m_color;
};

// Warns once per name and run. pixmap() is called again at each repaint of a view, so an unknown
// symbol would otherwise fill the console.
void warnMissing(const QString& symbol)
{
    static QSet<QString> warned;
    if (!warned.contains(symbol)) {
        warned.insert(symbol);
        qWarning() << "Korvane: no glyph for the symbol" << symbol;
    }
}

} // namespace

QStringList names()
{
    QStringList list = table().keys();
    // A hash yields its keys in no fixed order; sorting makes the list the same from run to run.
    std::sort(list.begin(), list.end());
    return list;
}

std::optional<QString> materialName(const QString& symbol)
{
    const auto it = table().constFind(symbol);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

// Fails at either step: "briefcase.fill" becomes "work", which must then also be in the codepoint
// table read from the file.
std::optional<char32_t> codepoint(const QString& symbol)
{
    const auto material = materialName(symbol);
    if (!material)
        return std::nullopt;
    const auto it = codepoints().constFind(*material);
    if (it == codepoints().constEnd())
        return std::nullopt;
    return *it;
}

QString fontFamily()
{
    // The first call needs the application object to exist, as font loading does. A failed load
    // leaves the family empty for the rest of the run and is warned about once.
    static const QString family = loadFont();
    return family;
}

QFont font(qreal pixelSize)
{
    QFont result(fontFamily());
    // Qt refuses a pixel size of zero or less, so 0.3, which rounds to 0, is raised to 1. A size
    // of 15.6 becomes 16.
    result.setPixelSize(qMax(1, qRound(pixelSize)));
    // Without this Qt may take a glyph the icon font lacks from some other font and draw an
    // unrelated character.
    result.setStyleStrategy(QFont::NoFontMerging);
    return result;
}

// A text size of 13 points gives an em of 15.6 pixels.
qreal glyphPixelSize(qreal pointSize) { return pointSize * 1.2; }

QPixmap pixmap(const QString& symbol, qreal pixelSize, const QColor& color, qreal devicePixelRatio)
{
    const auto glyph = codepoint(symbol);
    if (!glyph) {
        warnMissing(symbol);
        return {};
    }
    // Rounded up so that the em square is not cut: 15.6 pixels at ratio 1.25 is 19.5 device
    // pixels, hence a side of 20. The lower bound keeps the image from being empty, since a
    // painter cannot open on a null pixmap.
    const int side = qMax(1, qCeil(pixelSize * devicePixelRatio));
    QPixmap image(side, side);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, so it must be cleared before the glyph is drawn over
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The rectangle is in logical pixels and spans the whole image, rounding included: 20 / 1.25 =
    // 16. Centring in it shares out the spare fraction on both sides.
    drawGlyph(painter, QRectF(0, 0, side / devicePixelRatio, side / devicePixelRatio), *glyph, pixelSize, color);
    return image;
}

QIcon icon(const QString& symbol, const QColor& color)
{
    const auto glyph = codepoint(symbol);
    if (!glyph) {
        warnMissing(symbol);
        return {};
    }
    // The icon takes ownership of the engine and deletes it.
    return QIcon(new SymbolIconEngine(*glyph, color));
}

} // namespace KorvaneSymbols
