#pragma once
// How the program presents itself to the host: its identifier, review scenes, factories and
// decoder registration.
#include <array>
#include <memory>
#include <string_view>

#include "app/remote_app.h"
#include "host/app/descriptor.h"

namespace remote {

inline constexpr std::string_view kAppId = "io.orvi.remote";
inline constexpr std::uint32_t kDefaultWidth = 1280;
inline constexpr std::uint32_t kDefaultHeight = 800;

inline constexpr std::array<std::string_view, 13> kReviewScenes = {
    "narrow",           "narrow-open",     "form",
    "form-orvi",        "session-ssh",     "session-vnc",
    "session-rdp",      "session-orvi",    "session-connecting",
    "session-failed",   "confirm-connect", "confirm-delete",
    "confirm-ssh-trust"};

// A normal application: empty list, no scene.
std::unique_ptr<RemoteApp> create_app();
// The application for a launch: the sample set when asked for, then the scene: its navigation
// request for either kind, the rest of the scenes for the sample application only.
std::unique_ptr<RemoteApp> create_app_for_launch(const host::LaunchContext& context);
// "narrow" asks for the navigation closed, "narrow-open" open; other names change nothing.
void apply_navigation_scene(RemoteApp& app, std::string_view scene);

const host::AppDescriptor& descriptor();

}  // namespace remote
