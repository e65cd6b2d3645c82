/*
 * Gives each session state the word the UI shows for it.
 */
#include "core/session_status.h"

namespace remote {

std::string_view session_status_name(SessionStatus::Kind kind) {
    switch (kind) {
        case SessionStatus::Kind::Connecting: return "Connecting";
        case SessionStatus::Kind::Connected: return "Connected";
        case SessionStatus::Kind::Closed: return "Closed";
        case SessionStatus::Kind::Unavailable: return "Unavailable";
        case SessionStatus::Kind::Failed: return "Failed";
    }
    // Reached only for a value outside the five named kinds.
    return "Unknown";
}

}  // namespace remote
