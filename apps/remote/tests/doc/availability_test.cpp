/*
 * Checks how a profile's transport availability follows from its kind, its authentication, its
 * target and two environment variables, and how each outcome becomes user-facing text. Tests set
 * the variables through testsupport::ScopedEnv, where nullptr means unset. They compare
 * live_sessions_enabled(), live_session_gate() and transport_availability() against tables of
 * cases. The vocabulary tests then map each availability to a sentence, a code and a row control
 * label. availability_sentence() names the profile's own problem when there is one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "doc/availability.h"
#include "host/endpoint/endpoint_key.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using availability::InvalidProfile;
using availability::NeedsCapability;
using availability::Ready;
using availability::SampleMode;
using availability::Unsupported;

// Setting this variable, even to "0" or "no", enables live sessions; only the values in the second
// loop below fail to count.
const char* const kVariable = "REMOTE_LIVE_SESSIONS";

// Builds a minimal profile with a fresh id; port, user and the remaining fields keep their
// defaults.
ConnectionProfile profile(ConnectionKind kind, AuthMethod auth, std::string host) {
    ConnectionProfile p;
    p.id = ConnectionId::generate();
    p.name = "p";
    p.host = std::move(host);
    p.kind = kind;
    p.auth = auth;
    return p;
}

// Derives an endpoint id from a fixed seed, giving an Orvi host string that is well formed, unlike
// a plain name such as "kitchen".
std::string device_node() {
    host::EndpointSeed seed;
    seed.fill(0x11);
    return host::format_endpoint_id(host::endpoint_key_from_seed(seed));
}

TEST(LiveSessions, PresentWithValidValueEnablesAndIsReadAtEveryCall) {
    {
        testsupport::ScopedEnv unset(kVariable, nullptr);
        EXPECT_FALSE(live_sessions_enabled());
    }
    // The empty string enables too: what counts is that the variable is set.
    for (const char* value : {"", "1", "0", "no", "caf\xc3\xa9"}) {
        testsupport::ScopedEnv set(kVariable, value);
        EXPECT_TRUE(live_sessions_enabled()) << value;
    }
    // These values, like the "invalid utf-8" row of the next test, are treated as if the variable
    // were unset.
    for (const char* value : {"\xff", "a\xed\xa0\x80"}) {
        testsupport::ScopedEnv set(kVariable, value);
        EXPECT_FALSE(live_sessions_enabled()) << value;
    }
    testsupport::ScopedEnv set(kVariable, "1");
    EXPECT_TRUE(live_sessions_enabled());
    // Unsetting the variable inside the same scope flips the answer, so the environment is read on
    // each call, not cached.
    unsetenv(kVariable);
    EXPECT_FALSE(live_sessions_enabled());
}

TEST(TransportAvailability, FollowsKindEnvironmentAndProblem) {
    using K = ConnectionKind;
    using A = AuthMethod;
    const std::string node = device_node();
    struct Case {
        const char* what;
        const char* variable;  // nullptr: absent
        ConnectionProfile profile;
        TransportAvailability expected;
    };
    // Read row by row: SSH and VNC need the variable for any result other than NeedsCapability.
    // The capability check comes first, since SSH with device identity is InvalidProfile only when
    // the variable is set. RDP is Unsupported whatever its auth or the variable. Orvi ignores the
    // variable but needs device identity and a well-formed endpoint id.
    const Case cases[] = {
        {"ssh, absent", nullptr, profile(K::Ssh, A::Password, "h"), NeedsCapability{K::Ssh}},
        {"vnc, absent", nullptr, profile(K::Vnc, A::Password, "h"), NeedsCapability{K::Vnc}},
        {"ssh, empty", "", profile(K::Ssh, A::Password, "h"), Ready{}},
        {"vnc, set", "yes", profile(K::Vnc, A::Password, "h"), Ready{}},
        {"ssh, invalid utf-8", "\xc3", profile(K::Ssh, A::Password, "h"), NeedsCapability{K::Ssh}},
        {"rdp, absent", nullptr, profile(K::Rdp, A::Password, "h"), Unsupported{}},
        {"rdp, set, broken", "", profile(K::Rdp, A::PublicKey, "h"), Unsupported{}},
        {"orvi, absent", nullptr, profile(K::Orvi, A::DeviceIdentity, node), Ready{}},
        {"orvi, bad node", nullptr, profile(K::Orvi, A::DeviceIdentity, "kitchen"), InvalidProfile{}},
        {"orvi, password", "", profile(K::Orvi, A::Password, node), InvalidProfile{}},
        {"ssh device identity, set", "", profile(K::Ssh, A::DeviceIdentity, "h"), InvalidProfile{}},
        {"ssh device identity, absent", nullptr, profile(K::Ssh, A::DeviceIdentity, "h"), NeedsCapability{K::Ssh}},
        {"vnc public key, set", "1", profile(K::Vnc, A::PublicKey, "h"), InvalidProfile{}},
    };
    // Each row sets or clears the variable for its own iteration only, so no row's setting reaches
    // the next.
    for (const auto& c : cases) {
        testsupport::ScopedEnv env(kVariable, c.variable);
        EXPECT_EQ(transport_availability(c.profile), c.expected) << c.what;
    }
}

TEST(TransportAvailability, SampleModeRefusesSshAndVncWhateverLiveSessionsSays) {
    using K = ConnectionKind;
    using A = AuthMethod;
    const ConnectionProfile ssh = profile(K::Ssh, A::Password, "10.0.0.5");
    const ConnectionProfile vnc = profile(K::Vnc, A::Password, "10.0.0.6");
    const ConnectionProfile orvi = profile(K::Orvi, A::DeviceIdentity, device_node());
    struct Case {
        const char* sample;  // ORVI_REMOTE_SAMPLE; nullptr: absent
        const char* live;    // REMOTE_LIVE_SESSIONS
        LiveSessionGate gate;
    };
    // ORVI_REMOTE_SAMPLE set to "1" forces SampleMode whatever the live variable says. Set to "0",
    // empty or absent, it leaves the gate to the live variable: Open when that is set, Closed when
    // not.
    const Case cases[] = {
        {"1", "1", LiveSessionGate::SampleMode}, {"1", nullptr, LiveSessionGate::SampleMode},
        {"0", "1", LiveSessionGate::Open},       {"", "1", LiveSessionGate::Open},
        {nullptr, "1", LiveSessionGate::Open},   {"0", nullptr, LiveSessionGate::Closed},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv sample("ORVI_REMOTE_SAMPLE", c.sample);
        testsupport::ScopedEnv live(kVariable, c.live);
        const std::string what =
            std::string(c.sample ? c.sample : "(absent)") + ", live " + (c.live ? c.live : "(absent)");
        EXPECT_EQ(live_session_gate(), c.gate) << what;
        // SSH follows the gate one to one: SampleMode, Ready or NeedsCapability. VNC is ready only
        // under Open.
        const TransportAvailability expected_ssh = c.gate == LiveSessionGate::SampleMode
                                                       ? TransportAvailability(SampleMode{})
                                                   : c.gate == LiveSessionGate::Open ? TransportAvailability(Ready{})
                                                                                     : NeedsCapability{K::Ssh};
        EXPECT_EQ(transport_availability(ssh), expected_ssh) << what;
        EXPECT_EQ(is_ready(transport_availability(vnc)), c.gate == LiveSessionGate::Open) << what;
        // Orvi profiles stay Ready under every gate, sample mode included.
        EXPECT_EQ(transport_availability(orvi), TransportAvailability(Ready{})) << what << ": devices are no hosts";
    }
}

TEST(AvailabilityVocabulary, SentenceCodeAndRowControl) {
    struct Row {
        TransportAvailability availability;
        const char* sentence;
        std::optional<std::string_view> code;
        const char* control;
    };
    // Only Ready has no code. SampleMode shares the "Needs access" control with NeedsCapability
    // but keeps its own code and sentence. The NeedsCapability sentence names the kind it carries.
    const Row rows[] = {
        {Ready{}, "This transport is ready to connect.", std::nullopt, "Connect"},
        {NeedsCapability{ConnectionKind::Ssh},
         "SSH is installed, but this build has not been granted live network access.",
         "live_session_capability_required", "Needs access"},
        {NeedsCapability{ConnectionKind::Vnc},
         "VNC is installed, but this build has not been granted live network access.",
         "live_session_capability_required", "Needs access"},
        {Unsupported{}, "RDP profiles are preserved, but this Orvi build has no RDP client backend.",
         "transport_backend_unavailable", "Not supported"},
        {InvalidProfile{}, "This saved connection has incompatible target or authentication settings.",
         "invalid_connection_profile", "Fix profile"},
        {SampleMode{}, "Sample mode opens no live sessions: sample hosts are never contacted.", "sample_mode",
         "Needs access"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(availability_message(row.availability), row.sentence);
        EXPECT_EQ(availability_code(row.availability), row.code) << row.sentence;
        EXPECT_EQ(availability_row_control(row.availability), row.control) << row.sentence;
    }
}

TEST(AvailabilityVocabulary, InvalidProfileSaysTheProfilesOwnProblem) {
    // The empty value enables live sessions, so the SSH profile below gets past the capability
    // check and reaches InvalidProfile.
    testsupport::ScopedEnv env(kVariable, "");
    ConnectionProfile ssh = profile(ConnectionKind::Ssh, AuthMethod::DeviceIdentity, "h");
    EXPECT_EQ(availability_sentence(transport_availability(ssh), ssh),
              "SSH profiles support password or public-key authentication.");
    ConnectionProfile orvi = profile(ConnectionKind::Orvi, AuthMethod::DeviceIdentity, "kitchen");
    EXPECT_EQ(availability_sentence(transport_availability(orvi), orvi),
              "Orvi device node must be an exact certified endpoint id.");
    // No problem to name: the general sentence.
    ConnectionProfile fine = profile(ConnectionKind::Ssh, AuthMethod::Password, "h");
    // InvalidProfile paired with a profile that has no problem falls back to the general sentence.
    // Any other availability gives the same text as availability_message().
    EXPECT_EQ(availability_sentence(InvalidProfile{}, fine),
              "This saved connection has incompatible target or authentication settings.");
    EXPECT_EQ(availability_sentence(Ready{}, fine), "This transport is ready to connect.");
}

}  // namespace
}  // namespace remote
