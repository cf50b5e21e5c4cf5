#include "KorvaneText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace KorvaneText {

QString trimmed(const QString& text)
{
    return text.trimmed();
}

std::optional<qint64> parseInteger(QStringView text)
{
    qsizetype index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == u'+' || text[index] == u'-')) {
        negative = text[index] == u'-';
        ++index;
    }
    if (index == text.size())
        return std::nullopt;

    // Accumulate as a negative number so that the 64-bit minimum fits as well.
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text[index].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == minimum)
        return std::nullopt;
    return -value;
}

qsizetype characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QStringList splitLines(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(text.mid(start));
    return pieces;
}

QString firstLine(const QString& text)
{
    const QString whole = trimmed(text);
    const qsizetype feed = whole.indexOf(u'\n');
    return feed < 0 ? whole : whole.left(feed);
}

std::optional<QUrl> httpsURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

namespace {

// "<U+202E>", "<U+E0041>": at least four upper-case hex digits.
QString writtenOutCodePoint(char32_t c)
{
    return u"<U+"_s + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0') + u'>';
}

// `text` with every code point `isWrittenOut` picks written out. A surrogate without its other
// half is taken as a code point of its own.
QString writtenOut(const QString& text, bool (*isWrittenOut)(char32_t))
{
    QString shown;
    bool changed = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        if (isWrittenOut(c)) {
            if (!changed) {
                shown = text.left(i);
                shown.reserve(text.size() + 16);
                changed = true;
            }
            shown += writtenOutCodePoint(c);
        } else if (changed) {
            shown += QStringView(text).mid(i, length);
        }
        i += length;
    }
    return changed ? shown : text;
}

} // namespace

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isWrittenOutInName(char32_t c)
{
    // The whole tag block, its unassigned code points too: a font draws none of them.
    if (c >= 0xE0000 && c <= 0xE007F)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString withVisibleBidiControls(const QString& text)
{
    return writtenOut(text, isBidiControl);
}

QString shownName(const QString& name)
{
    return writtenOut(name, isWrittenOutInName);
}

} // namespace KorvaneText

QStringList splitList(const QString& text)
{
    QStringList pieces;
    QString current;
    const auto flush = [&] {
        const QString piece = KorvaneText::trimmed(current);
        if (!piece.isEmpty())
            pieces.append(piece);
        current.clear();
    };
    for (const QChar c : text) {
        if (c == u',' || c == u'\n' || c == u' ' || c == u'\t')
            flush();
        else
            current.append(c);
    }
    flush();
    return pieces;
}
