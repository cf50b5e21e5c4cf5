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

} // namespace KorvaneText

// Splits a user-typed list at every ",", line feed, space and tab; pieces are trimmed and empty
// ones dropped. Order and duplicates stay; nothing is lower-cased.
QStringList splitList(const QString& text);
