#pragma once
// The connection form's state and rules: opening it, typing into it, switching kind and
// authentication, filling it from a discovered device, which problems it shows, the Tab order,
// and the decision a save attempt makes. Pure over the form and the cached profile list; the
// caller owns focus, the text inputs, the view and the dispatch.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "actions/remote_action.h"
#include "app/form/text_field.h"
#include "doc/profile.h"
#include "doc/sample_data.h"

namespace host {
class TextInput;
}

namespace remote {

struct ConnectionForm {
    ConnectionFields fields;
    std::optional<ConnectionId> editing_id;  // none for a new profile
    bool show_all_problems = false;
    bool name_touched = false;
    bool host_touched = false;
    bool port_touched = false;
    std::vector<DiscoveredDevice> devices;  // fixed for the application's lifetime
};

// What the caller does after a form change: copy the form into the text inputs (and the
// host placeholder, which follows the kind) and move focus.
struct FormUpdate {
    bool refill_inputs = false;
    std::optional<TextField> focus;
    bool operator==(const FormUpdate&) const = default;
};

// A new profile's fields: port "22", SSH, password, every text empty.
ConnectionFields new_connection_fields();

// Clears the four flags and takes the new fields; focus goes to the name field.
FormUpdate open_new_form(ConnectionForm& form);
// Takes the listed profile's fields; nothing happens (and nothing is returned) for an id that
// is not listed.
std::optional<FormUpdate> open_edit_form(ConnectionForm& form, const std::vector<ConnectionProfile>& profiles,
                                         const ConnectionId& id);

// The ASCII digits of the text, in order.
std::string port_digits(std::string_view text);

// Stores typed text in the field (the search field is not the form's and is ignored). The
// port keeps only its digits; when that changed the text, the reduced text is returned for
// the input to show, with the caret at its end.
std::optional<std::string> set_field_text(ConnectionForm& form, TextField field, std::string_view text);
// The same, reading the input's text and replacing it when the port reduction changed it.
// Typing and accessibility set-text both go through here.
void copy_input_into_form(ConnectionForm& form, TextField field, host::TextInput& input);

// The form field's text, for refilling its input.
const std::string& field_text(const ConnectionForm& form, TextField field);

// A field losing focus: the name, host and port fields remember it.
void mark_touched(ConnectionForm& form, TextField field);

FormUpdate set_kind(ConnectionForm& form, ConnectionKind kind);

enum class InputSource { Pointer, Accessibility };
// Assistive technology may pick only a method the kind allows; false when refused.
bool set_auth(ConnectionForm& form, AuthMethod auth, InputSource source);

// Fills name, host, kind and authentication from the device; nothing for an index beyond
// the list.
std::optional<FormUpdate> select_device(ConnectionForm& form, std::size_t index);

// The validation sentences the user may see now.
std::vector<std::string> visible_problems(const ConnectionForm& form);

// Whether the form shows the field for its kind.
bool field_present(ConnectionKind kind, TextField field);
// The fields Tab cycles through, in order.
std::span<const TextField> tab_cycle(ConnectionKind kind);
// Where Tab moves focus from `focused`.
TextField next_tab_field(ConnectionKind kind, std::optional<TextField> focused);

namespace save_decision {
// Nothing saved; every problem is shown from now on and focus moves when `focus` is set.
struct Rejected {
    std::optional<TextField> focus;
    bool operator==(const Rejected&) const = default;
};
// The caller dispatches the action (which puts the profile into the cached list at once),
// selects the profile, shows the list and drops focus.
struct Accepted {
    ConnectionProfile profile;
    action::UpsertConnection upsert;
    bool operator==(const Accepted&) const = default;
};
}  // namespace save_decision
using SaveDecision = std::variant<save_decision::Rejected, save_decision::Accepted>;

// A new profile gets a fresh id; an edited one keeps its id and the listed profile's
// favourite mark, presence and last-used label.
SaveDecision save_form(ConnectionForm& form, const std::vector<ConnectionProfile>& profiles);

}  // namespace remote
