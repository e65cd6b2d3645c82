/*
 * Derives, for each form control, the id of the accessibility node that stands for it, which the
 * access tree uses both to name nodes and to map actions back.
 */
#include "app/form/form_controls.h"
#include "core/overloaded.h"

namespace remote {
std::string control_node_id(const FormControl& control) {
    // Focus and SetText on the same field give the same id, so a set-text addresses that field's
    // node; SelectDevice uses the list index, for example index 2 gives "remote.device:2".
    return std::visit(
        Overloaded{
            [](const form_control::Focus& c) { return "remote.field:" + std::string(field_suffix(c.field)); },
            [](const form_control::SetText& c) { return "remote.field:" + std::string(field_suffix(c.field)); },
            [](const form_control::SetKind& c) { return "remote.kind:" + std::string(widget_suffix(c.kind)); },
            [](const form_control::SetAuth& c) { return "remote.auth:" + std::string(widget_suffix(c.auth)); },
            [](const form_control::SelectDevice& c) { return "remote.device:" + std::to_string(c.index); },
            [](const form_control::Save&) { return std::string("remote.form.save"); },
            [](const form_control::Cancel&) { return std::string("remote.form.cancel"); },
            [](const form_control::Delete& c) { return "remote.connection:" + c.id.to_string() + ":delete"; },
        },
        control);
}

}  // namespace remote
