#include "app/app_descriptor.h"

#include "actions/action_decoder.h"
#include "app/review_scenes.h"

namespace remote {

std::unique_ptr<RemoteApp> create_app() {
    return std::make_unique<RemoteApp>();
}

void apply_navigation_scene(RemoteApp& app, std::string_view scene) {
    if (scene == "narrow") app.request_navigation(NavRequest::Closed);
    if (scene == "narrow-open") app.request_navigation(NavRequest::Open);
}

std::unique_ptr<RemoteApp> create_app_for_launch(const host::LaunchContext& context) {
    const std::string_view scene = context.scene ? std::string_view(*context.scene) : std::string_view();
    const bool sample = sample_mode_requested();
    std::unique_ptr<RemoteApp> app =
        sample ? std::make_unique<RemoteApp>(sample_profiles(), sample_devices()) : create_app();
    apply_navigation_scene(*app, scene);
    if (sample) apply_sample_scene(*app, scene);
    return app;
}

const host::AppDescriptor& descriptor() {
    static const host::AppDescriptor d{
        kAppId,
        "Remote",
        std::vector<std::string_view>(kReviewScenes.begin(), kReviewScenes.end()),
        [] { return std::unique_ptr<host::Application>(create_app()); },
        [](const host::LaunchContext& context) {
            return std::unique_ptr<host::Application>(create_app_for_launch(context));
        },
        [](host::ActionRegistry& registry) { register_actions(registry); },
        [] {
            return std::pair<std::uint32_t, std::uint32_t>{kDefaultWidth, kDefaultHeight};
        },
    };
    return d;
}

}  // namespace remote
