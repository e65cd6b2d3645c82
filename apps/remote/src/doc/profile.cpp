/*
 * Maps the connection kind, authentication method and presence enums to and from their text forms.
 * It also answers per-kind rules: the default port, the allowed authentication methods and whether
 * a user name is stored. Reading from the document never fails and falls back to a default;
 * reading a JSON name gives nothing for unknown text.
 */
#include "doc/profile.h"

#include <algorithm>

namespace remote {
namespace {

// Searches the listed enum values in order, comparing each one's text through the given function;
// the first match wins.
template <class Enum, std::size_t N>
Enum find_or(const std::array<Enum, N>& values, std::string_view (*text_of)(Enum), std::string_view text,
             Enum fallback) {
    auto it = std::find_if(values.begin(), values.end(), [&](Enum v) { return text_of(v) == text; });
    return it == values.end() ? fallback : *it;
}

template <class Enum, std::size_t N>
std::optional<Enum> find(const std::array<Enum, N>& values, std::string_view (*text_of)(Enum), std::string_view text) {
    auto it = std::find_if(values.begin(), values.end(), [&](Enum v) { return text_of(v) == text; });
    if (it == values.end()) return std::nullopt;
    return *it;
}

}  // namespace

// These texts are what the document stores, so changing one makes stored profiles read back as the
// SSH fallback.
std::string_view document_value(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::Ssh: return "SSH";
        case ConnectionKind::Vnc: return "VNC";
        case ConnectionKind::Rdp: return "RDP";
        case ConnectionKind::Orvi: return "Orvi";
    }
    // Each switch ends with a fallback for a value outside the named enumerators.
    return "SSH";
}

std::string_view label(ConnectionKind kind) {
    // Only Orvi has its own display label; the other kinds show their stored text.
    return kind == ConnectionKind::Orvi ? "Orvi device" : document_value(kind);
}

std::string_view json_name(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::Ssh: return "Ssh";
        case ConnectionKind::Vnc: return "Vnc";
        case ConnectionKind::Rdp: return "Rdp";
        case ConnectionKind::Orvi: return "Orvi";
    }
    return "Ssh";
}

std::string_view widget_suffix(ConnectionKind kind) {
    return document_value(kind);
}

// The stored text for an authentication method is its display label, so "Public key", with its
// space, is what the document holds. Relabeling would make older stored values read back as
// Password.
std::string_view document_value(AuthMethod auth) {
    return label(auth);
}

std::string_view label(AuthMethod auth) {
    switch (auth) {
        case AuthMethod::Password: return "Password";
        case AuthMethod::PublicKey: return "Public key";
        case AuthMethod::DeviceIdentity: return "Device identity";
    }
    return "Password";
}

std::string_view json_name(AuthMethod auth) {
    switch (auth) {
        case AuthMethod::Password: return "Password";
        // JSON names differ from stored texts: it is PublicKey here but "Public key" in the
        // document.
        case AuthMethod::PublicKey: return "PublicKey";
        case AuthMethod::DeviceIdentity: return "DeviceIdentity";
    }
    return "Password";
}

std::string_view widget_suffix(AuthMethod auth) {
    switch (auth) {
        case AuthMethod::Password: return "password";
        case AuthMethod::PublicKey: return "public-key";
        case AuthMethod::DeviceIdentity: return "device-identity";
    }
    return "password";
}

std::string_view document_value(Presence presence) {
    switch (presence) {
        case Presence::Online: return "online";
        case Presence::Offline: return "offline";
        case Presence::Unknown: return "unknown";
    }
    return "unknown";
}

ConnectionKind connection_kind_from_document(std::string_view text) {
    // Unknown or empty text gives SSH here, and Password or Unknown below, so a document read
    // always produces a value.
    return find_or<ConnectionKind>(kConnectionKinds, document_value, text, ConnectionKind::Ssh);
}

AuthMethod auth_method_from_document(std::string_view text) {
    return find_or<AuthMethod>(kAuthMethods, document_value, text, AuthMethod::Password);
}

Presence presence_from_document(std::string_view text) {
    return find_or<Presence>(kPresences, document_value, text, Presence::Unknown);
}

// Unlike the document parsers, unknown text gives nothing, so the caller can reject it.
std::optional<ConnectionKind> connection_kind_from_json_name(std::string_view text) {
    return find<ConnectionKind>(kConnectionKinds, json_name, text);
}

std::optional<AuthMethod> auth_method_from_json_name(std::string_view text) {
    return find<AuthMethod>(kAuthMethods, json_name, text);
}

std::uint16_t default_port(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::Ssh: return 22;
        case ConnectionKind::Vnc: return 5900;
        case ConnectionKind::Rdp: return 3389;
        // Orvi has no default port and gives 0.
        case ConnectionKind::Orvi: return 0;
    }
    return 22;
}

// The arrays are static, so the returned span stays valid after the call. VNC and RDP share the
// password-only list.
std::span<const AuthMethod> allowed_auth_methods(ConnectionKind kind) {
    static constexpr AuthMethod ssh[] = {AuthMethod::Password, AuthMethod::PublicKey};
    static constexpr AuthMethod password_only[] = {AuthMethod::Password};
    static constexpr AuthMethod device[] = {AuthMethod::DeviceIdentity};
    switch (kind) {
        case ConnectionKind::Ssh: return ssh;
        case ConnectionKind::Vnc:
        case ConnectionKind::Rdp: return password_only;
        case ConnectionKind::Orvi: return device;
    }
    return ssh;
}

bool stores_user(ConnectionKind kind) {
    // A user is kept only for SSH and RDP; VNC and Orvi profiles store none.
    return kind == ConnectionKind::Ssh || kind == ConnectionKind::Rdp;
}

}  // namespace remote
