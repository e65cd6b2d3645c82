/*
 * Names the shown view as a string. Each ViewState alternative has its own lambda, so a new view
 * fails to compile until it gets a name.
 */
#include "app/ui_state.h"

#include "core/overloaded.h"

namespace remote {

std::string_view view_name(const ViewState& view) {
    return std::visit(Overloaded{[](const view::NewForm&) { return std::string_view("NewForm"); },
                                 [](const view::EditForm&) { return std::string_view("EditForm"); },
                                 [](const view::List&) { return std::string_view("List"); },
                                 [](const view::Session&) { return std::string_view("Session"); }},
                      view);
}

}  // namespace remote
