#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The service's output: one line per event, a readable message followed by key=value fields
// ("level=warn", "profile=work", "correlation_id=…"), the way the application's activity log
// expects service lines. Secrets (the control token, tunnel passwords) are never passed here.
namespace standin {

enum class LogLevel { info, warn, error };

struct LogField {
    std::string_view key;
    std::string value;
};

// Writes one whole line and flushes it: info lines go to standard output, warnings and errors to
// standard error. Lines written from different threads never interleave. Fields with an empty
// value are left out.
void logLine(LogLevel level, std::string_view message, std::initializer_list<LogField> fields = {});

// One line as logLine() would write it, line break included, without writing it.
std::string formatLine(LogLevel level, std::string_view message, std::initializer_list<LogField> fields = {});

// Writes whole lines (formatLine()'s) at once, and flushes them; blocks while the reader of the
// output takes nothing, as a service writing to a full pipe does.
void writeLines(LogLevel level, std::string_view lines);

// Text from outside (names, paths, header values) made safe for one log line: control characters,
// the Unicode line and paragraph separators and bytes that are not UTF-8 become \x or \u escapes,
// so a name can neither break a line in two nor make the reader drop the output.
std::string printable(std::string_view text);

} // namespace standin
