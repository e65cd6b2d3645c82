#pragma once
// Carrying out a confirmed trust or forget against the device-private host-key store. Every
// outcome the user should read ends up in the notice.
#include <filesystem>

#include "app/confirm/confirmation.h"
#include "core/result.h"

namespace remote {

inline constexpr std::string_view kForgotPinNotice =
    "Forgot the local SSH host-key pin. Reconnect to review the next key before trusting it.";
inline constexpr std::string_view kNoPinNotice = "No local SSH host-key pin was found for this target.";

// `store` is where the store lives, or why it cannot be used (known_hosts_path()). True when
// the key is pinned: the session starts again so a fresh connection checks it.
bool pin_host_key(ConfirmationState& state, const confirmed::TrustKey& trust,
                  const Result<std::filesystem::path>& store);

// True when a pin was removed: the session ends and the list shows.
bool unpin_host_key(ConfirmationState& state, const confirmed::ForgetKey& forget,
                    const Result<std::filesystem::path>& store);

}  // namespace remote
