// Whatever decodes as an action or an operation must write back to JSON that decodes to an
// equal value; nothing may crash, leak or recurse without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/action_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto action = remote::decode_action(text); action.ok()) {
        const remote::EncodedAction encoded = remote::encode_action(*action);
        auto again = remote::decode_action(encoded.json);
        if (!again.ok() || !(*again == *action)) std::abort();
        if (remote::encode_action(*again) != encoded) std::abort();
    }

    auto operation = remote::decode_operation(remote::kRemoteOperationKind, text);
    if (!operation.has_value()) std::abort();
    if (operation->ok()) {
        const remote::EncodedAction encoded = remote::encode_operation(operation->value());
        auto again = remote::decode_operation(encoded.kind, encoded.json);
        if (!again || !again->ok() || !(again->value() == operation->value())) std::abort();
    }
    if (remote::decode_operation(remote::kRemoteActionKind, text).has_value()) std::abort();
    return 0;
}
