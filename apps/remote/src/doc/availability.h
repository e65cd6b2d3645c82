#pragma once
// Whether a profile's transport can be opened right now, and how that is said to the user.
// Computed at every use from the profile and the environment; never stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "doc/profile.h"

namespace remote {

namespace availability {
struct Ready {
    bool operator==(const Ready&) const = default;
};
// Live SSH and VNC sessions need REMOTE_LIVE_SESSIONS; kind is always Ssh or Vnc.
struct NeedsCapability {
    ConnectionKind kind = ConnectionKind::Ssh;
    bool operator==(const NeedsCapability&) const = default;
};
struct Unsupported {
    bool operator==(const Unsupported&) const = default;
};
struct InvalidProfile {
    bool operator==(const InvalidProfile&) const = default;
};
// Sample mode never opens SSH or VNC sessions, whatever REMOTE_LIVE_SESSIONS says: the sample
// hosts must not be contacted.
struct SampleMode {
    bool operator==(const SampleMode&) const = default;
};
}  // namespace availability

using TransportAvailability =
    std::variant<availability::Ready, availability::NeedsCapability, availability::Unsupported,
                 availability::InvalidProfile, availability::SampleMode>;

inline constexpr std::string_view kLiveSessionsVariable = "REMOTE_LIVE_SESSIONS";

// True when REMOTE_LIVE_SESSIONS is present with a valid UTF-8 value, the empty text included.
// Reads the environment at every call.
bool live_sessions_enabled();

// What the environment lets SSH and VNC sessions do, read at every call; caches of anything
// that shows availability keep it.
enum class LiveSessionGate : std::uint8_t { Closed, Open, SampleMode };
LiveSessionGate live_session_gate();

TransportAvailability transport_availability(const ConnectionProfile& profile);
// The same under a gate read once by the caller, for a loop over many profiles.
TransportAvailability transport_availability(const ConnectionProfile& profile, LiveSessionGate gate);

// The sentence for an availability that has no more specific problem sentence.
std::string availability_message(const TransportAvailability& availability);

// The sentence shown for a profile's availability: for InvalidProfile, the profile's own
// problem when it has one.
std::string availability_sentence(const TransportAvailability& availability, const ConnectionProfile& profile);

// The machine code of the connection resource's contract; Ready has none.
std::optional<std::string_view> availability_code(const TransportAvailability& availability);

// The label of the list row's trailing control ("Connect" for Ready).
std::string_view availability_row_control(const TransportAvailability& availability);

inline bool is_ready(const TransportAvailability& availability) {
    return std::holds_alternative<availability::Ready>(availability);
}

}  // namespace remote
