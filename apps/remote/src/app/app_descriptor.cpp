/*
 * Presents the application to the host through a descriptor that is built once and holds its id,
 * name, review scenes, factories, action registration, default size, version and documented
 * environment variables. A launch builds either a plain application or the sample one, applies the
 * scene's navigation request to either, and then applies the other sample scenes to the sample
 * application only. The descriptor's factory lambdas return these applications upcast to
 * host::Application.
 */
#include "app/app_descriptor.h"

#include "actions/action_decoder.h"
#include "app/review_scenes.h"
#include "doc/availability.h"

namespace remote {

std::unique_ptr<RemoteApp> create_app() {
    return std::make_unique<RemoteApp>();
}

void apply_navigation_scene(RemoteApp& app, std::string_view scene) {
    // The two checks are independent, and at most one of them can match.
    if (scene == "narrow") app.request_navigation(NavRequest::Closed);
    if (scene == "narrow-open") app.request_navigation(NavRequest::Open);
}

std::unique_ptr<RemoteApp> create_app_for_launch(const host::LaunchContext& context) {
    // A launch without a scene uses an empty view, which matches no scene name.
    const std::string_view scene = context.scene ? std::string_view(*context.scene) : std::string_view();
    const bool sample = sample_mode_requested();
    std::unique_ptr<RemoteApp> app =
        sample ? std::make_unique<RemoteApp>(sample_profiles(), sample_devices()) : create_app();
    apply_navigation_scene(*app, scene);
    if (sample) apply_sample_scene(*app, scene);
    return app;
}

const host::AppDescriptor& descriptor() {
    // A function-local static, so it is built on the first call and every later call returns the
    // same object.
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
            // The default size is 1280 by 800, taken from kDefaultWidth and kDefaultHeight.
            return std::pair<std::uint32_t, std::uint32_t>{kDefaultWidth, kDefaultHeight};
        },
        REMOTE_VERSION,
        {
            {kSampleVariable, "1: the built-in sample connections; live SSH and VNC sessions are then refused"},
            {kLiveSessionsVariable,
             "present: live SSH and VNC sessions may open (scripts/run and the desktop entry "
             "set it)"},
            {"REMOTE_SSH_PASSWORD", "answers the SSH password dialog (for automation)"},
            {"REMOTE_SSH_KEY",
             "the one private key of public-key SSH logins (else the agent, then ~/.ssh/id_ed25519, "
             "id_ecdsa, id_rsa)"},
            {"REMOTE_SSH_KEY_PASSPHRASE", "answers the key passphrase dialog (for automation)"},
            {"REMOTE_SSH_KNOWN_HOSTS",
             "the file of this device's pinned SSH host keys (else "
             "XDG_STATE_HOME/orvi/remote/known-hosts.json)"},
            {"REMOTE_VNC_PASSWORD", "answers the VNC password dialog (for automation)"},
            {"SSH_AUTH_SOCK", "the SSH agent that public-key logins try when REMOTE_SSH_KEY is not set"},
            {"USER", "the SSH user of profiles that name none"},
            {"XDG_STATE_HOME", "where the pinned SSH host keys are kept (else HOME/.local/state)"},
            {"HOME", "~/.ssh holds the SSH keys tried by default and the config that Import SSH config reads"},
        },
    };
    return d;
}

}  // namespace remote
