/*
 * Turns control requests into UI work: it serializes an accessibility tree to JSON and builds
 * synthetic key, pointer and wheel events from request members. The event builders read members
 * through optional readers that treat absence as an empty optional and a wrong type as an error,
 * so required members are checked on top of them. input_events_from_request picks the builder by
 * command name, and the caller delivers the returned events in order.
 */
#include "host/app/control_ui.h"

#include <optional>

#include "host/ui/input/utf8.h"
#include "platform/json/json_writer.h"

namespace host {
namespace {

using base::Result;
using JsonWriter = json::Writer;
using json::write_text;

// Recurses once per child, so nesting depth follows the tree; a node without bounds gets "bounds":
// null, and width and height are derived from the bounds rather than stored.
void write_node(JsonWriter& w, const AccessNode& node) {
    w.StartObject();
    w.Key("id");
    write_text(w, node.id);
    w.Key("role");
    write_text(w, to_string(node.role));
    w.Key("label");
    write_text(w, node.label);
    w.Key("description");
    write_text(w, node.description);
    w.Key("value");
    write_text(w, node.value);
    w.Key("states");
    w.StartObject();
    w.Key("selected");
    w.Bool(node.selected);
    w.Key("focused");
    w.Bool(node.focused);
    w.EndObject();
    w.Key("actions");
    w.StartArray();
    for (AccessAction action : node.actions) write_text(w, to_string(action));
    w.EndArray();
    w.Key("bounds");
    if (node.bounds) {
        w.StartObject();
        w.Key("x");
        w.Double(node.bounds->x0);
        w.Key("y");
        w.Double(node.bounds->y0);
        w.Key("width");
        w.Double(node.bounds->width());
        w.Key("height");
        w.Double(node.bounds->height());
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("children");
    w.StartArray();
    for (const AccessNode& child : node.children) write_node(w, child);
    w.EndArray();
    w.EndObject();
}

// The outer Result fails only on a wrong type; a missing member succeeds with an empty optional.
Result<std::optional<std::string>> optional_text(const rapidjson::Value& request, const char* name) {
    auto it = request.FindMember(name);
    if (it == request.MemberEnd()) return std::optional<std::string>();
    if (!it->value.IsString()) return base::fail(std::string("\"") + name + "\" must be a string");
    return std::optional<std::string>(std::string(it->value.GetString(), it->value.GetStringLength()));
}

Result<std::optional<bool>> optional_bool(const rapidjson::Value& request, const char* name) {
    auto it = request.FindMember(name);
    if (it == request.MemberEnd()) return std::optional<bool>();
    if (!it->value.IsBool()) return base::fail(std::string("\"") + name + "\" must be true or false");
    return std::optional<bool>(it->value.GetBool());
}

Result<std::optional<double>> optional_number(const rapidjson::Value& request, const char* name) {
    auto it = request.FindMember(name);
    if (it == request.MemberEnd()) return std::optional<double>();
    if (!it->value.IsNumber()) return base::fail(std::string("\"") + name + "\" must be a number");
    return std::optional<double>(it->value.GetDouble());
}

// Turns absence into an error on top of optional_number, so "x" and "y" are required where this is
// used.
Result<double> number(const rapidjson::Value& request, const char* name) {
    auto value = optional_number(request, name);
    if (!value) return std::move(value).take_error();
    if (!*value) return base::fail(std::string("missing \"") + name + "\"");
    return **value;
}

// "modifiers": the W3C modifier key names held, ["Control","Shift","Alt","Meta"].
Result<Modifiers> modifiers(const rapidjson::Value& request) {
    // No "modifiers" means none held; a repeated name just sets its flag again, but any unknown
    // name fails the whole request.
    Modifiers held;
    auto it = request.FindMember("modifiers");
    if (it == request.MemberEnd()) return held;
    constexpr const char* kError = "\"modifiers\" must be an array of \"Control\", \"Shift\", \"Alt\", \"Meta\"";
    if (!it->value.IsArray()) return base::fail(kError);
    for (const auto& name : it->value.GetArray()) {
        if (!name.IsString()) return base::fail(kError);
        const std::string_view n(name.GetString(), name.GetStringLength());
        if (n == "Control")
            held.ctrl = true;
        else if (n == "Shift")
            held.shift = true;
        else if (n == "Alt")
            held.alt = true;
        else if (n == "Meta")
            held.meta = true;
        else
            return base::fail(kError);
    }
    return held;
}

Result<std::vector<InputEvent>> key_events(const rapidjson::Value& request) {
    auto key = optional_text(request, "key");
    if (!key) return std::move(key).take_error();
    // An empty "key" counts as missing, because a key needs at least one code point to be
    // classified.
    if (!*key || (*key)->empty()) return base::fail("missing \"key\"");
    auto code = optional_text(request, "code");
    if (!code) return std::move(code).take_error();
    auto typed = optional_text(request, "text");
    if (!typed) return std::move(typed).take_error();
    auto pressed = optional_bool(request, "pressed");
    if (!pressed) return std::move(pressed).take_error();
    auto repeat = optional_bool(request, "repeat");
    if (!repeat) return std::move(repeat).take_error();
    auto held = modifiers(request);
    if (!held) return std::move(held).take_error();

    KeyEvent event;
    // W3C key values: one character is what the key types, anything longer names the key.
    event.kind = utf8::count_code_points(**key) == 1 ? KeyKind::Character : KeyKind::Named;
    event.key = **key;
    event.modifiers = *held;
    // A missing "code" becomes "Unidentified" rather than an empty string.
    event.code = code->value_or("Unidentified");
    // An explicit "text" always wins; otherwise only a character key pressed without Control, Alt
    // or Meta types its own key, so "a" with Shift types "a" and "a" with Control types nothing.
    if (*typed) {
        event.text = **typed;
    } else if (event.kind == KeyKind::Character && !held->ctrl && !held->alt && !held->meta) {
        event.text = event.key;
    }
    event.repeat = repeat->value_or(false);
    // A given "pressed" sends that one event; without it a press is followed by a release that
    // never repeats, so {"key":"a"} types "a" once.
    if (*pressed) {
        event.pressed = **pressed;
        return std::vector<InputEvent>{event};
    }
    KeyEvent release = event;
    release.pressed = false;
    release.repeat = false;
    return std::vector<InputEvent>{event, release};
}

Result<MouseButton> button(const rapidjson::Value& request) {
    auto name = optional_text(request, "button");
    if (!name) return std::move(name).take_error();
    // An absent button means primary.
    if (!*name || **name == "primary") return MouseButton::Primary;
    if (**name == "secondary") return MouseButton::Secondary;
    if (**name == "middle") return MouseButton::Middle;
    return base::fail("\"button\" must be \"primary\", \"secondary\" or \"middle\"");
}

Result<std::vector<InputEvent>> pointer_events(const rapidjson::Value& request) {
    auto action = optional_text(request, "action");
    if (!action) return std::move(action).take_error();
    const bool has_button = request.HasMember("button");
    // Without "action", a present "button" member means click and otherwise move; a "button" that
    // is not a string still fails later in button().
    const std::string kind = action->value_or(has_button ? "click" : "move");
    // Leave is decided before coordinates are read, so it needs no "x" or "y".
    if (kind == "leave") return std::vector<InputEvent>{PointerLeaveEvent{}};
    if (kind != "move" && kind != "press" && kind != "release" && kind != "click")
        return base::fail("\"action\" must be \"move\", \"press\", \"release\", \"click\" or \"leave\"");
    auto x = number(request, "x");
    if (!x) return std::move(x).take_error();
    auto y = number(request, "y");
    if (!y) return std::move(y).take_error();
    auto held = modifiers(request);
    if (!held) return std::move(held).take_error();
    auto which = button(request);
    if (!which) return std::move(which).take_error();

    // Every other action first moves the pointer to the point, so a click yields move, press and
    // release in that order.
    const Point at{*x, *y};
    std::vector<InputEvent> events{PointerMoveEvent{at, *held}};
    if (kind == "press" || kind == "click") events.emplace_back(PointerButtonEvent{at, *which, true, *held});
    if (kind == "release" || kind == "click") events.emplace_back(PointerButtonEvent{at, *which, false, *held});
    return events;
}

Result<std::vector<InputEvent>> wheel_events(const rapidjson::Value& request) {
    auto x = number(request, "x");
    if (!x) return std::move(x).take_error();
    auto y = number(request, "y");
    if (!y) return std::move(y).take_error();
    auto dx = optional_number(request, "dx");
    if (!dx) return std::move(dx).take_error();
    auto dy = optional_number(request, "dy");
    if (!dy) return std::move(dy).take_error();
    auto unit = optional_text(request, "unit");
    if (!unit) return std::move(unit).take_error();
    auto held = modifiers(request);
    if (!held) return std::move(held).take_error();

    WheelEvent event;
    event.position = Point{*x, *y};
    event.modifiers = *held;
    // The unit defaults to line and missing deltas to 0; a pixel unit sets has_pixel_delta and
    // leaves the line deltas at their defaults, so unit "pixel" with dy -120 gives pixel_dy -120.
    const std::string u = unit->value_or("line");
    if (u == "pixel") {
        event.has_pixel_delta = true;
        event.pixel_dx = dx->value_or(0);
        event.pixel_dy = dy->value_or(0);
    } else if (u == "line") {
        event.line_dx = dx->value_or(0);
        event.line_dy = dy->value_or(0);
    } else {
        return base::fail("\"unit\" must be \"line\" or \"pixel\"");
    }
    return std::vector<InputEvent>{event};
}

}  // namespace

// Writes the whole tree, from the given root down, as a single JSON value.
std::string access_tree_json(const AccessNode& tree) {
    json::Output out;
    write_node(out.writer(), tree);
    return out.text();
}

// Only "key", "pointer" and "wheel" build events; any other name is an error.
Result<std::vector<InputEvent>> input_events_from_request(std::string_view command, const rapidjson::Value& request) {
    if (command == "key") return key_events(request);
    if (command == "pointer") return pointer_events(request);
    if (command == "wheel") return wheel_events(request);
    return base::fail("not an input command");
}

}  // namespace host
