#pragma once
// The control socket's view of the window: the accessibility tree as JSON, and synthetic
// input events read from requests ("key", "pointer", "wheel"). Qt-free, like the commands.
#include <rapidjson/document.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/ui/access/access_node.h"
#include "host/ui/input/events.h"
#include "platform/base/result.h"

namespace host {

// {"id","role","label","description","value","states":{"selected","focused"},
//  "actions":[...],"bounds":{"x","y","width","height"}|null,"children":[...]}
std::string access_tree_json(const AccessNode& tree);

// The events one request stands for, in order: a key without "pressed" is a press and a
// release, a pointer "click" a move, a press and a release. `command` is "key", "pointer" or
// "wheel"; a request the command cannot read is the client's error.
base::Result<std::vector<InputEvent>> input_events_from_request(std::string_view command,
                                                                const rapidjson::Value& request);

}  // namespace host
