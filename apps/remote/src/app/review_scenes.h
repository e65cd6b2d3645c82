#pragma once
// The sample application's review scenes: each puts a freshly created application into one
// fixed screen, through the normal update wherever a message exists for it.
#include <string_view>

#include "app/remote_app.h"

namespace remote {

inline constexpr std::string_view kReviewFailure = "Connection refused";
inline constexpr std::string_view kReviewKeyAlgorithm = "ssh-ed25519";
inline constexpr std::string_view kReviewKeyFingerprint = "SHA256:DemoFingerprintForVisualReviewOnly";

// Applies every scene but "narrow" and "narrow-open", which the launch handles for both kinds
// of application. A scene whose kind of profile is not listed, and an unknown name, do nothing.
void apply_sample_scene(RemoteApp& app, std::string_view scene);

}  // namespace remote
