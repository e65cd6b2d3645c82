/*
 * Converts operation ids to and from UUID text through the platform's Uuid type, copying its 16
 * bytes either way, and names each result kind for replies.
 */
#include "host/app/operation_types.h"

#include "platform/base/uuid.h"

namespace host {

// The text form is the one connection ids use, so one strict UUID parser serves both.
OperationId OperationId::generate() {
    return OperationId{base::Uuid::generate().bytes};
}

std::optional<OperationId> OperationId::parse(std::string_view text) {
    auto id = base::Uuid::parse(text);
    // Text the UUID parser rejects gives no id.
    if (!id) return std::nullopt;
    return OperationId{id->bytes};
}

std::string OperationId::to_string() const {
    return base::Uuid{bytes}.to_string();
}

std::string_view result_name(RunResult::Kind kind) {
    switch (kind) {
        case RunResult::Kind::NotHandled: return "not-handled";
        case RunResult::Kind::Success: return "success";
        case RunResult::Kind::Failure: return "failure";
    }
    // Reached only for a value outside the named kinds, such as one cast from an integer; it reads
    // as not handled.
    return "not-handled";
}

std::string_view result_name(BeginResult::Kind kind) {
    switch (kind) {
        case BeginResult::Kind::NotHandled: return "not-handled";
        case BeginResult::Kind::Refused: return "refused";
        case BeginResult::Kind::Started: return "started";
        case BeginResult::Kind::Success: return "success";
    }
    return "not-handled";
}

std::string_view result_name(OperationOutcome::Kind kind) {
    switch (kind) {
        case OperationOutcome::Kind::Success: return "success";
        case OperationOutcome::Kind::Cancelled: return "cancelled";
        case OperationOutcome::Kind::Failure: return "failure";
    }
    // Unlike the other two, an unnamed outcome kind falls back to failure.
    return "failure";
}

}  // namespace host
