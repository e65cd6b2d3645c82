/*
 * Turns the host's argument list into LaunchOptions in a single left-to-right pass. Flags set
 * booleans; options that take a value consume the following argument through the value lambda.
 * Numeric values are checked with parse_number or parse_size before they are stored. The first
 * unknown option, missing value or bad number ends parsing with an error, and a repeated option
 * lets its last occurrence win.
 */
#include "host/launch/launch_options.h"

#include <charconv>

namespace host {
namespace {

// Accepts only a whole string of decimal digits that fits in 64 bits. The inputs "", "+5", " 5",
// "5x" and any overflowing number all give nullopt.
std::optional<std::uint64_t> parse_number(const std::string& text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "WxH", each side 1..16384.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_size(const std::string& text) {
    // Splits at the first 'x'. So "10x10x10" fails because "10x10" is not a number, and "x10"
    // fails on its empty width.
    auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    auto w = parse_number(text.substr(0, x));
    auto h = parse_number(text.substr(x + 1));
    constexpr std::uint64_t kMaxSide = 16384;
    if (!w || !h || *w == 0 || *h == 0 || *w > kMaxSide || *h > kMaxSide) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

}  // namespace

base::Result<LaunchOptions> parse_launch_options(const std::vector<std::string>& args) {
    LaunchOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances i past the value it returns, so the loop skips that value. Any next argument is
        // taken, even one beginning with "--": "--scene --headless" names a scene "--headless".
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--force-relay") {
            options.force_relay = true;
        } else if (arg == "--demo-device") {
            options.demo_device = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--scene" || arg == "--document" || arg == "--size" || arg == "--frames" ||
                   arg == "--screenshot" || arg == "--control" || arg == "--sync-folder" || arg == "--share" ||
                   arg == "--rendezvous" || arg == "--turn" || arg == "--turn-secret-file") {
            auto v = value();
            if (!v) return base::fail("option " + arg + " needs a value");
            if (arg == "--scene") {
                options.scene = *v;
            } else if (arg == "--document") {
                options.document_path = *v;
            } else if (arg == "--screenshot") {
                options.screenshot_path = *v;
            } else if (arg == "--control") {
                options.control_path = *v;
            } else if (arg == "--sync-folder") {
                options.sync_folder = *v;
            } else if (arg == "--rendezvous") {
                options.rendezvous = *v;
            } else if (arg == "--turn") {
                options.turn = *v;
            } else if (arg == "--turn-secret-file") {
                options.turn_secret_file = *v;
            } else if (arg == "--share") {
                const auto port = parse_number(*v);
                // Port 0 passes, since the header gives it a meaning. 65536 and above are refused
                // before the narrowing cast.
                if (!port || *port > 65535) return base::fail("option --share needs a port, 0 to 65535");
                options.share_port = static_cast<std::uint16_t>(*port);
            } else if (arg == "--size") {
                options.size = parse_size(*v);
                if (!options.size) return base::fail("option --size needs WIDTHxHEIGHT, each 1 to 16384");
            } else {
                // Reached only for --frames, the one listed option left; 0 is accepted.
                options.frames = parse_number(*v);
                if (!options.frames) return base::fail("option --frames needs a whole number");
            }
        } else {
            return base::fail("unknown option " + arg);
        }
    }
    return options;
}

std::string launch_usage(const std::string& program) {
    return "usage: " + program +
           " [--scene NAME] [--document PATH] [--size WxH] [--headless] [--frames N]\n"
           "       [--screenshot PATH] [--control PATH] [--sync-folder PATH] [--demo-device]\n"
           "       [--share PORT] [--rendezvous IP:PORT] [--turn IP:PORT] [--turn-secret-file PATH]\n"
           "       [--force-relay] [--help] [--version]\n";
}

}  // namespace host
