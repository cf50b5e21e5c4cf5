#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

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

// The first line of a text: trimmed, then cut before the first line feed.
// An empty or blank text gives the empty text.
QString firstLine(const QString& text);

} // namespace KorvaneText

// Splits a user-typed list at every ",", line feed, space and tab; pieces are trimmed and empty
// ones dropped. Order and duplicates stay; nothing is lower-cased.
QStringList splitList(const QString& text);
