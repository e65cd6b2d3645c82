/*
 * Decides from a profile and the environment whether its transport can open, then turns that
 * decision into a sentence, a machine code and a row label. The gate comes from sample mode and
 * REMOTE_LIVE_SESSIONS. transport_availability picks one variant alternative from the kind and the
 * gate, and each text function maps every alternative to its words.
 */
#include "doc/availability.h"
#include "core/overloaded.h"

#include <cstdlib>

#include "doc/sample_data.h"
#include "doc/validation.h"
#include "platform/base/utf8.h"

namespace remote {
bool live_sessions_enabled() {
    const char* value = std::getenv(std::string(kLiveSessionsVariable).c_str());
    // A variable set to text that is not valid UTF-8 counts as absent.
    return value != nullptr && base::valid_utf8(value);
}

LiveSessionGate live_session_gate() {
    // Sample mode is checked first, so it closes live sessions even when the variable is set.
    if (sample_mode_requested()) return LiveSessionGate::SampleMode;
    return live_sessions_enabled() ? LiveSessionGate::Open : LiveSessionGate::Closed;
}

TransportAvailability transport_availability(const ConnectionProfile& profile) {
    return transport_availability(profile, live_session_gate());
}

TransportAvailability transport_availability(const ConnectionProfile& profile, LiveSessionGate gate) {
    // SSH and VNC depend on the gate, RDP is Unsupported under every gate, and Orvi ignores the
    // gate. Only kinds that get past this switch have their settings checked, so an RDP profile
    // with bad settings still reads as Unsupported.
    switch (profile.kind) {
        case ConnectionKind::Ssh:
        case ConnectionKind::Vnc:
            switch (gate) {
                case LiveSessionGate::SampleMode: return availability::SampleMode{};
                case LiveSessionGate::Closed: return availability::NeedsCapability{profile.kind};
                case LiveSessionGate::Open: break;
            }
            break;
        case ConnectionKind::Rdp: return availability::Unsupported{};
        case ConnectionKind::Orvi: break;
    }
    if (profile_problem(profile.kind, profile.auth, profile.host)) return availability::InvalidProfile{};
    return availability::Ready{};
}

std::string availability_message(const TransportAvailability& availability) {
    return std::visit(
        Overloaded{
            [](const availability::Ready&) -> std::string { return "This transport is ready to connect."; },
            [](const availability::NeedsCapability& needs) {
                // Here the kind is only Ssh or Vnc, so the sentence names one of those.
                return std::string(document_value(needs.kind)) +
                       " is installed, but this build has not been granted live network access.";
            },
            [](const availability::Unsupported&) -> std::string {
                return "RDP profiles are preserved, but this Orvi build has no RDP client backend.";
            },
            [](const availability::InvalidProfile&) -> std::string {
                return "This saved connection has incompatible target or authentication settings.";
            },
            [](const availability::SampleMode&) -> std::string {
                return "Sample mode opens no live sessions: sample hosts are never contacted.";
            },
        },
        availability);
}

std::string availability_sentence(const TransportAvailability& availability, const ConnectionProfile& profile) {
    // Only InvalidProfile is replaced by the profile's own problem sentence. If profile_problem
    // finds none, the generic message stands.
    if (std::holds_alternative<availability::InvalidProfile>(availability)) {
        if (auto problem = profile_problem(profile.kind, profile.auth, profile.host)) return *problem;
    }
    return availability_message(availability);
}

std::optional<std::string_view> availability_code(const TransportAvailability& availability) {
    return std::visit(
        Overloaded{
            [](const availability::Ready&) -> std::optional<std::string_view> { return std::nullopt; },
            [](const availability::NeedsCapability&) -> std::optional<std::string_view> {
                return "live_session_capability_required";
            },
            [](const availability::Unsupported&) -> std::optional<std::string_view> {
                return "transport_backend_unavailable";
            },
            [](const availability::InvalidProfile&) -> std::optional<std::string_view> {
                return "invalid_connection_profile";
            },
            [](const availability::SampleMode&) -> std::optional<std::string_view> { return "sample_mode"; },
        },
        availability);
}

std::string_view availability_row_control(const TransportAvailability& availability) {
    // A sample row shows "Needs access" too; its sentence says why.
    static constexpr std::string_view labels[] = {"Connect", "Needs access", "Not supported", "Fix profile",
                                                  "Needs access"};
    // The table is indexed by the variant's alternative order and must follow it. NeedsCapability
    // is index 1 and SampleMode is index 4, and both read "Needs access".
    return labels[availability.index()];
}

}  // namespace remote
