/*
 * Implements the connection form's rules as free functions over ConnectionForm, with the profile
 * list passed in where needed. Opening a form resets its flags. field_slot maps each TextField to
 * its string in one switch, used for both reading and writing. Changing the kind or picking a
 * device keeps the port and authentication in line with the kind. Which problems show depends on
 * prefix matches against the touched flags until a failed save sets show_all_problems; save_form
 * then either rejects with a field to focus or builds the profile and its upsert action.
 */
#include "app/form/connection_form.h"

#include <algorithm>
#include <array>

#include "doc/unicode_text.h"
#include "doc/validation.h"
#include "host/ui/widgets/text_input.h"

namespace remote {
namespace {

// RDP shares the SSH cycle, VNC drops the user field, Orvi has only name and host, and every cycle
// has at least two fields.
constexpr std::array<TextField, 5> kSshCycle = {TextField::Name, TextField::Host, TextField::Port, TextField::User,
                                                TextField::Group};
constexpr std::array<TextField, 4> kVncCycle = {TextField::Name, TextField::Host, TextField::Port, TextField::Group};
constexpr std::array<TextField, 2> kOrviCycle = {TextField::Name, TextField::Host};

bool allows(ConnectionKind kind, AuthMethod auth) {
    auto methods = allowed_auth_methods(kind);
    return std::find(methods.begin(), methods.end(), auth) != methods.end();
}

// substr clamps to the text's length, so a prefix longer than the text never matches.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

const ConnectionProfile* find_profile(const std::vector<ConnectionProfile>& profiles, const ConnectionId& id) {
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const ConnectionProfile& p) { return p.id == id; });
    return it == profiles.end() ? nullptr : &*it;
}

// The field's text inside the fields, const or not; none for the search field.
template <class Fields>
auto field_slot(Fields& fields, TextField field) -> decltype(&fields.name) {
    // One template serves both const and mutable fields; Search has no slot in the form, and the
    // fall-through null covers enum values outside the cases.
    switch (field) {
        case TextField::Search: return nullptr;
        case TextField::Name: return &fields.name;
        case TextField::Host: return &fields.host;
        case TextField::Port: return &fields.port;
        case TextField::User: return &fields.user;
        case TextField::Group: return &fields.group;
    }
    return nullptr;
}

// Only the flags are reset; the fields and the device list are left as they were.
void clear_flags(ConnectionForm& form) {
    form.show_all_problems = false;
    form.name_touched = false;
    form.host_touched = false;
    form.port_touched = false;
}

}  // namespace

ConnectionFields new_connection_fields() {
    ConnectionFields fields;
    fields.port = "22";
    fields.kind = ConnectionKind::Ssh;
    fields.auth = AuthMethod::Password;
    return fields;
}

FormUpdate open_new_form(ConnectionForm& form) {
    form.fields = new_connection_fields();
    form.editing_id.reset();
    clear_flags(form);
    return {true, TextField::Name};
}

std::optional<FormUpdate> open_edit_form(ConnectionForm& form, const std::vector<ConnectionProfile>& profiles,
                                         const ConnectionId& id) {
    const ConnectionProfile* profile = find_profile(profiles, id);
    // The form is left untouched when the id is not listed.
    if (!profile) return std::nullopt;
    form.fields = profile_to_fields(*profile);
    form.editing_id = id;
    clear_flags(form);
    return FormUpdate{true, TextField::Name};
}

// Keeps only ASCII digits, in order: "2a2 " becomes "22", and bytes of any other character are
// dropped.
std::string port_digits(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
}

std::optional<std::string> set_field_text(ConnectionForm& form, TextField field, std::string_view text) {
    std::string* slot = field_slot(form.fields, field);
    if (!slot) return std::nullopt;
    // Other fields keep the text verbatim and never ask the input to change.
    if (field != TextField::Port) {
        slot->assign(text);
        return std::nullopt;
    }
    *slot = port_digits(text);
    // "8080" is unchanged, so nothing is returned; "8o80" is stored as "880" and that is returned
    // for the input to show.
    if (*slot == text) return std::nullopt;
    return *slot;
}

void copy_input_into_form(ConnectionForm& form, TextField field, host::TextInput& input) {
    // The input is rewritten only when the port text was reduced, so ordinary typing keeps its
    // caret.
    if (auto reduced = set_field_text(form, field, input.text())) input.set_text(*reduced);
}

const std::string& field_text(const ConnectionForm& form, TextField field) {
    // A static empty string lets the reference stay valid for the Search field.
    static const std::string empty;
    const std::string* slot = field_slot(form.fields, field);
    return slot ? *slot : empty;
}

// Only name, host and port have touched flags; losing focus on any other field changes nothing.
void mark_touched(ConnectionForm& form, TextField field) {
    if (field == TextField::Name) form.name_touched = true;
    if (field == TextField::Host) form.host_touched = true;
    if (field == TextField::Port) form.port_touched = true;
}

FormUpdate set_kind(ConnectionForm& form, ConnectionKind kind) {
    ConnectionFields& fields = form.fields;
    fields.kind = kind;
    // Orvi has no port and always uses device identity; other kinds get their default port when
    // the port is blank or "0", so switching from Orvi to VNC fills one in while a typed "2222"
    // survives.
    if (kind == ConnectionKind::Orvi) {
        fields.port.clear();
        fields.auth = AuthMethod::DeviceIdentity;
    } else {
        std::string_view port = trim_white_space(fields.port);
        if (port.empty() || port == "0") fields.port = std::to_string(default_port(kind));
    }
    // Runs after the kind branch so that an auth method the new kind disallows falls back to the
    // kind's first allowed method.
    if (!allows(kind, fields.auth)) fields.auth = allowed_auth_methods(kind).front();
    return {true, std::nullopt};
}

bool set_auth(ConnectionForm& form, AuthMethod auth, InputSource source) {
    // Pointer picks are stored without the kind check.
    if (source == InputSource::Accessibility && !allows(form.fields.kind, auth)) return false;
    form.fields.auth = auth;
    return true;
}

std::optional<FormUpdate> select_device(ConnectionForm& form, std::size_t index) {
    if (index >= form.devices.size()) return std::nullopt;
    const DiscoveredDevice& device = form.devices[index];
    form.fields.name = device.name;
    form.fields.host = device.node;
    form.fields.kind = ConnectionKind::Orvi;
    form.fields.auth = AuthMethod::DeviceIdentity;
    form.fields.port.clear();
    return FormUpdate{true, TextField::Name};
}

std::vector<std::string> visible_problems(const ConnectionForm& form) {
    std::vector<std::string> problems = validate_fields(form.fields);
    if (form.show_all_problems) return problems;
    // Each sentence is kept only once its field was touched, matched by sentence prefix; sentences
    // matching no prefix, such as authentication ones, stay hidden until show_all_problems is set.
    std::erase_if(problems, [&](const std::string& problem) {
        if (starts_with(problem, kNameRequired) || starts_with(problem, kNameTooLong)) return !form.name_touched;
        if (starts_with(problem, kHostRequired) ||
            starts_with(problem, "Orvi device node must be an exact certified endpoint id"))
            return !form.host_touched;
        if (starts_with(problem, "Port")) return !form.port_touched;
        return true;  // authentication sentences wait for the first save attempt
    });
    return problems;
}

std::span<const TextField> tab_cycle(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::Ssh:
        case ConnectionKind::Rdp: return kSshCycle;
        case ConnectionKind::Vnc: return kVncCycle;
        case ConnectionKind::Orvi: return kOrviCycle;
    }
    return kSshCycle;
}

bool field_present(ConnectionKind kind, TextField field) {
    auto cycle = tab_cycle(kind);
    return std::find(cycle.begin(), cycle.end(), field) != cycle.end();
}

TextField next_tab_field(ConnectionKind kind, std::optional<TextField> focused) {
    auto cycle = tab_cycle(kind);
    if (!focused) return cycle.front();
    auto it = std::find(cycle.begin(), cycle.end(), *focused);
    // A focused field that the kind does not show, such as a user field after switching to VNC,
    // moves to the cycle's second field.
    if (it == cycle.end()) return cycle[1];
    ++it;
    // Tab wraps from the last field to the first, for example from Group back to Name for SSH.
    return it == cycle.end() ? cycle.front() : *it;
}

SaveDecision save_form(ConnectionForm& form, const std::vector<ConnectionProfile>& profiles) {
    const ConnectionFields& fields = form.fields;
    // A failed save shows every problem from now on; focus goes to the first matching problem in
    // this order: name, blank host, Orvi host, then blank port outside Orvi; with none of these,
    // for example only an authentication problem, focus stays where it is.
    if (!validate_fields(fields).empty()) {
        form.show_all_problems = true;
        std::optional<TextField> focus;
        std::string_view host = trim_white_space(fields.host);
        const std::vector<std::string> problems = validate_fields(fields);
        const bool name_problem = std::any_of(problems.begin(), problems.end(), [](const std::string& problem) {
            return starts_with(problem, kNameRequired) || starts_with(problem, kNameTooLong);
        });
        if (name_problem) {
            focus = TextField::Name;
        } else if (host.empty()) {
            focus = TextField::Host;
        } else if (fields.kind == ConnectionKind::Orvi && profile_problem(fields.kind, fields.auth, fields.host)) {
            focus = TextField::Host;
        } else if (fields.kind != ConnectionKind::Orvi && trim_white_space(fields.port).empty()) {
            focus = TextField::Port;
        }
        return save_decision::Rejected{focus};
    }
    // A new profile gets a freshly generated id, so the listed lookup below only matches when
    // editing.
    const ConnectionId id = form.editing_id ? *form.editing_id : ConnectionId::generate();
    ConnectionProfile profile = fields_to_profile(fields, id);
    // The favourite mark, presence and last-used label are not on the form, so an edit copies them
    // from the listed profile.
    if (const ConnectionProfile* listed = find_profile(profiles, id)) {
        profile.favorite = listed->favorite;
        profile.presence = listed->presence;
        profile.last_used = listed->last_used;
    }
    // The action carries only the fields the form edits, not the favourite mark, presence or
    // last-used label.
    action::UpsertConnection upsert{profile.id,   profile.name, profile.host, profile.port,
                                    profile.user, profile.kind, profile.auth, profile.group};
    return save_decision::Accepted{std::move(profile), std::move(upsert)};
}

}  // namespace remote
