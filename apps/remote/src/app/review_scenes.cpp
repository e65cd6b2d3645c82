/*
 * Puts a freshly created RemoteApp into one named sample screen for visual review. Most scenes
 * pick the first profile of a connection kind from the app's profile list. They then send a
 * message through the normal update, show a fixed session status, or open a confirmation directly.
 * A scene whose kind has no profile leaves the app unchanged. The two form scenes need no profile.
 */
#include "app/review_scenes.h"

#include <algorithm>
#include <optional>

#include "app/confirm/confirmation.h"
#include "doc/availability.h"

namespace remote {
namespace {

// In the order of the cached list; any kind when none is given.
const ConnectionProfile* first_of(const RemoteApp& app, std::optional<ConnectionKind> kind) {
    const auto& profiles = app.profiles();
    auto it = std::find_if(profiles.begin(), profiles.end(),
                           [&](const ConnectionProfile& p) { return !kind || p.kind == *kind; });
    // Yields nullptr when nothing matches, which every caller checks so the scene quietly does
    // nothing.
    return it == profiles.end() ? nullptr : &*it;
}

// Message must be constructible from a profile id alone.
template <typename Message>
void send_for(RemoteApp& app, std::optional<ConnectionKind> kind) {
    if (const ConnectionProfile* p = first_of(app, kind)) app.apply(Message{p->id});
}

void fixed_for(RemoteApp& app, ConnectionKind kind, SessionStatus status) {
    // Sets the session page's status directly, with no message sent.
    if (const ConnectionProfile* p = first_of(app, kind)) app.show_fixed_session(p->id, std::move(status));
}

// No session has seen this key: the dialog is opened as if one had.
void open_trust_prompt(RemoteApp& app) {
    const ConnectionProfile* p = first_of(app, ConnectionKind::Ssh);
    if (!p) return;
    app.open_confirmation(
        confirmation::TrustKey{p->id, profile_snapshot(*p),
                               HostKeyIdentity{std::string(kReviewKeyAlgorithm), std::string(kReviewKeyFingerprint)}});
}

}  // namespace

void apply_sample_scene(RemoteApp& app, std::string_view scene) {
    // Names must match exactly; an unknown scene falls through every branch and changes nothing.
    if (scene == "form") {
        app.apply(message::NewConnection{});
    } else if (scene == "form-orvi") {
        app.apply(message::NewConnection{});
        // Order matters: the kind is set on the form that NewConnection just opened.
        app.apply(message::SetKind{ConnectionKind::Orvi});
    } else if (scene == "session-ssh") {
        send_for<message::ConnectNow>(app, ConnectionKind::Ssh);
    } else if (scene == "session-vnc") {
        send_for<message::ConnectNow>(app, ConnectionKind::Vnc);
    } else if (scene == "session-rdp") {
        // The sentence a real RDP profile's page shows.
        fixed_for(app, ConnectionKind::Rdp,
                  SessionStatus::unavailable(availability_message(availability::Unsupported{})));
    } else if (scene == "session-orvi") {
        fixed_for(app, ConnectionKind::Orvi, SessionStatus::connecting());
    } else if (scene == "session-connecting") {
        fixed_for(app, ConnectionKind::Ssh, SessionStatus::connecting());
    } else if (scene == "session-failed") {
        fixed_for(app, ConnectionKind::Vnc, SessionStatus::failed(std::string(kReviewFailure)));
    } else if (scene == "confirm-connect") {
        send_for<message::RequestConnect>(app, ConnectionKind::Orvi);
    } else if (scene == "confirm-delete") {
        // No kind given, so whichever profile is first in the list is offered for deletion.
        send_for<message::RequestDelete>(app, std::nullopt);
    } else if (scene == "confirm-ssh-trust") {
        open_trust_prompt(app);
    }
}

}  // namespace remote
