/*
 * Gives each text field its placeholder; the final return is reached only for a value outside the
 * enum and yields an empty view.
 */
#include "app/ui_message.h"

namespace remote {

std::string_view placeholder(TextField field) {
    switch (field) {
        case TextField::Search: return "Search machines\u2026  ( / )";
        case TextField::Name: return "My machine";
        case TextField::Host: return "hostname or IP";
        case TextField::Port: return "Port";
        case TextField::User: return "username";
        case TextField::Group: return "group (optional)";
    }
    return {};
}

}  // namespace remote
