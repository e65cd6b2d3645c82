#pragma once
// The host's log: one line per message on standard error, filtered by a process-wide level.
#include <string>
#include <string_view>

namespace host {

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

std::string_view log_level_name(LogLevel level);  // "ERROR", "WARN", "INFO", "DEBUG"

// Messages less severe than the level are dropped. Info by default.
void set_log_level(LogLevel level);
LogLevel log_level();

// "WARN action dispatch failed: ..." without the line break.
std::string format_log_line(LogLevel level, std::string_view message);

// Writes the whole line at once, so lines from several threads never interleave.
void log(LogLevel level, std::string_view message);

inline void log_warning(std::string_view message) {
    log(LogLevel::Warning, message);
}

}  // namespace host
