#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>

// Pattern matching for the log texts. Patterns are compiled with Unicode semantics, so "\b", "\w",
// "\s" and "\d" know every script, and case-insensitive matching folds all letters.
namespace KorvaneRegex {

// Compiles a pattern once, to be kept (typically in a function-local static).
QRegularExpression compile(const QString& pattern, bool caseInsensitive = false);

// Replaces every match, leftmost first and without overlaps, by the template, in which "$1" to
// "$9" stand for the text of that group (empty when the group did not match). A pattern that does not
// compile leaves the text as it is.
QString replaceAll(const QRegularExpression& pattern, const QString& text, const QString& replacement);

// The groups of one match handed to a transform: the whole match when the pattern has no groups,
// else groups 1..n, each nothing when the group did not match.
using Groups = QList<std::optional<QString>>;
using Transform = std::function<std::optional<QString>(const Groups&)>;

// Calls the transform for every match in document order and replaces the match by the text it
// returns; a match for which it returns nothing stays as written. A pattern that does not compile
// leaves the text as it is.
QString replaceMatches(const QRegularExpression& pattern, const QString& text, const Transform& transform);

} // namespace KorvaneRegex
