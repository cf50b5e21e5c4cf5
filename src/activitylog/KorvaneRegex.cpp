/*
 * Compiles patterns and rewrites text match by match, either from a template or through a
 * callback. Both replacing functions walk the matches from left to right and keep the end of the
 * last replaced match, copying the untouched text between replacements and then the tail. When the
 * pattern is invalid or nothing matches, they hand back the text they were given.
 */
#include "KorvaneRegex.h"

namespace KorvaneRegex {

QRegularExpression compile(const QString& pattern, bool caseInsensitive)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression expression(pattern, options);
    // optimize() compiles the pattern now, so the first match does not have to pay for it.
    expression.optimize();
    return expression;
}

namespace {

void appendExpanded(QString& out, const QString& replacement, const QRegularExpressionMatch& match)
{
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        // Only "$" followed by 1 to 9 is a group reference. "$0" and a "$" at the end stay as
        // written, and "$12" means group 1 followed by the character 2. The length test must come
        // before the look at the next character.
        if (c == u'$' && i + 1 < replacement.size() && replacement[i + 1] >= u'1' && replacement[i + 1] <= u'9') {
            out += match.capturedView(replacement[i + 1].unicode() - u'0');
            ++i;
        } else {
            out += c;
        }
    }
}

} // namespace

QString replaceAll(const QRegularExpression& pattern, const QString& text, const QString& replacement)
{
    if (!pattern.isValid())
        return text;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    if (!matches.hasNext())
        return text;
    QString out;
    out.reserve(text.size() + 32);
    qsizetype done = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Copies what lies between the previous match and this one. An empty match has equal start
        // and end, so it inserts the replacement without dropping any text.
        out += QStringView(text).sliced(done, match.capturedStart(0) - done);
        appendExpanded(out, replacement, match);
        done = match.capturedEnd(0);
    }
    out += QStringView(text).sliced(done);
    return out;
}

QString replaceMatches(const QRegularExpression& pattern, const QString& text, const Transform& transform)
{
    if (!pattern.isValid())
        return text;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    if (!matches.hasNext())
        return text;
    const int groupCount = pattern.captureCount();
    QString out;
    qsizetype done = 0;
    bool changed = false;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        Groups groups;
        if (groupCount == 0) {
            groups.append(match.captured(0));
        } else {
            groups.reserve(groupCount);
            for (int group = 1; group <= groupCount; ++group) {
                // A start below zero means the group took no part in the match. A group that
                // matched an empty text has a real position and is passed as an empty string
                // instead.
                if (match.capturedStart(group) < 0)
                    groups.append(std::nullopt);
                else
                    groups.append(match.captured(group));
            }
        }
        const std::optional<QString> replacement = transform(groups);
        // Leaving done where it is keeps this match in the text, since the next copy starts before
        // it. For "a1b2" with digits as matches, nothing for 1 and "X" for 2 copy "a1b" and then
        // "X".
        if (!replacement)
            continue;
        out += QStringView(text).sliced(done, match.capturedStart(0) - done);
        out += *replacement;
        done = match.capturedEnd(0);
        changed = true;
    }
    if (!changed)
        return text;
    out += QStringView(text).sliced(done);
    return out;
}

} // namespace KorvaneRegex
