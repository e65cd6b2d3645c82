#pragma once
// The four actions that wait for the user's confirmation (opening a session, deleting a
// profile, trusting a new SSH host key, forgetting a changed one), the notice line, and the
// request, cancel and confirm rules. Pure over the cached list and the session's host-key
// prompt; what a confirmation finally asks for comes back as a value the caller carries out.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actions/remote_action.h"
#include "core/connection_id.h"
#include "core/host_key_identity.h"
#include "doc/profile.h"
#include "ssh/known_hosts.h"

namespace remote {

inline constexpr std::string_view kNoSuchConnectionNotice = "That saved connection no longer exists.";
inline constexpr std::string_view kCancelledNotice = "Action cancelled. No connection or profile was changed.";
inline constexpr std::string_view kRemovedNotice = "The saved connection was removed before confirmation.";
inline constexpr std::string_view kChangedNotice =
    "This connection changed while confirmation was open. Review the current profile, then try again.";
inline constexpr std::string_view kNoNewKeyNotice =
    "No new SSH host key is waiting for trust. Changed keys must be forgotten before they can be "
    "reviewed again.";
inline constexpr std::string_view kNoChangedKeyNotice =
    "Only a currently changed SSH host key can be forgotten. Reconnect to revalidate this target first.";
inline constexpr std::string_view kStaleTrustNotice =
    "The observed SSH host key changed before it was trusted. Review it again.";
inline constexpr std::string_view kStaleForgetNotice =
    "The SSH host key is no longer the changed key you approved for removal. Reconnect to review it again.";

namespace confirmation {
struct Connect {
    ConnectionId id;
    std::string snapshot;
    bool operator==(const Connect&) const = default;
};
struct Delete {
    ConnectionId id;
    std::string snapshot;
    bool operator==(const Delete&) const = default;
};
struct TrustKey {
    ConnectionId id;
    std::string snapshot;
    HostKeyIdentity key;  // what the dialog shows
    bool operator==(const TrustKey&) const = default;
};
struct ForgetKey {
    ConnectionId id;
    std::string snapshot;
    HostKeyObservation::Changed changed;  // the changed key the user approved removing
    bool operator==(const ForgetKey&) const = default;
};
}  // namespace confirmation

using PendingConfirmation =
    std::variant<confirmation::Connect, confirmation::Delete, confirmation::TrustKey, confirmation::ForgetKey>;

const ConnectionId& confirmation_id(const PendingConfirmation& pending);

// "kind|host|port|user|auth": what a confirmation protects. Name, group, favourite mark,
// presence and last-used label are not part of it.
std::string profile_snapshot(const ConnectionProfile& profile);

struct ConfirmationState {
    std::optional<PendingConfirmation> pending;  // the open dialog, if any
    std::optional<std::string> notice;           // the banner's line, until replaced
};

// The host-key prompt the session view shows for the profile, when it shows one.
using HostKeyPromptLookup = std::function<std::optional<HostKeyObservation>(const ConnectionId&)>;

enum class RequestEffect {
    None,
    DropFocus,   // a dialog opened; the focused field lets go
    ConnectNow,  // the profile is not ready: its session view opens at once, without a dialog
};

RequestEffect request_connect(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles,
                              const ConnectionId& id);
RequestEffect request_delete(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles,
                             const ConnectionId& id);
void request_trust_key(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles, const ConnectionId& id,
                       const std::optional<HostKeyObservation>& prompt);
void request_forget_key(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles,
                        const ConnectionId& id, const std::optional<HostKeyObservation>& prompt);

void cancel_pending(ConfirmationState& state);

namespace confirmed {
// Nothing to do: nothing was pending, or a recheck failed and the notice says why.
struct Nothing {
    bool operator==(const Nothing&) const = default;
};
struct ConnectNow {
    ConnectionId id;
    bool operator==(const ConnectNow&) const = default;
};
// Dispatch it (removing the profile from the cached list at once); a deleted selection moves
// to the first visible profile. The view stays.
struct Delete {
    action::DeleteConnection action;
    bool operator==(const Delete&) const = default;
};
// Carry out with pin_host_key / unpin_host_key.
struct TrustKey {
    ConnectionId id;
    std::string host;
    std::uint16_t port = 0;
    HostKeyIdentity identity;
    bool operator==(const TrustKey&) const = default;
};
struct ForgetKey {
    ConnectionId id;
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const ForgetKey&) const = default;
};
}  // namespace confirmed

using ConfirmOutcome = std::variant<confirmed::Nothing, confirmed::ConnectNow, confirmed::Delete, confirmed::TrustKey,
                                    confirmed::ForgetKey>;

// Closes the dialog, then rechecks that the profile is still listed with the same snapshot
// (and, for the key confirmations, that the prompt still shows the same key).
ConfirmOutcome confirm_pending(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles,
                               const HostKeyPromptLookup& prompt);

}  // namespace remote
