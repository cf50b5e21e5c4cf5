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

// Whether `c` is a character that only steers the direction of the text around it: the marks
// (U+200E, U+200F, U+061C), the embeddings and overrides (U+202A-U+202E) and the isolates
// (U+2066-U+2069).
bool isBidiControl(char32_t c);

// Whether a name shows `c` written out (see shownName()): a control character (U+0000-U+001F,
// U+007F-U+009F), a format character (the direction controls, the zero-width space and joiners
// U+200B-U+200D, the word joiner U+2060, the byte order mark U+FEFF, the soft hyphen U+00AD and
// the rest of Unicode's "Cf"), the line and paragraph separators U+2028 and U+2029, a surrogate
// without its other half, or anything of the tag block U+E0000-U+E007F.
bool isWrittenOutInName(char32_t c);

// `text` with every direction control written out as "<U+202E>": text that is laid out left to
// right then reads in the order it was written, and shows where it would have turned. Line
// breaks and tabs stay as they are.
QString withVisibleBidiControls(const QString& text);

// A name (of a profile, tunnel or publication) as it is drawn: every character
// isWrittenOutInName() picks written out as "<U+202E>", "<U+0007>" or "<U+E0041>", so that a
// name can neither turn the text around it, nor break onto a second line, nor hide a character
// ("Home\u200B lab" and "Home lab" differ on the screen too). Right-to-left letters, emoji and
// their combining marks stay as they are; a joiner inside an emoji sequence is written out as
// well, since a font without that sequence draws it as the emoji side by side. A name that this
// changes is laid out left to right wherever it is drawn.
QString shownName(const QString& name);

} // namespace KorvaneText

// Splits a user-typed list at every ",", line feed, space and tab; pieces are trimmed and empty
// ones dropped. Order and duplicates stay; nothing is lower-cased.
QStringList splitList(const QString& text);
