// The checks every typed listener, target, port, URL, name and list goes through. The input is
// one typed text; every check runs on it and must answer, never crash or throw.

#include "KorvaneFuzz.h"
#include "KorvaneLoopback.h"
#include "KorvaneProfileDraft.h"
#include "KorvaneText.h"

#include <charconv>
#include <string>

namespace {

// The field name passed to the loopback checks. Refused ports must begin their message with it,
// followed by a space.
const QString label = QStringLiteral("Field");

// An independent reading of a decimal integer, to compare the text helper's parser against.
std::optional<qint64> referenceInteger(const QString& text)
{
    std::string ascii;
    for (const QChar c : text) {
        // Anything outside ASCII is refused before the cast to char, which keeps only the low
        // byte: U+0131 would otherwise become 0x31 and pass as the digit 1.
        if (c.unicode() > 0x7f)
            return std::nullopt;
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    std::string_view digits(ascii);
    // std::from_chars reads a minus sign but no plus sign, so one leading plus is removed: "+5"
    // reads as 5. In "+-5" the plus stays and the text is refused, as is a lone "+".
    if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-')
        digits.remove_prefix(1);
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up, so "12a" is refused although 12 was read. Values beyond
    // qint64, such as 9223372036854775808, report an error.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = KorvaneFuzz::text(data, size);

    // Both sides are optional, so they must also agree on which texts are refused, not just on the
    // values.
    KORVANE_FUZZ_CHECK(KorvaneText::parseInteger(text) == referenceInteger(text));

    const qsizetype characters = KorvaneText::characterCount(text);
    // size() counts UTF-16 units, and a character may take several of them, so the character count
    // can be smaller but never larger.
    KORVANE_FUZZ_CHECK(characters <= text.size());
    KORVANE_FUZZ_CHECK((characters == 0) == text.isEmpty());
    KORVANE_FUZZ_CHECK(!KorvaneText::firstLine(text).contains(u'\n'));

    for (const QString& piece : splitList(text)) {
        KORVANE_FUZZ_CHECK(!piece.isEmpty());
        KORVANE_FUZZ_CHECK(piece == KorvaneText::trimmed(piece));
        for (const QChar separator : {u',', u'\n', u' ', u'\t'})
            KORVANE_FUZZ_CHECK(!piece.contains(separator));
    }

    // Each text is tried under both rules, which differ in the lowest port allowed: 1 without
    // zero, 0 with it.
    for (const bool allowsZero : {false, true}) {
        const auto port = KorvaneLoopback::port(text, label, allowsZero);
        if (port) {
            KORVANE_FUZZ_CHECK(*port >= (allowsZero ? 0 : 1) && *port <= 65535);
            // An accepted port, written in plain decimal, must be read back as the same port under
            // the same rule.
            KORVANE_FUZZ_CHECK(KorvaneLoopback::port(QString::number(*port), label, allowsZero) == port);
        } else {
            KORVANE_FUZZ_CHECK(port.error().message.startsWith(label + u' '));
        }
    }

    if (const auto endpoint = KorvaneLoopback::endpoint(text, label))
        KORVANE_FUZZ_CHECK(endpoint->port >= 1 && endpoint->port <= 65535);

    // A normalised address is its own normal form.
    if (const auto address = KorvaneLoopback::normalizedAddress(text, label)) {
        KORVANE_FUZZ_CHECK(KorvaneLoopback::normalizedAddress(*address, label) == address);
        // The normal form must also be readable as an endpoint, so the two functions may not
        // disagree about what an address is.
        KORVANE_FUZZ_CHECK(KorvaneLoopback::endpoint(*address, label).has_value());
    }

    if (const auto url = KorvaneLoopback::validatedURL(text, label)) {
        KORVANE_FUZZ_CHECK(url->isValid());
        KORVANE_FUZZ_CHECK(KorvaneLoopback::allowedURLSchemes().contains(url->scheme().toLower()));
    }

    // The check works one way only: an accepted name must be lower case and 1 to 63 units long,
    // while a refused name is not examined.
    if (KorvaneProfileDraft::isValidProfileName(text)) {
        KORVANE_FUZZ_CHECK(!text.isEmpty() && text.size() <= 63);
        KORVANE_FUZZ_CHECK(text == text.toLower());
    }
    // An accepted host name is a single label, so it holds no dot.
    if (KorvaneProfileDraft::isValidHostname(text))
        KORVANE_FUZZ_CHECK(text.size() <= 63 && !text.contains(u'.'));
    return 0;
}
