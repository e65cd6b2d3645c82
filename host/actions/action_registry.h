#pragma once
// Decoders of encoded actions, one per action kind. Applications insert theirs at start-up;
// the host decodes every encoded edit it receives through them.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "host/actions/typed_action.h"

namespace host {

struct ActionDecodeError {
    std::string kind;
    std::string message;  // the decoder's own, e.g. its JSON reader's
    bool operator==(const ActionDecodeError&) const = default;
};

// "<kind>: <message>"
std::string describe(const ActionDecodeError& error);

using DecodeResult = std::variant<std::unique_ptr<TypedAction>, ActionDecodeError>;
using ActionDecoder = std::function<DecodeResult(std::string_view payload)>;

class ActionRegistry {
public:
    // A decoder inserted under a kind that has one replaces it.
    void insert(std::string kind, ActionDecoder decoder);
    bool contains(std::string_view kind) const;
    std::size_t size() const { return decoders_.size(); }

    // An unknown kind is a decoding error of that kind.
    DecodeResult decode(std::string_view kind, std::string_view payload) const;

private:
    std::map<std::string, ActionDecoder, std::less<>> decoders_;
};

}  // namespace host
