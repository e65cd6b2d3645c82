/*
 * Names an action by its variant index in the shared VariantNames table and turns that name into
 * the host's humanized label.
 */
#include "actions/remote_action.h"

#include "actions/vocabulary_shapes.h"
#include "host/actions/humanize.h"

namespace remote {

std::string_view variant_name(const RemoteAction& action) {
    // Indexes by the alternative's position, so the table and the variant order must match.
    return json::VariantNames<RemoteAction>::names[action.index()];
}

std::string action_label(const RemoteAction& action) {
    return host::humanize_identifier(variant_name(action));
}

}  // namespace remote
