/*
 * Drives a RemoteApp held by AppFixture the way a host would, then records each frame in a
 * RecordingScene. The constructor installs a clock that reads the fixture's `now`, lays out and
 * draws once, so hit regions exist before the first input. Key and click helpers pass events at
 * scale 1.0 and redraw, while move and the wheel helpers do not. Hit-region lookups compare
 * messages with `same_message`.
 */
#include "frame_fixture.h"

#include <gtest/gtest.h>

namespace remote::testing {
namespace {

// Messages match when they are the same alternative and the first identifying member present
// agrees. The members are checked in the order connection_id, field, item, request. Alternatives
// with none of these match any instance, so Select{a} and Select{b} differ while two
// ToggleNavigation{} values match.
bool same_message(const UiMessage& a, const UiMessage& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // std::get cannot throw here because the indices already matched.
            const T& y = std::get<T>(b);
            if constexpr (requires { x.connection_id; }) return x.connection_id == y.connection_id;
            if constexpr (requires { x.field; }) return x.field == y.field;
            if constexpr (requires { x.item; }) return x.item == y.item;
            if constexpr (requires { x.request; }) return x.request == y.request;
            return true;
        },
        a);
}

}  // namespace

FrameFixture::FrameFixture(std::vector<ConnectionProfile> profiles, double w, double h)
    : fixture(std::move(profiles)), width(w), height(h) {
    // The lambda reads `now` on every call, so advance() moves the time the app sees.
    app().set_clock([this] { return now; });
    layout(w, h);
    draw();
}

void FrameFixture::layout(double w, double h) {
    // Kept so tests can aim at positions relative to the current size, such as the bottom-right
    // corner.
    width = w;
    height = h;
    app().layout({0, 0, w, h}, 1.0);
}

void FrameFixture::draw() {
    // Clearing first means find_text sees only the latest frame.
    scene.clear();
    app().draw(scene, text);
}

bool FrameFixture::named_key(const std::string& name, host::Modifiers modifiers, bool pressed) {
    host::KeyEvent key{host::KeyKind::Named, name, "", modifiers, pressed};
    const bool handled = app().input(key, 1.0);
    draw();
    return handled;
}

bool FrameFixture::char_key(const std::string& character, host::Modifiers modifiers) {
    // When the modifiers count as a command, the key carries no text, so a shortcut such as Ctrl+N
    // types nothing.
    host::KeyEvent key{host::KeyKind::Character, character, modifiers.command() ? "" : character, modifiers, true};
    const bool handled = app().input(key, 1.0);
    draw();
    return handled;
}

void FrameFixture::click(host::Point point) {
    app().input(host::PointerButtonEvent{point, host::MouseButton::Primary, true, {}}, 1.0);
    app().input(host::PointerButtonEvent{point, host::MouseButton::Primary, false, {}}, 1.0);
    draw();
}

void FrameFixture::move(host::Point point) {
    // No redraw, so tooltip tests control when frames are drawn.
    app().input(host::PointerMoveEvent{point, {}}, 1.0);
}

// Scrolls at the fixed point (400, 400). Returns whether the app handled the event.
bool FrameFixture::wheel_lines(double lines) {
    host::WheelEvent wheel;
    wheel.position = {400, 400};
    wheel.line_dy = lines;
    return app().input(wheel, 1.0);
}

bool FrameFixture::wheel_pixels(double pixels) {
    host::WheelEvent wheel;
    wheel.position = {400, 400};
    wheel.has_pixel_delta = true;
    // The pixel delta counts only with has_pixel_delta set.
    wheel.pixel_dy = pixels;
    return app().input(wheel, 1.0);
}

host::Rect FrameFixture::region_of(const UiMessage& message) const {
    const auto& all = fixture.app->hit_regions().all();
    // Scans from the end so the last recorded region, drawn on top, wins. If nothing matches it
    // adds a non-fatal failure and returns an empty rect.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (same_message(it->message, message)) return it->rect;
    ADD_FAILURE() << "no hit region for message tag " << message.index();
    return {};
}

bool FrameFixture::has_region(const UiMessage& message) const {
    for (const HitRegion& region : fixture.app->hit_regions().all())
        if (same_message(region.message, message)) return true;
    return false;
}

std::vector<std::string> FrameFixture::visible_names() const {
    std::vector<std::string> names;
    // visible_order holds indices into profiles(), after filtering and sorting.
    for (std::size_t i : fixture.app->visible_order()) names.push_back(fixture.app->profiles()[i].name);
    return names;
}

}  // namespace remote::testing
