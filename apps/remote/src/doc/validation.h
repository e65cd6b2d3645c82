#pragma once
// The rules that decide whether a profile, or the form's fields for one, is well formed, and
// the conversion between a profile and the form's fields. All pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/profile.h"

namespace remote {

// The field sentences of validate_fields, so the form can tell which field each belongs to.
inline constexpr std::string_view kNameRequired = "Name is required";
inline constexpr std::size_t kMaxNameCharacters = 200;
inline constexpr std::string_view kNameTooLong = "Name must be at most 200 characters";
inline constexpr std::string_view kHostRequired = "Host is required";
inline constexpr std::string_view kPortOutOfRange = "Port must be 1\u201365535";  // en dash

// A port as typed, already trimmed: one optional leading '+', then only the digits 0-9, at
// most 65535. 0 parses; whether 0 is acceptable is the caller's rule.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

// What makes a stored profile unusable, or nothing. A missing Orvi device node is not reported
// here (validate_fields names it).
std::optional<std::string> profile_problem(ConnectionKind kind, AuthMethod auth, std::string_view host);

// Every problem of the fields, in a fixed order; empty when they can be saved.
std::vector<std::string> validate_fields(const ConnectionFields& fields);

// A fresh profile from the fields: texts trimmed, "Never" used, presence Unknown, no favourite
// mark. An unparsable port gives the kind's default port.
ConnectionProfile fields_to_profile(const ConnectionFields& fields, const ConnectionId& id);

ConnectionFields profile_to_fields(const ConnectionProfile& profile);

}  // namespace remote
