#pragma once
// Turns a key press into the bytes a terminal sends for it.
#include <optional>
#include <string>

#include "host/input/key_event.h"

namespace remote {

// The bytes for `event`, or nothing when the key sends nothing (releases, keys without text).
// Arrows, Home and End use the normal-mode CSI forms; no modifier is encoded into a sequence.
std::optional<std::string> encode_key(const host::KeyEvent& event);

}  // namespace remote
