/*
 * Gives mouse buttons lower-case names, with "primary" for values outside the enumeration.
 */
#include "host/ui/input/events.h"

namespace host {

std::string_view to_string(MouseButton button) {
    switch (button) {
        case MouseButton::Primary: return "primary";
        case MouseButton::Secondary: return "secondary";
        case MouseButton::Middle: return "middle";
    }
    return "primary";
}

}  // namespace host
