#pragma once
// The six text inputs of the interface, and how each is named, labelled and filled in.
#include <array>
#include <cstdint>
#include <string_view>

#include "doc/profile.h"

namespace remote {

enum class TextField : std::uint8_t { Search = 0, Name = 1, Host = 2, Port = 3, User = 4, Group = 5 };

inline constexpr std::array<TextField, 6> kTextFields = {TextField::Search, TextField::Name,
                                                         TextField::Host,   TextField::Port,
                                                         TextField::User,   TextField::Group};

// The empty input's hint; the host field's follows the form's kind.
std::string_view form_placeholder(TextField field, ConnectionKind form_kind);

// "name", "host", "port", "user", "group" (and "search"): the suffix of "remote.field:".
std::string_view field_suffix(TextField field);

// The label drawn above a form field; the port field has none and gives the empty text.
std::string_view visible_label(TextField field, ConnectionKind form_kind);

// What assistive technology reads for a form field ("Connection name", ...).
std::string_view access_label(TextField field, ConnectionKind form_kind);

}  // namespace remote
