#pragma once
// The control socket's commands, one JSON object per line in, one JSON line out. Pure over the
// application and the document store, so tests drive it with a fake application. The command
// set and reply shapes are documented in docs/control.md.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "host/actions/action_host.h"
#include "host/actions/action_registry.h"
#include "host/app/application.h"

namespace host {

struct ControlTarget {
    Application& app;
    const ActionRegistry& registry;
    DocumentStore& store;
    EditRecord& record;  // the host's own record of edits it dispatched for control clients
};

// The command asked for frames; the reply (frames_done_reply) waits until they are drawn.
struct FramesRequested {
    std::uint64_t count = 0;
};

using ControlResponse = std::variant<std::string, FramesRequested>;

// Most frames one "frame" command may ask for.
inline constexpr std::uint64_t kMaxFramesPerCommand = 10'000;

// Never fails: malformed lines and failed commands get an error reply.
ControlResponse handle_control_command(ControlTarget& target, std::string_view line);

std::string frames_done_reply(std::uint64_t count);

}  // namespace host
