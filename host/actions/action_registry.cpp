/*
 * Maps action kinds to decoders in a map whose comparator is transparent, so lookups by
 * string_view build no string.
 */
#include "host/actions/action_registry.h"

namespace host {

std::string describe(const ActionDecodeError& error) {
    return error.kind + ": " + error.message;
}

void ActionRegistry::insert(std::string kind, ActionDecoder decoder) {
    decoders_.insert_or_assign(std::move(kind), std::move(decoder));
}

bool ActionRegistry::contains(std::string_view kind) const {
    return decoders_.find(kind) != decoders_.end();
}

// An unknown kind yields an error rather than calling a decoder, so the caller can always branch
// on the variant.
DecodeResult ActionRegistry::decode(std::string_view kind, std::string_view payload) const {
    const auto found = decoders_.find(kind);
    if (found == decoders_.end()) {
        return ActionDecodeError{std::string(kind), "no decoder is registered for this action kind"};
    }
    return found->second(payload);
}

}  // namespace host
