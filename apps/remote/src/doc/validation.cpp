/*
 * Holds the checks for the connection form and for stored profiles, plus the conversion between
 * the form's texts and a profile. validate_fields trims each text and then checks, in a fixed
 * order, the name, the name's length, the host, the port (skipped for Orvi) and finally
 * profile_problem. profile_problem also checks stored profiles on their own: it tests the kind
 * against its allowed methods and checks the form of an Orvi node. fields_to_profile assumes its
 * fields have passed validation, but it still falls back to the kind's default port when the port
 * text cannot be parsed.
 */
#include "doc/validation.h"

#include <algorithm>

#include "doc/unicode_text.h"
#include "host/endpoint/endpoint_key.h"

namespace remote {
namespace {

// Each kind has its own sentence. The return after the switch covers a value outside the four
// enumerators, which the switch does not match.
std::string_view auth_problem_sentence(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::Ssh: return "SSH profiles support password or public-key authentication.";
        case ConnectionKind::Vnc: return "VNC profiles support password authentication only.";
        case ConnectionKind::Rdp: return "RDP profiles support password authentication only.";
        case ConnectionKind::Orvi: return "Orvi device profiles must use Orvi device identity.";
    }
    return "SSH profiles support password or public-key authentication.";
}

// A linear search of the kind's method list, which is short and in form order.
bool allows(ConnectionKind kind, AuthMethod auth) {
    auto methods = allowed_auth_methods(kind);
    return std::find(methods.begin(), methods.end(), auth) != methods.end();
}

std::string trimmed(std::string_view text) {
    return std::string(trim_white_space(text));
}

// Counts every byte that is not a continuation byte (10xxxxxx). For example, "é" (C3 A9) counts as
// 1, so a name of 200 accented letters is allowed even though it takes 400 bytes.
std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// Only one '+' is removed, so "+" alone and "++1" fail. Leading zeros are accepted ("0022" gives
// 22). The check after each digit stops a long run at the first value above 65535 (for example,
// "70000"), so the 32-bit sum never overflows.
std::optional<std::uint16_t> parse_port_text(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The method check comes first, so a kind with the wrong method reports only that problem. An
// empty node passes here because validate_fields reports it as a missing host.
std::optional<std::string> profile_problem(ConnectionKind kind, AuthMethod auth, std::string_view host) {
    if (!allows(kind, auth)) return std::string(auth_problem_sentence(kind));
    if (kind == ConnectionKind::Orvi) {
        std::string_view node = trim_white_space(host);
        if (!node.empty() && !host::parse_endpoint_id(node)) {
            return std::string("Orvi device node must be an exact certified endpoint id.");
        }
    }
    return std::nullopt;
}

// The port is trimmed before parsing, so " 22 " is accepted. Port 0 parses but is rejected here.
std::vector<std::string> validate_fields(const ConnectionFields& fields) {
    std::vector<std::string> problems;
    const std::string_view name = trim_white_space(fields.name);
    if (name.empty()) problems.emplace_back(kNameRequired);
    if (code_points(name) > kMaxNameCharacters) problems.emplace_back(kNameTooLong);
    if (trim_white_space(fields.host).empty()) problems.emplace_back(kHostRequired);
    if (fields.kind != ConnectionKind::Orvi) {
        auto port = parse_port_text(trim_white_space(fields.port));
        if (!port || *port == 0) problems.emplace_back(kPortOutOfRange);
    }
    if (auto problem = profile_problem(fields.kind, fields.auth, fields.host)) {
        problems.push_back(std::move(*problem));
    }
    return problems;
}

// With "abc" as the port of a VNC profile, parsing fails and the profile gets 5900. A port of "0"
// parses and is kept, so validate_fields must run first to rule it out. The user is cleared for
// kinds whose stores_user is false.
ConnectionProfile fields_to_profile(const ConnectionFields& fields, const ConnectionId& id) {
    ConnectionProfile profile;
    profile.id = id;
    profile.name = trimmed(fields.name);
    profile.host = trimmed(fields.host);
    if (fields.kind == ConnectionKind::Orvi) {
        profile.port = 0;
    } else {
        profile.port = parse_port_text(trim_white_space(fields.port)).value_or(default_port(fields.kind));
    }
    profile.user = stores_user(fields.kind) ? trimmed(fields.user) : std::string();
    profile.kind = fields.kind;
    profile.auth = fields.auth;
    profile.last_used = "Never";
    profile.presence = Presence::Unknown;
    profile.group = trimmed(fields.group);
    profile.favorite = false;
    return profile;
}

// An Orvi profile's port 0 becomes the text "0", which validate_fields ignores for that kind.
ConnectionFields profile_to_fields(const ConnectionProfile& profile) {
    ConnectionFields fields;
    fields.name = profile.name;
    fields.host = profile.host;
    fields.port = std::to_string(profile.port);
    fields.user = profile.user;
    fields.group = profile.group;
    fields.auth = profile.auth;
    fields.kind = profile.kind;
    return fields;
}

}  // namespace remote
