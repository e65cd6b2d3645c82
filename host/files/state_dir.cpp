/*
 * Finds the user's state directory from the environment, preferring XDG_STATE_HOME and otherwise
 * appending .local/state to HOME.
 */
#include "host/files/state_dir.h"

#include <cstdlib>

namespace host {
namespace {

std::optional<std::filesystem::path> absolute_from_env(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all count as absent.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> user_state_dir() {
    if (auto state = absolute_from_env("XDG_STATE_HOME")) return state;
    if (auto home = absolute_from_env("HOME")) return *home / ".local" / "state";
    return std::nullopt;
}

}  // namespace host
