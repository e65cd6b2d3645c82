#pragma once
// The user's state directory per the XDG Base Directory rules: $XDG_STATE_HOME, else
// $HOME/.local/state. Relative values are ignored, as the rules require.
#include <filesystem>
#include <optional>

namespace host {

std::optional<std::filesystem::path> user_state_dir();

}  // namespace host
