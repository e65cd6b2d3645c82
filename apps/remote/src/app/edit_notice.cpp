/*
 * Builds the one-sentence notice shown when an edit to the document fails, picking the wording
 * from the kind of action.
 */
#include "app/edit_notice.h"

#include "core/overloaded.h"

namespace remote {

// A save names the profile by the action's own new name, the other actions by `name`; deleting
// "Lab" with cause "disk full" gives “Lab” could not be deleted: disk full.
std::string edit_failure_notice(const RemoteAction& action, std::string_view name, std::string_view cause) {
    const auto quoted = [](std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; };
    const std::string what = std::visit(
        Overloaded{
            [&](const action::UpsertConnection& upsert) { return quoted(upsert.name) + " could not be saved"; },
            [&](const action::RenameConnection&) { return "The new name of " + quoted(name) + " could not be saved"; },
            [&](const action::SetFavorite&) { return "The favourite mark of " + quoted(name) + " could not be saved"; },
            [&](const action::DeleteConnection&) { return quoted(name) + " could not be deleted"; },
        },
        action);
    return what + ": " + std::string(cause) + ".";
}

}  // namespace remote
