#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small text helpers of the stand-in service. They work on UTF-8 byte strings, as the wire does.
namespace standin {

std::string toLower(std::string_view text);

// Removes ASCII white space at both ends.
std::string trimmed(std::string_view text);

// Decodes %XX escapes. "+" stays "+": names and query values arrive percent-encoded as URI
// components, not as form data. Nothing when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view text);

// The shared name rule of profiles, tunnels and publications: 1 to 63 characters of a-z, 0-9,
// "_" and "-", starting with a lower-case letter or a digit.
bool isValidName(std::string_view name);

// A plain decimal number (digits only, no sign) within [lowest, highest].
std::optional<std::int64_t> parseDecimal(std::string_view text, std::int64_t lowest, std::int64_t highest);

bool isValidUtf8(std::string_view text);

// Random bytes from the kernel, written as lower-case hexadecimal.
std::string randomHex(std::size_t bytes);

// Compares two secrets without stopping at the first difference, so the time taken does not tell
// how much of a guess was right.
bool constantTimeEquals(std::string_view expected, std::string_view candidate);

// The current time as RFC 3339 in UTC with seconds ("2024-05-01T12:00:00Z").
std::string utcTimestamp();

// A stable 32-bit hash (FNV-1a), used to derive plausible, repeatable diagnostic figures.
std::uint32_t stableHash(std::string_view text);

} // namespace standin
