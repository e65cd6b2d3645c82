/*
 * Keeps the log level in one atomic int shared by every thread and writes messages that pass it to
 * standard error. Relaxed ordering is enough because only the level value itself is read through
 * it.
 */
#include "host/log/log.h"

#include <atomic>
#include <cstdio>

namespace host {
namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};

}  // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warning: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
    }
    // Reached only for a value outside the four enumerators, for instance one cast from an
    // out-of-range int.
    return "LOG";
}

void set_log_level(LogLevel level) {
    g_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

LogLevel log_level() {
    return static_cast<LogLevel>(g_level.load(std::memory_order_relaxed));
}

std::string format_log_line(LogLevel level, std::string_view message) {
    std::string line(log_level_name(level));
    line += ' ';
    line += message;
    return line;
}

void log(LogLevel level, std::string_view message) {
    // Lower numbers are more severe: at Info (2), Debug (3) is dropped while Warning (1) passes.
    if (static_cast<int>(level) > g_level.load(std::memory_order_relaxed)) return;
    std::string line = format_log_line(level, message);
    line += '\n';
    // One fwrite with the line break already appended, rather than two writes.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace host
