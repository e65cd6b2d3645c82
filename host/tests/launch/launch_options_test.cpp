/*
 * parse_launch_options takes the command-line words without the program name and returns either
 * the options or an error text. One test passes every flag once; the other passes one malformed
 * list per case.
 */
#include <gtest/gtest.h>

#include "host/launch/launch_options.h"

namespace host {
namespace {

TEST(LaunchOptions, ReadsEveryOption) {
    // Flags such as --scene, --size or --share take the next word as their value, while
    // --headless, --demo-device, --force-relay and --version stand alone and set a flag.
    auto parsed = parse_launch_options({"--scene",
                                        "form",
                                        "--document",
                                        "/tmp/d.sqlite3",
                                        "--size",
                                        "700x800",
                                        "--headless",
                                        "--frames",
                                        "3",
                                        "--screenshot",
                                        "/tmp/s.png",
                                        "--control",
                                        "/tmp/c.sock",
                                        "--sync-folder",
                                        "/srv/shared",
                                        "--demo-device",
                                        "--share",
                                        "5999",
                                        "--rendezvous",
                                        "10.0.0.1:1883",
                                        "--turn",
                                        "10.0.0.1:3478",
                                        "--turn-secret-file",
                                        "/run/turn-secret",
                                        "--force-relay",
                                        "--version"});
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->scene, "form");
    EXPECT_EQ(parsed->document_path, "/tmp/d.sqlite3");
    // --size takes width x height, so 700x800 becomes the pair 700, 800.
    EXPECT_EQ(parsed->size, (std::pair<std::uint32_t, std::uint32_t>{700, 800}));
    EXPECT_TRUE(parsed->headless);
    EXPECT_EQ(parsed->frames, 3u);
    EXPECT_EQ(parsed->screenshot_path, "/tmp/s.png");
    EXPECT_EQ(parsed->control_path, "/tmp/c.sock");
    EXPECT_EQ(parsed->sync_folder, "/srv/shared");
    EXPECT_TRUE(parsed->demo_device);
    EXPECT_EQ(parsed->share_port, 5999u);
    EXPECT_EQ(parsed->rendezvous, "10.0.0.1:1883");
    EXPECT_EQ(parsed->turn, "10.0.0.1:3478");
    EXPECT_EQ(parsed->turn_secret_file, "/run/turn-secret");
    EXPECT_TRUE(parsed->force_relay);
    EXPECT_TRUE(parsed->version);
}

TEST(LaunchOptions, RefusesMalformedInput) {
    // The refusals are a flag with no value, a size without both numbers, a zero or too large a
    // width, a negative or non-numeric frame count, an unknown flag, a bare positional word, and a
    // share port above 65535 or not a number.
    const std::vector<std::vector<std::string>> cases = {
        {"--scene"},
        {"--size", "700"},
        {"--size", "0x800"},
        {"--size", "x"},
        {"--size", "99999x10"},
        {"--frames", "-1"},
        {"--frames", "3a"},
        {"--bogus"},
        {"positional"},
        {"--sync-folder"},
        {"--share"},
        {"--share", "65536"},
        {"--share", "port"},
        {"--rendezvous"},
        {"--turn"},
        {"--turn-secret-file"},
    };
    // args[0], the flag under test, is printed with any failure.
    for (const auto& args : cases) EXPECT_FALSE(parse_launch_options(args).ok()) << args[0];
}

}  // namespace
}  // namespace host
