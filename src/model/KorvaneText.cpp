#include "KorvaneText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <iterator>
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

// Unicode's Default_Ignorable_Code_Point, as sorted, disjoint ranges, from DerivedCoreProperties.txt
// (Unicode 14.0). The property is Other_Default_Ignorable_Code_Point (U+034F, the Hangul fillers,
// the Khmer inherent vowels, and unassigned code points kept for more such characters) together
// with the format characters ("Cf") and the variation selectors, less white space and the format
// characters that are drawn: the prepended concatenation marks (U+0600-U+0605, U+06DD, U+070F,
// ...), the interlinear annotation characters U+FFF9-U+FFFB and the Egyptian hieroglyph format
// controls from U+13430.
struct CodePointRange {
    char32_t first;
    char32_t last;
};
constexpr std::array<CodePointRange, 17> defaultIgnorableRanges{{
    {0x00AD, 0x00AD},   // soft hyphen
    {0x034F, 0x034F},   // combining grapheme joiner
    {0x061C, 0x061C},   // Arabic letter mark
    {0x115F, 0x1160},   // Hangul choseong and jungseong fillers
    {0x17B4, 0x17B5},   // Khmer inherent vowels
    {0x180B, 0x180F},   // Mongolian free variation selectors and vowel separator
    {0x200B, 0x200F},   // zero-width space, non-joiner, joiner, direction marks
    {0x202A, 0x202E},   // direction embeddings and overrides
    {0x2060, 0x206F},   // word joiner, invisible operators, U+2065 (unassigned), isolates, deprecated controls
    {0x3164, 0x3164},   // Hangul filler
    {0xFE00, 0xFE0F},   // variation selectors 1-16
    {0xFEFF, 0xFEFF},   // zero-width no-break space (byte order mark)
    {0xFFA0, 0xFFA0},   // halfwidth Hangul filler
    {0xFFF0, 0xFFF8},   // unassigned
    {0x1BCA0, 0x1BCA3}, // shorthand format controls
    {0x1D173, 0x1D17A}, // musical symbol beams, ties, slurs and phrases
    {0xE0000, 0xE0FFF}, // tags, variation selectors 17-256, unassigned
}};

bool isIdeograph(char32_t c)
{
    return QChar::script(c) == QChar::Script_Han && QChar::category(c) == QChar::Letter_Other;
}

// A character with an emoji presentation or a standardized variant: a symbol outside ASCII (the
// emoji among them), or one of the few emoji that are not symbols. The keycap bases 0-9, "#" and
// "*" take a selector only before the keycap U+20E3 (see isWrittenOut()).
bool isSymbolWithVariants(char32_t c)
{
    if (c == 0x203C || c == 0x2049 || c == 0x2139 || c == 0x3030 || c == 0x303D)
        return true;
    if (c < 0x80)
        return false;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Symbol_Other || category == QChar::Symbol_Math;
}

bool isKeycapBase(char32_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'#' || c == u'*';
}

// A character that hides or breaks text wherever it stands.
bool isHiddenCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return isDefaultIgnorable(c);
    }
}

// Whether the code point `c`, after the code point `previous` (0 at the start) and before the
// code unit `next` (0 at the end), is written out.
bool isWrittenOut(char32_t c, char32_t previous, char16_t next)
{
    if (!isHiddenCharacter(c) || variationSelectorAppliesTo(c, previous))
        return false;
    // "1" U+FE0F U+20E3 is the keycap emoji; without the keycap, a selector after a digit
    // changes nothing that shows.
    return !(isKeycapBase(previous) && (c == 0xFE0E || c == 0xFE0F) && next == 0x20E3);
}

// "<U+202E>", "<U+E0041>": at least four upper-case hex digits.
void appendWrittenOut(QString& shown, char32_t c)
{
    shown += u"<U+"_s + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0') + u'>';
}

} // namespace

bool isDefaultIgnorable(char32_t c)
{
    if (c < 0x00AD)
        return false;
    const auto after = std::ranges::upper_bound(defaultIgnorableRanges, c, {}, &CodePointRange::first);
    return after != defaultIgnorableRanges.begin() && c <= std::prev(after)->last;
}

bool variationSelectorAppliesTo(char32_t selector, char32_t base)
{
    // Emoji and text presentation, standardized variants of symbols, and the compatibility
    // variants of ideographs.
    if (selector >= 0xFE00 && selector <= 0xFE0F)
        return isSymbolWithVariants(base) || isIdeograph(base);
    // Ideographic variation sequences: registered for ideographs only.
    if (selector >= 0xE0100 && selector <= 0xE01EF)
        return isIdeograph(base);
    // Mongolian letters take their own free variation selectors.
    if ((selector >= 0x180B && selector <= 0x180D) || selector == 0x180F)
        return QChar::script(base) == QChar::Script_Mongolian && QChar::isLetter(base);
    return false;
}

QString writtenOutText(const QString& text)
{
    // A surrogate without its other half is taken as a code point of its own.
    QString shown;
    bool changed = false;
    char32_t previous = 0;
    const qsizetype size = text.size();
    const QChar* units = text.constData();
    for (qsizetype i = 0; i < size;) {
        char32_t c = units[i].unicode();
        // Printable ASCII, most of every text, is never written out.
        if (c >= 0x20 && c < 0x7F) {
            if (changed)
                shown += QChar(c);
            previous = c;
            ++i;
            continue;
        }
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < size && units[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(units[i], units[i + 1]);
            length = 2;
        }
        const char16_t next = i + length < size ? units[i + length].unicode() : 0;
        if (isWrittenOut(c, previous, next)) {
            if (!changed) {
                shown = text.left(i);
                shown.reserve(size + 16);
                changed = true;
            }
            appendWrittenOut(shown, c);
        } else if (changed) {
            shown += QStringView(text).mid(i, length);
        }
        previous = c;
        i += length;
    }
    return changed ? shown : text;
}

QString shownName(const QString& name)
{
    return writtenOutText(name);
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
