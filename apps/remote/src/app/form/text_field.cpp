/*
 * Maps each TextField to its placeholder, id suffix, drawn label and access label. Only the host
 * field's texts depend on the form's kind, switching on whether it is Orvi. A value none of the
 * cases names gives the empty text.
 */
#include "app/form/text_field.h"

namespace remote {

std::string_view form_placeholder(TextField field, ConnectionKind form_kind) {
    switch (field) {
        // The hint names the / key, which focuses this field while the list is shown.
        case TextField::Search: return "Search machines\u2026  ( / )";
        case TextField::Name: return "My machine";
        case TextField::Host:
            return form_kind == ConnectionKind::Orvi ? "certified Orvi endpoint id" : "hostname or IP";
        case TextField::Port: return "Port";
        case TextField::User: return "username";
        case TextField::Group: return "group (optional)";
    }
    return "";
}

// Each field gets a distinct suffix, so ids built from it tell the inputs apart.
std::string_view field_suffix(TextField field) {
    switch (field) {
        case TextField::Search: return "search";
        case TextField::Name: return "name";
        case TextField::Host: return "host";
        case TextField::Port: return "port";
        case TextField::User: return "user";
        case TextField::Group: return "group";
    }
    return "";
}

std::string_view visible_label(TextField field, ConnectionKind form_kind) {
    switch (field) {
        // The search field is drawn by the list, not the form, so it gets no form label.
        case TextField::Search: return "";
        case TextField::Name: return "Name";
        case TextField::Host: return form_kind == ConnectionKind::Orvi ? "Device node" : "Host";
        case TextField::Port: return "";
        case TextField::User: return "User";
        case TextField::Group: return "Group";
    }
    return "";
}

std::string_view access_label(TextField field, ConnectionKind form_kind) {
    switch (field) {
        case TextField::Search: return "";  // the list labels its own search field
        case TextField::Name: return "Connection name";
        // For a non-Orvi form this spells out "Host name or IP address" where the drawn label says
        // only "Host".
        case TextField::Host: return form_kind == ConnectionKind::Orvi ? "Device node" : "Host name or IP address";
        // Port has no drawn label but is still named for assistive technology.
        case TextField::Port: return "Port";
        case TextField::User: return "User name";
        case TextField::Group: return "Group";
    }
    return "";
}

}  // namespace remote
