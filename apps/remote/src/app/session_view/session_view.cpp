/*
 * Draws the session view into a scene and returns a SessionViewFrame telling the caller where the
 * buttons, surface, drawn image, pan bars and menu ended up, for hit-testing the next input.
 * draw_session_view picks the page with choose_session_page and hands it to a Painter, which holds
 * the scene, text renderer, tokens and input for one call and fills its frame as each part is
 * drawn. Positions come from the session_geometry and session_menu functions, so the rectangles in
 * the frame are the ones painted. On the live page the header comes first, then the terminal or
 * image, the fullscreen hint and last the menu, so each lies over what came before.
 */
#include "app/session_view/session_view.h"

#include <string>

#include "app/form/text_wrap.h"
#include "app/session_view/terminal_drawing.h"
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/surfaces.h"
#include "host/ui/widgets/terminal_palette.h"

namespace remote {

namespace {

constexpr double kCardPadding = 24;
constexpr double kBadgeSize = 34;
constexpr double kNameSize = 20;
constexpr double kCardTextSize = 13;
constexpr double kPillHeight = 28;
constexpr double kDotSize = 8;
constexpr double kHeaderNameSize = 14;
constexpr double kHeaderDetailSize = 12;
constexpr double kHeaderNameInset = 18;
constexpr double kHeaderDetailGap = 22;
constexpr double kWaitingTextSize = 13;
constexpr double kHintSize = 12;

constexpr std::string_view kWaiting = "Connected — waiting for the first framebuffer update…";
constexpr std::string_view kFullscreenHint = "Esc to exit fullscreen";

// Lives for one draw call; `frame` starts empty and its methods add to it in drawing order.
struct Painter {
    host::Scene& scene;
    const host::TextRenderer& text;
    const host::ColorTokens& tokens;
    const SessionViewInput& input;
    SessionViewFrame frame;

    // Retry and Trust key are primary, Forget key and Disconnect danger, every other button
    // secondary.
    host::ButtonKind button_kind(SessionButton button) const {
        switch (button) {
            case SessionButton::Retry:
            case SessionButton::TrustKey: return host::ButtonKind::Primary;
            case SessionButton::ForgetKey:
            case SessionButton::Disconnect: return host::ButtonKind::Danger;
            default: return host::ButtonKind::Secondary;
        }
    }

    void buttons(const std::vector<ButtonRegion>& regions) {
        for (const ButtonRegion& region : regions) {
            // Hover and press come from the pointer; with no pointer every button draws in its
            // default state.
            const host::ButtonState state = input.pointer
                                                ? host::button_state(region.rect, *input.pointer, input.pointer_down)
                                                : host::ButtonState{};
            host::draw_button(scene, text, region.rect, button_label(region.button, input.fit),
                              button_kind(region.button), state, tokens);
            // Each drawn button is recorded with its rectangle so a click can be matched to it.
            frame.buttons.push_back(region);
        }
    }

    // The colour of the pill's dot.
    host::Color tone_color(StatusTone tone) const {
        switch (tone) {
            case StatusTone::InProgress: return tokens.accent;
            case StatusTone::Error: return tokens.danger;
            case StatusTone::Neutral: break;
        }
        return tokens.text_muted;
    }

    void profile_gone(const host::Rect& content) {
        host::draw_text_in(scene, text, content, kProfileGoneText, 14, tokens.text_muted, host::kWeightRegular, true);
    }

    void status_card(const host::Rect& content, const StatusPage& page, const ConnectionProfile& profile) {
        // Sentences wrap inside the card, which grows by a line for each wrapped one.
        std::vector<std::string> lines;
        for (const std::string& sentence : page.lines) {
            // Wrapping to the card's own text width before sizing it is what makes the line count
            // match the card: sentences wrapping to 2 and 1 lines give 3 lines and a card 336 + 66
            // = 402 high.
            auto wrapped = wrap_text(text, sentence, kCardTextSize, status_card_text_width(content));
            lines.insert(lines.end(), wrapped.begin(), wrapped.end());
        }
        const host::Rect card = status_card_rect(content, lines.size());
        host::draw_card(scene, card, tokens);
        // A word wider than the card is cut at its edge rather than spilling over the window.
        scene.push_layer(card, 1.0, host::kCardRadius);
        const double x = card.x0 + kCardPadding;
        double y = card.y0 + kCardPadding;

        const host::Rect badge = host::Rect::from_size(x, y, kBadgeSize, kBadgeSize);
        scene.fill_rounded_rect(badge, 8, tokens.surface_raised);
        host::draw_text_in(scene, text, badge, short_kind_label(profile.kind), 11, tokens.text, host::kWeightSemibold,
                           true);
        // Fixed steps down the card: badge, name, kind line, pill, then the sentences.
        y += kBadgeSize + 16;

        text.draw_at(scene, profile.name, {x, y}, kNameSize, tokens.text, host::kWeightSemibold);
        y += 32;
        const std::string kind_line = std::string(label(profile.kind)) + " · " + connection_target_text(profile);
        text.draw_at(scene, kind_line, {x, y}, kCardTextSize, tokens.text_muted);
        y += 32;

        const double title_width = text.measure(page.title, kCardTextSize, host::kWeightSemibold).width;
        // 40 extra leaves room for the dot at 12 in, the text starting at 28 and padding after it.
        const host::Rect pill = host::Rect::from_size(x, y, title_width + 40, kPillHeight);
        scene.fill_rounded_rect(pill, kPillHeight / 2, tokens.surface_sunken);
        const double dot_y = pill.center().y - kDotSize / 2;
        scene.fill_rounded_rect(host::Rect::from_size(pill.x0 + 12, dot_y, kDotSize, kDotSize), kDotSize / 2,
                                tone_color(page.tone));
        host::draw_text_in(scene, text, {pill.x0 + 28, pill.y0, pill.x1, pill.y1}, page.title, kCardTextSize,
                           tokens.text, host::kWeightSemibold);
        y += kPillHeight + 20;

        for (const std::string& line : lines) {
            text.draw_at(scene, line, {x, y}, kCardTextSize, tokens.text);
            y += kCardLineSpacing;
        }
        scene.pop_layer();
        // Drawn after the layer is popped, so the buttons are not clipped by it.
        buttons(status_card_buttons(card, status_page_buttons(page, profile.kind, input.host_key)));
    }

    void header(const host::Rect& band, const std::vector<ButtonRegion>& regions, const ConnectionProfile& profile) {
        scene.fill_rect(band, tokens.surface);
        host::draw_edge(scene, band, host::Edge::Bottom, tokens.border);
        double text_right = band.x1;
        // Text stops 12 before the leftmost button, so a long name or detail is clipped instead of
        // running under the buttons.
        for (const ButtonRegion& region : regions) text_right = std::min(text_right, region.rect.x0 - 12);
        scene.push_layer({band.x0, band.y0, text_right, band.y1}, 1.0);
        const host::TextMetrics name = text.measure(profile.name, kHeaderNameSize, host::kWeightSemibold);
        const double name_x = band.x0 + kHeaderNameInset;
        // The name is centred vertically in the band by its measured height.
        text.draw_at(scene, profile.name, {name_x, band.y0 + (band.height() - name.height()) / 2}, kHeaderNameSize,
                     tokens.text, host::kWeightSemibold);
        std::string detail = live_header_detail(profile);
        // The window title a terminal program set follows the target.
        if (input.terminal && !input.terminal->title().empty()) detail += " · " + input.terminal->title();
        if (input.view_only) detail += " · view only";
        const host::TextMetrics detail_metrics = text.measure(detail, kHeaderDetailSize);
        // The detail starts 22 after the name's measured width, centred by its own height.
        text.draw_at(scene, detail,
                     {name_x + name.width + kHeaderDetailGap, band.y0 + (band.height() - detail_metrics.height()) / 2},
                     kHeaderDetailSize, tokens.text_muted);
        scene.pop_layer();
        buttons(regions);
    }

    void image_surface(const host::Rect& surface) {
        // Black where the image does not reach; the image is opaque, so one rectangle under all.
        scene.fill_rect(surface, host::rgb(0, 0, 0));
        if (!input.image) {
            text.draw_at(scene, kWaiting, waiting_text_origin(surface), kWaitingTextSize, tokens.text_muted);
            return;
        }
        // Fit scales the image into the surface; unscaled, `pan` picks which part shows.
        const host::Rect drawn = image_rect(surface, input.image->width, input.image->height, input.fit, input.pan);
        // Unscaled, a larger image is cut by the surface, and bars show where the view is.
        scene.push_layer(surface, 1.0);
        scene.draw_image(input.image, drawn);
        // Drawn inside the layer, so the remote pointer is cut at the surface edge like the image.
        remote_pointer(surface, drawn);
        scene.pop_layer();
        frame.drawn_image = drawn;
        // A fitted image lies wholly inside the surface, so it needs no bars.
        if (input.fit) return;
        frame.pan_bars = pan_bars(surface, input.image->width, input.image->height, input.pan);
        for (const PanBar& bar : frame.pan_bars) {
            scene.fill_rect(bar.track, tokens.scrim.with_opacity(0.5));
            scene.fill_rounded_rect(bar.thumb, kPanBarThickness / 2, tokens.text_muted);
        }
    }

    // The remote pointer's shape where the pointer is, scaled as the image is.
    void remote_pointer(const host::Rect& surface, const host::Rect& drawn) {
        // hides_pointer is set only when the remote shape is drawn, so the caller hides the host's
        // pointer just then.
        const std::optional<host::Rect> shape = remote_pointer_rect(input, surface, drawn);
        if (!shape) return;
        frame.hides_pointer = true;
        scene.draw_image(input.cursor, *shape);
    }

    void fullscreen_hint(const host::Rect& surface) {
        const host::Point origin = fullscreen_hint_origin(surface);
        const host::TextMetrics m = text.measure(kFullscreenHint, kHintSize);
        // The backdrop reaches 8 past the text on each side and 4 above and below.
        scene.fill_rounded_rect({origin.x - 8, origin.y - 4, origin.x + m.width + 8, origin.y + m.height() + 4}, 6,
                                tokens.scrim.with_opacity(0.6));
        text.draw_at(scene, kFullscreenHint, origin, kHintSize, tokens.text);
    }

    // A box with the entries as rows: the focused or hovered one raised, a switch with its box
    // ticked or not, a disabled entry dimmed.
    void menu(const host::Rect& surface, const std::optional<host::Rect>& anchor) {
        // Called only when input.menu is set.
        const SessionViewInput::Menu& shown = *input.menu;
        const SessionMenuLayout layout = session_menu_layout(surface, anchor, shown.entries);
        host::draw_card(scene, layout.menu, tokens);
        for (std::size_t i = 0; i < shown.entries.size(); ++i) {
            const SessionMenuEntry& entry = shown.entries[i];
            const host::Rect& row = layout.items[i];
            const bool hovered = input.pointer && row.contains(*input.pointer);
            // Only enabled entries are raised, whether by keyboard focus or by hover.
            if (entry.enabled && (hovered || shown.focus == entry.item))
                scene.fill_rounded_rect(row, 6, tokens.surface_raised);
            const host::Color ink = entry.enabled ? tokens.text : tokens.text_muted;
            double x = row.x0 + 10;
            if (entry.checkable) {
                const host::Rect box = host::Rect::from_size(x, row.center().y - 7, 14, 14);
                scene.fill_rounded_rect(box, 3, entry.checked ? tokens.accent : tokens.surface_sunken);
                if (entry.checked)
                    scene.fill_rounded_rect({box.x0 + 4, box.y0 + 4, box.x1 - 4, box.y1 - 4}, 2, tokens.text_on_accent);
                // The label moves past the box.
                x = box.x1 + 10;
            }
            host::draw_text_in(scene, text, {x, row.y0, row.x1 - 10, row.y1}, entry.label, 13, ink,
                               host::kWeightRegular);
        }
        frame.menu = layout;
    }

    void live(const host::Rect& content, const ConnectionProfile& profile) {
        const LiveLayout layout = live_layout(content, profile.kind, input.fullscreen);
        if (layout.header) header(*layout.header, layout.buttons, profile);
        frame.surface = layout.surface;
        // SSH shows the terminal, or the dark palette's background before one exists.
        if (!shows_image(profile.kind)) {
            if (input.terminal) {
                draw_terminal(scene, text, layout.surface, *input.terminal, input.terminal_view);
            } else {
                scene.fill_rect(layout.surface, host::TerminalPalette::dark().background);
            }
        } else {
            image_surface(layout.surface);
        }
        // After the surface's content, so the hint lies over it.
        if (input.fullscreen) fullscreen_hint(layout.surface);
        if (input.menu) {
            std::optional<host::Rect> anchor;
            // The Menu button is there only for a remote desktop outside fullscreen; without it
            // the menu goes to the surface's top right.
            for (const ButtonRegion& region : layout.buttons)
                if (region.button == SessionButton::Menu) anchor = region.rect;
            menu(layout.surface, anchor);
        }
    }
};

}  // namespace

std::optional<host::Rect> remote_pointer_rect(const SessionViewInput& input, const host::Rect& surface,
                                              const host::Rect& drawn) {
    // An empty shape leaves the host's pointer: a pointer lost from sight is worse than two.
    // The open menu takes the pointer, so the host's own stays in sight over it.
    if (!input.cursor || !input.image || !input.pointer || input.menu || !surface.contains(*input.pointer) ||
        !drawn.contains(*input.pointer))
        return std::nullopt;
    // The cursor is scaled as the image is: a 1920-wide image drawn 960 wide gives 0.5, so a 32 ×
    // 32 cursor with hotspot (4, 4) draws 16 × 16, its corner 2 up and 2 left of the pointer.
    const double scale = drawn.width() / std::max(input.image->width, 1);
    const host::Point at{input.pointer->x - input.cursor_hotspot.x * scale,
                         input.pointer->y - input.cursor_hotspot.y * scale};
    return host::Rect::from_size(at.x, at.y, input.cursor->width * scale, input.cursor->height * scale);
}

SessionViewFrame draw_session_view(host::Scene& scene, const host::TextRenderer& text, const host::Rect& content,
                                   const SessionViewInput& input, const host::ColorTokens& tokens) {
    Painter painter{scene, text, tokens, input, {}};
    // The page decides which painter method runs; a page other than ProfileGone implies a profile,
    // so it can be dereferenced below.
    const SessionPage page = choose_session_page(input.profile, input.status);
    // The live page's header and surface cover the content, so only the other pages need the
    // background beneath them.
    if (std::holds_alternative<session_page::ProfileGone>(page)) {
        scene.fill_rect(content, tokens.background);
        painter.profile_gone(content);
    } else if (const auto* status = std::get_if<StatusPage>(&page)) {
        scene.fill_rect(content, tokens.background);
        painter.status_card(content, *status, *input.profile);
    } else {
        painter.live(content, *input.profile);
    }
    // The frame is moved out of the Painter, which ends with this call.
    return std::move(painter.frame);
}

}  // namespace remote
