#pragma once
// How the form names, labels and fills in its text inputs (TextField is the interface's).
#include <string_view>

#include "app/ui_message.h"
#include "doc/profile.h"

namespace remote {

// The empty input's hint; the host field's follows the form's kind.
std::string_view form_placeholder(TextField field, ConnectionKind form_kind);

// "name", "host", "port", "user", "group" (and "search"): the suffix of "remote.field:".
std::string_view field_suffix(TextField field);

// The label drawn above a form field; the port field has none and gives the empty text.
std::string_view visible_label(TextField field, ConnectionKind form_kind);

// What assistive technology reads for a form field ("Connection name", ...).
std::string_view access_label(TextField field, ConnectionKind form_kind);

}  // namespace remote
