#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

// The text rules every record, draft and check shares, so that "trimmed", "a number" and
// "characters" mean the same thing everywhere.
namespace KorvaneText {

// Removes leading and trailing Unicode white space and line breaks.
QString trimmed(const QString& text);

// Parses a signed 64-bit decimal integer written with ASCII digits only: an optional single
// leading "+" or "-", then one or more of 0-9 and nothing else. Leading zeros are fine; a lone
// sign, any other character (non-ASCII digits and inner blanks included) or a value outside
// 64 bits gives nothing. The text is not trimmed here.
std::optional<qint64> parseInteger(QStringView text);

// The number of user-perceived characters (grapheme clusters) in the text.
qsizetype characterCount(const QString& text);

// A Unicode line break: U+000A to U+000D, U+0085, U+2028 or U+2029.
bool isLineBreak(QChar c);

// The text cut at every line break. Nothing is trimmed or dropped, so "a\r\nb" gives "a", ""
// and "b", and a text without a break gives itself.
QStringList splitLines(const QString& text);

// The first line of a text: trimmed, then cut before the first line feed.
// An empty or blank text gives the empty text.
QString firstLine(const QString& text);

// The text, parsed exactly as it stands, when it is an https URL with a host; anything else
// (another scheme, no host, not a URL) gives nothing. Used for every link that comes from the
// service and that we would open in a browser.
std::optional<QUrl> httpsURL(const QString& text);

// Whether `c` is a default-ignorable code point: one that a font draws as nothing unless it
// supports it (Unicode's Default_Ignorable_Code_Point: the zero-width space and joiners, the
// direction controls, the soft hyphen, the combining grapheme joiner U+034F, the Hangul fillers
// U+115F, U+1160, U+3164 and U+FFA0, the variation selectors, the tags, and the code points kept
// free for more of them).
bool isDefaultIgnorable(char32_t c);

// Whether the variation selector `selector` has something to modify in `base`, the code point
// before it. Kept simple, and on the side of the characters the sequences are defined for:
// U+FE00-U+FE0F apply to symbols outside ASCII (the emoji among them: their text and emoji
// presentation, and the standardized variants of mathematical symbols), to the emoji that are
// not symbols (U+203C, U+2049, U+2139, U+3030, U+303D) and to ideographs (their compatibility
// variants); U+E0100-U+E01EF (ideographic variation sequences) to ideographs only; the Mongolian
// free variation selectors to Mongolian letters. Nothing else applies: a selector after a letter,
// a digit, a space or another selector has nothing to modify. Any other `selector` gives false.
bool variationSelectorAppliesTo(char32_t selector, char32_t base);

// `text` with every character that hides or breaks text written out as "<U+202E>", "<U+0007>"
// or "<U+E0041>": control characters (U+0000-U+001F, U+007F-U+009F, tabs and line feeds too),
// format characters (Unicode's "Cf": the direction controls, the zero-width space and joiners,
// the byte order mark, the soft hyphen, ...), the line and paragraph separators U+2028 and
// U+2029, surrogates without their other half, and every other default-ignorable code point
// (isDefaultIgnorable()), but a variation selector after a character it applies to
// (variationSelectorAppliesTo(); and U+FE0E or U+FE0F between 0-9, "#" or "*" and the keycap
// U+20E3, the keycap emoji). So the text can neither turn the text around it, nor break
// onto a second line, nor hide a character ("work" and "work" U+3164 differ on the screen too).
// Right-to-left letters, emoji with their presentation selectors and skin tones, ideographs with
// their variation selectors, and combining marks stay as they are; a joiner inside an emoji
// sequence is written out as well, since a font without that sequence draws it as the emoji side
// by side.
QString writtenOutText(const QString& text);

// A name (of a profile, tunnel or publication) as it is drawn: writtenOutText() of it. A name
// that this changes is laid out left to right wherever it is drawn.
QString shownName(const QString& name);

} // namespace KorvaneText

// Splits a user-typed list at every ",", line feed, space and tab; pieces are trimmed and empty
// ones dropped. Order and duplicates stay; nothing is lower-cased.
QStringList splitList(const QString& text);
