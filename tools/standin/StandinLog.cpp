#include "StandinLog.h"

#include "StandinText.h"

#include <cstdio>
#include <mutex>

namespace standin {

namespace {

std::mutex& outputMutex()
{
    static std::mutex mutex;
    return mutex;
}

void appendEscape(std::string& out, const char* format, unsigned value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// A field value without blanks is written bare; anything else goes between double quotes. The
// reader has no escapes inside quotes, so a double quote in the value becomes an apostrophe.
std::string fieldValue(std::string_view value)
{
    std::string safe = printable(value);
    bool needsQuotes = false;
    for (char& c : safe) {
        if (c == ' ' || c == '=')
            needsQuotes = true;
        if (c == '"') {
            c = '\'';
            needsQuotes = true;
        }
    }
    return needsQuotes ? "\"" + safe + "\"" : safe;
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            appendEscape(out, "\\x%02x", byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        std::size_t length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size() || !isValidUtf8(text.substr(i, length))) {
            appendEscape(out, "\\x%02x", byte);
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, length);
        // U+0085 (next line) and the other C1 controls, U+2028 and U+2029 end a line for the reader.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
        const bool separator = sequence == "\u2028" || sequence == "\u2029";
        if (c1) {
            appendEscape(out, "\\u%04x", static_cast<unsigned char>(sequence[1]));
        } else if (separator) {
            out += sequence == "\u2028" ? "\\u2028" : "\\u2029";
        } else {
            out += sequence;
        }
        i += length;
    }
    return out;
}

std::string formatLine(LogLevel level, std::string_view message, std::initializer_list<LogField> fields)
{
    std::string line = printable(message);
    line += level == LogLevel::info ? " level=info" : level == LogLevel::warn ? " level=warn" : " level=error";
    for (const LogField& field : fields) {
        // An empty value would read as "present and empty" (an empty session id, say); leave it out.
        if (field.value.empty())
            continue;
        line.push_back(' ');
        line += field.key;
        line.push_back('=');
        line += fieldValue(field.value);
    }
    line.push_back('\n');
    return line;
}

void writeLines(LogLevel level, std::string_view lines)
{
    std::FILE* stream = level == LogLevel::info ? stdout : stderr;
    const std::lock_guard lock(outputMutex());
    std::fwrite(lines.data(), 1, lines.size(), stream);
    std::fflush(stream);
}

void logLine(LogLevel level, std::string_view message, std::initializer_list<LogField> fields)
{
    writeLines(level, formatLine(level, message, fields));
}

} // namespace standin
