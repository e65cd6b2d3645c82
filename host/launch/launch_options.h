#pragma once
// The host's own command line. The application never sees argv.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace host {

struct LaunchOptions {
    std::optional<std::string> scene;
    std::optional<std::string> document_path;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // logical width, height
    bool headless = false;
    std::optional<std::uint64_t> frames;  // exit after this many frames
    std::optional<std::string> screenshot_path;
    std::optional<std::string> control_path;
    // Kept with the document for later launches; empty turns synchronisation off.
    std::optional<std::string> sync_folder;
    bool demo_device = false;
    // Makes this machine reachable by the user's other devices on this TCP port (0: any free
    // one); each viewer still needs the user's consent.
    std::optional<std::uint16_t> share_port;
    // Reaching devices through NAT: the rendezvous (an MQTT broker) that carries signed ICE
    // offers and answers, and the TURN relay with a file holding the secret it shares.
    // All are numeric "ip:port"; force_relay allows only relayed pairs.
    std::optional<std::string> rendezvous;
    std::optional<std::string> turn;
    std::optional<std::string> turn_secret_file;
    bool force_relay = false;
    bool help = false;
    bool version = false;
};

base::Result<LaunchOptions> parse_launch_options(const std::vector<std::string>& args);

std::string launch_usage(const std::string& program);

}  // namespace host
