#pragma once
// What the form's clickable parts and accessibility nodes ask for. The frame turns each into
// its interface message.
#include <cstddef>
#include <string>
#include <variant>

#include "app/form/text_field.h"
#include "core/connection_id.h"
#include "doc/profile.h"

namespace remote {

namespace form_control {
struct Focus {
    TextField field;
    bool operator==(const Focus&) const = default;
};
struct SetKind {
    ConnectionKind kind;
    bool operator==(const SetKind&) const = default;
};
struct SetAuth {
    AuthMethod auth;
    bool operator==(const SetAuth&) const = default;
};
struct SelectDevice {
    std::size_t index;
    bool operator==(const SelectDevice&) const = default;
};
struct Save {
    bool operator==(const Save&) const = default;
};
struct Cancel {
    bool operator==(const Cancel&) const = default;
};
struct Delete {
    ConnectionId id;
    bool operator==(const Delete&) const = default;
};
// Only from accessibility: replace a field's text.
struct SetText {
    TextField field;
    std::string text;
    bool operator==(const SetText&) const = default;
};
}  // namespace form_control

using FormControl =
    std::variant<form_control::Focus, form_control::SetKind, form_control::SetAuth, form_control::SelectDevice,
                 form_control::Save, form_control::Cancel, form_control::Delete, form_control::SetText>;

// The identifier of the accessibility node that stands for the control: "remote.field:name",
// "remote.kind:VNC", "remote.auth:public-key", "remote.device:2", "remote.form.save",
// "remote.form.cancel", "remote.connection:{id}:delete". SetText names its field's node.
std::string control_node_id(const FormControl& control);

}  // namespace remote
