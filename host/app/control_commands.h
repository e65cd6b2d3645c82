#pragma once
// The control socket's commands, one JSON object per line in, one JSON line out. Pure over the
// application and the document store, so tests drive it with a fake application. The command
// set and reply shapes are documented in docs/control.md.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "host/actions/action_host.h"
#include "host/actions/action_registry.h"
#include "host/app/application.h"
#include "host/ice/ice_link.h"
#include "host/share/share_control.h"
#include "host/sync/folder_sync.h"

namespace host {

// What the host itself reports under "host".
struct HostFacts {
    std::uint64_t frames = 0;          // frames drawn so far
    std::size_t open_routes = 0;       // device routes the host carries
    const FolderSync* sync = nullptr;  // null when synchronisation is off
    // This machine's device identity: its endpoint id, or why it has none.
    std::string endpoint_id;
    std::string identity_problem;
    ShareControl* share = nullptr;  // null unless this machine is shared
    // Routes through the rendezvous: the pair the newest one uses and how many messages were
    // refused. Null without a rendezvous.
    struct Rendezvous {
        std::optional<IcePair> pair;
        std::uint64_t refused = 0;
    };
    std::optional<Rendezvous> rendezvous{};
};

struct ControlTarget {
    Application& app;
    const ActionRegistry& registry;
    DocumentStore& store;
    EditRecord& record;  // the host's own record of edits it dispatched for control clients
    HostFacts facts{};
    double scale = 1.0;  // the window's device pixels per logical pixel, for synthetic input
};

// The command asked for frames; the reply (frames_done_reply) waits until they are drawn.
struct FramesRequested {
    std::uint64_t count = 0;
};

// What a screenshot shows: the window's frame, or the application's displayed image at its
// own size.
enum class ScreenshotSource { Window, Image };

// The command asked for a PNG; the host renders the frame (or takes the application's image)
// and replies with screenshot_reply or an error.
struct ScreenshotRequested {
    std::string path;
    ScreenshotSource source = ScreenshotSource::Window;
};

using ControlResponse = std::variant<std::string, FramesRequested, ScreenshotRequested>;

// Most frames one "frame" command may ask for.
inline constexpr std::uint64_t kMaxFramesPerCommand = 10'000;

// Never fails: malformed lines and failed commands get an error reply.
ControlResponse handle_control_command(ControlTarget& target, std::string_view line);

std::string frames_done_reply(std::uint64_t count);
// Width and height in device pixels.
std::string screenshot_reply(const std::string& path, int width, int height);

}  // namespace host
