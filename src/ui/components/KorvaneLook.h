#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>

#include <optional>
#include <variant>

class QPainter;
class QWidget;

// The one place for the windows' look: the colour table (light and dark), the text styles, the
// spacing and the corner radii. Sizes are device-independent pixels, one per design point.
//
// A view never stores a colour: it asks for the table of its own palette when it paints (or
// when it receives QEvent::PaletteChange), so a theme change reaches every view.
namespace KorvaneLook {

// The brand colours; the same in both appearances.
QColor accentOrange(); // sRGB (239, 123, 51)
QColor liveGreen();    // sRGB (78, 201, 143)
QColor failureRed();   // sRGB (229, 84, 75), the menu-bar icon's failure colour

// The semantic colours of one appearance.
struct Colors {
    bool dark = false;
    QColor primary;          // text and strokes in the primary style
    QColor secondary;        // secondary text and glyphs
    QColor tertiary;         // the faintest text and glyphs (build numbers)
    QColor placeholder;      // the hint of an empty text field, readable on the field's background
    QColor separator;        // the system separator colour
    QColor controlBackground; // what a glass panel is filled with
    QColor windowBackground; // white in the light appearance, the palette's window in the dark
    QColor green;            // the system green of status texts, dots and badges
    QColor orange;           // the system orange
    QColor red;              // the system red
    QColor accent;           // the mockup palette's accent (the accent orange)
    QColor accentFill;       // the accent at opacity 0.12
    QColor borderGray;       // the separator at opacity 0.42: outlines of tiles, rows and panels
};

// Dark when the palette's window colour is dark.
bool isDark(const QPalette& palette);
// The colour table of the palette's appearance.
Colors colors(const QPalette& palette);
// Gives `widget` the window background of its appearance as its own Window colour, judged from
// the palette it inherits (its parent's, else the application's), so a light/dark switch still
// reaches it and every view below it. Call it at construction and on each QEvent::PaletteChange.
void applyWindowBackground(QWidget* widget);
// Draws a window that Qt lays out and paints itself (a message box) in the application's
// appearance, as the panels are: it takes every colour of the application's palette as its own,
// so that no palette a desktop theme gives a kind of widget (a message box, a label) shows
// through, with the look's window background and text colour; and it follows a change of the
// application's palette while it lives.
void followApplicationAppearance(QWidget* window);
// Gives a text field (a QLineEdit, QPlainTextEdit or QTextEdit) the table's placeholder colour
// for the appearance it is shown in, whatever faint colour the desktop's palette gives
// placeholders, and keeps it so after every change of its palette (a light/dark switch, a new
// parent). Only that colour becomes the field's own: every other one it still inherits.
void keepPlaceholderReadable(QWidget* field);
// A light and a dark palette in the system's colours, for the gallery and the tests.
QPalette lightPalette();
QPalette darkPalette();
// The palette of the appearance the desktop prefers (true dark, false light), given the palette
// the application has from Qt or a platform theme: that palette where it already is of that
// appearance or where the desktop has no preference, else the look's palette of that appearance.
QPalette appearancePalette(std::optional<bool> prefersDark, const QPalette& theme);

// The colour roles a label or glyph can take from the table.
enum class Role { primary, secondary, tertiary, green, orange, red, accent };
QColor color(const Colors& colors, Role role);

// A colour given either by role (it follows the appearance) or as a fixed colour.
class Tint {
public:
    Tint(Role role) : m_value(role) { }
    Tint(QColor color) : m_value(color) { }
    Tint(Qt::GlobalColor color) : m_value(QColor(color)) { }
    QColor resolve(const Colors& colors) const;
    bool operator==(const Tint&) const = default;

private:
    std::variant<Role, QColor> m_value;
};

// The text styles. The platform styles keep their usual sizes; the modal styles are the four
// fonts of the floating panels. Every style is DejaVu Sans Mono.
enum class TextStyle {
    title2,       // 17
    title3,       // 15
    headline,     // 13 bold
    body,         // 13
    callout,      // 12
    subheadline,  // 11
    footnote,     // 10
    caption,      // 10
    caption2,     // 10
    modalTitle,   // 17 bold
    modalSection, // 13 semibold
    modalBody,    // 12
    modalLabel,   // 11
};

// The font family of every text.
QString fontFamily();
// A style's font; `weight` replaces the style's own weight when given.
QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
// The font of a text given by size (pixels) and weight alone.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// Draws every window of the application, and every control in it that chooses no font of its
// own (push buttons, fields, segments), in the body style, whatever font the application or a
// platform theme gives it or gives a kind of widget, then and later. A window keeps the parts of
// a font it sets on itself. Call it once, after the application is made.
void keepWindowFonts();
// Marks the widget that has the keyboard focus, in every window and in both appearances: a ring
// along its edges that stands out from the window's background and from the accent, laid over
// whatever the widget draws itself. A button given the focus by a click is not marked; a text
// field always is. Call it once, after the application is made; `false` takes the mark away.
void showFocus(bool shown = true);
// Gives `control` the keyboard focus for `reason`. In a window that is not active (a sheet over
// it is closing), the control takes the keyboard when the window is activated again, marked as
// `reason` marks it (unmarked after a click), not as a window's activation would.
void giveFocus(QWidget* control, Qt::FocusReason reason);
// Whether `control`, holding the keyboard of its window, is marked (or will be, when its window is
// activated again): false for a button the user clicked. True where no mark is shown at all.
bool focusMarked(const QWidget* control);
// How far that ring reaches in from the widget's edges. A widget that draws text up to its edges
// (a link) keeps this much room around the text, so the ring goes round the text, not over it.
inline constexpr int focusMarkWidth = 4;
// The pixel size of a style.
qreal pixelSize(TextStyle style);

// Spacing and radii the components share.
namespace Spacing {
inline constexpr int fieldStack = 7;     // title, subtitle and field of a form field
inline constexpr int bannerPadding = 14; // around a banner's content
inline constexpr int bannerGap = 12;     // between a banner's symbol and its texts
inline constexpr int reportRowGap = 14;  // between a report row's label and value
inline constexpr int reportRowPadding = 16;
} // namespace Spacing

namespace Radius {
inline constexpr qreal warningBanner = 8;
inline constexpr qreal serviceErrorBanner = 10;
} // namespace Radius

// The glass look: the rectangle filled with the control background colour under rounded
// corners of `radius`, outlined 1 pixel wide in the separator colour at opacity 0.42 (the stroke
// centred on the outline). The same for every tint.
void paintGlass(QPainter& painter, const QRectF& rect, qreal radius, const Colors& colors);

// A rounded rectangle filled with `fill` and outlined 1 pixel wide in `stroke`, the outline
// kept inside `rect`.
void paintRoundedBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke);

// The keyboard focus mark of the widgets we draw ourselves: a 1.5 pixel accent outline kept
// inside `rect`, rounded by `radius`.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius);

// The colour at a given opacity (multiplied into its own alpha).
QColor withOpacity(QColor color, qreal opacity);

// The face of a button filled with a strong colour (the prominent buttons, a chosen segment):
// `fill` faded to `disabledOpacity` when disabled and darkened while pressed, outlined a shade
// darker, under corners of `radius`. Returns the fill as drawn and the colour of its title, which
// is fainter while disabled, the more so in the dark appearance (`dark`).
struct FilledButtonFace {
    QColor fill;
    QColor ink;
};
FilledButtonFace paintFilledButtonFace(QPainter& painter, const QRectF& rect, qreal radius, QColor fill, bool enabled,
    bool down, qreal disabledOpacity, bool dark);

} // namespace KorvaneLook
