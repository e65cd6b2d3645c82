#pragma once
// An edit that an application decoded from its encoded form and that the host applies to the
// shared document inside its dispatch.
#include <string>

#include "host/document/document.h"
#include "platform/base/result.h"

namespace host {

class TypedAction {
public:
    virtual ~TypedAction() = default;

    // For logs and the history: the action's name and fields.
    virtual std::string debug_description() const = 0;

    // Makes the edit; the dispatch commits it. A failure may leave part of the edit applied.
    virtual base::Status apply(Document& document) const = 0;
};

}  // namespace host
