/*
 * Cleans, checks and encodes the byte strings that the service takes in or gives out. The
 * functions share no state, so they can be called in any order. Those that parse return an empty
 * optional for bad input instead of throwing, while randomHex() throws when the kernel refuses.
 * Letters, digits and blanks are told by comparing bytes directly, so the locale has no influence.
 */
#include "StandinText.h"

#include <sys/random.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>

namespace standin {

// Changes the bytes A to Z only; the bytes of multi-byte UTF-8 characters lie above 0x7F and pass
// through untouched.
std::string toLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    // Stops at begin, so a text of nothing but blanks leaves begin equal to end and gives an empty
    // string.
    while (end > begin && blank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both hex digits must lie inside the text: for "%4" i + 2 equals the size of 2 and the
        // text is refused, while "%41" passes and becomes "A".
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

bool isValidName(std::string_view name)
{
    if (name.empty() || name.size() > 63)
        return false;
    const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lowerOrDigit(name.front()))
        return false;
    for (char c : name) {
        if (!lowerOrDigit(c) && c != '_' && c != '-')
            return false;
    }
    return true;
}

std::optional<std::int64_t> parseDecimal(std::string_view text, std::int64_t lowest, std::int64_t highest)
{
    // Eighteen digits make at most 10^18 - 1, which fits in 64 signed bits, so the loop below
    // cannot overflow. Leading zeros count towards the limit.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < lowest || value > highest)
        return std::nullopt;
    return value;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            point = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            point = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            point = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: for C3 A9 the value goes from 3 to 3 * 64 + 41
            // = 233, which is U+00E9.
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((length == 2 && point < 0x80) || (length == 3 && point < 0x800) || (length == 4 && point < 0x10000)
            || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

std::string randomHex(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    std::size_t filled = 0;
    // getrandom() may deliver fewer bytes than asked for or be interrupted by a signal, so the
    // loop goes on until the buffer is full.
    while (filled < bytes) {
        const ssize_t got = getrandom(raw.data() + filled, bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("the kernel gave no random bytes");
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

bool constantTimeEquals(std::string_view expected, std::string_view candidate)
{
    // The loop always walks the whole expected secret; only its length (never its content) can
    // be learnt from the timing.
    unsigned char difference = expected.size() == candidate.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A shorter candidate is compared as if padded with zero bytes; the 1 set above for
        // unequal lengths keeps such a pair from counting as equal.
        const char other = i < candidate.size() ? candidate[i] : '\0';
        difference |= static_cast<unsigned char>(expected[i] ^ other);
    }
    return difference == 0;
}

std::string utcTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

std::uint32_t stableHash(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        // The cast stops bytes from 0x80 up from being sign-extended where char is signed, which
        // would make the result differ between platforms. The multiplication wraps modulo 2^32, as
        // the hash needs.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace standin
