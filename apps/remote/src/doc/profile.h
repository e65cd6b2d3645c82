#pragma once
// A saved connection profile, its enumerations and every text form they take: the value stored
// in the document, the label shown to the user, the name in the JSON form of actions and the
// suffix of widget identifiers.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/connection_id.h"

namespace remote {

enum class ConnectionKind : std::uint8_t { Ssh = 0, Vnc = 1, Rdp = 2, Orvi = 3 };
enum class AuthMethod : std::uint8_t { Password = 0, PublicKey = 1, DeviceIdentity = 2 };
enum class Presence : std::uint8_t { Online = 0, Offline = 1, Unknown = 2 };

inline constexpr std::array<ConnectionKind, 4> kConnectionKinds = {ConnectionKind::Ssh, ConnectionKind::Vnc,
                                                                   ConnectionKind::Rdp, ConnectionKind::Orvi};
inline constexpr std::array<AuthMethod, 3> kAuthMethods = {AuthMethod::Password, AuthMethod::PublicKey,
                                                           AuthMethod::DeviceIdentity};
inline constexpr std::array<Presence, 3> kPresences = {Presence::Online, Presence::Offline, Presence::Unknown};

struct ConnectionProfile {
    ConnectionId id;
    std::string name;
    std::string host;  // for Orvi device profiles, the device's endpoint id
    std::uint16_t port = 0;
    std::string user;
    ConnectionKind kind = ConnectionKind::Ssh;
    AuthMethod auth = AuthMethod::Password;
    std::string last_used;
    Presence presence = Presence::Unknown;
    std::string group;
    bool favorite = false;

    bool operator==(const ConnectionProfile&) const = default;
};

// The connection form's editable texts; the port as typed.
struct ConnectionFields {
    std::string name;
    std::string host;
    std::string port;
    std::string user;
    std::string group;
    AuthMethod auth = AuthMethod::Password;
    ConnectionKind kind = ConnectionKind::Ssh;

    bool operator==(const ConnectionFields&) const = default;
};

// ConnectionKind: "SSH" / "VNC" / "RDP" / "Orvi" in the document and in widget identifiers.
std::string_view document_value(ConnectionKind kind);
std::string_view label(ConnectionKind kind);
std::string_view json_name(ConnectionKind kind);
std::string_view widget_suffix(ConnectionKind kind);

// AuthMethod: the document stores the label itself ("Public key").
std::string_view document_value(AuthMethod auth);
std::string_view label(AuthMethod auth);
std::string_view json_name(AuthMethod auth);
std::string_view widget_suffix(AuthMethod auth);

std::string_view document_value(Presence presence);

// Reading stored values never fails: anything unrecognised, including a missing value (pass
// the empty text), falls back to Ssh, Password and Unknown.
ConnectionKind connection_kind_from_document(std::string_view text);
AuthMethod auth_method_from_document(std::string_view text);
Presence presence_from_document(std::string_view text);

// JSON names are matched exactly ("Ssh", not "SSH" or "ssh").
std::optional<ConnectionKind> connection_kind_from_json_name(std::string_view text);
std::optional<AuthMethod> auth_method_from_json_name(std::string_view text);

// 22, 5900, 3389; Orvi device profiles have no port and give 0.
std::uint16_t default_port(ConnectionKind kind);

// The methods a kind supports, in the order the form offers them.
std::span<const AuthMethod> allowed_auth_methods(ConnectionKind kind);

// Whether the kind keeps a user name (VNC and Orvi device profiles store an empty one).
bool stores_user(ConnectionKind kind);

}  // namespace remote
