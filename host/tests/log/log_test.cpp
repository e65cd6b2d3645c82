/*
 * Checks the process-wide log level: messages below it are dropped, others reach stderr as one
 * line prefixed with their level name. The saved level is restored, so other tests see it
 * unchanged.
 */
#include <gtest/gtest.h>

#include "host/log/log.h"

namespace {

TEST(HostLog, WritesWholeLinesAtOrAboveTheLevel) {
    const host::LogLevel saved = host::log_level();
    testing::internal::CaptureStderr();
    host::set_log_level(host::LogLevel::Warning);
    host::log_warning("action dispatch failed: disk full");
    host::log(host::LogLevel::Error, "broken");
    host::log(host::LogLevel::Info, "dropped");
    host::set_log_level(host::LogLevel::Debug);
    host::log(host::LogLevel::Debug, "kept");
    const std::string out = testing::internal::GetCapturedStderr();
    host::set_log_level(saved);
    EXPECT_EQ(out, "WARN action dispatch failed: disk full\nERROR broken\nDEBUG kept\n");
}

}  // namespace
