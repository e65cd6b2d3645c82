// The terminal's share of the keyboard, the pointer and the wheel while the session view shows
// a live terminal: its own keys, selecting and pasting, scrolling back, the font size.
#include <cmath>

#include "app/remote_app.h"
#include "app/session/terminal_keys.h"
#include "app/session/terminal_session.h"
#include "core/overloaded.h"
#include "vt/key_encoding.h"

namespace remote {

namespace {

// A FontStep changes the size by this many points per step; a step of 0 resets to the default size
// instead.
constexpr double kFontStep = 1.0;
constexpr int kWheelLines = 3;  // a wheel notch
// Presses this close in time on one cell make a double or triple click.
constexpr double kMultiClickSeconds = 0.4;

}  // namespace

// Gives a terminal only while the session view shows a live session whose terminal is connected.
// The pointer and wheel handlers return false without it.
TerminalSession* RemoteApp::shown_terminal() {
    if (!std::holds_alternative<view::Session>(view_)) return nullptr;
    LiveSession* live = sessions_.live();
    TerminalSession* terminal = live ? live->terminal_session() : nullptr;
    if (!terminal || terminal->status().kind != SessionStatus::Kind::Connected) return nullptr;
    return terminal;
}

// Unlike shown_terminal, this accepts a terminal in any status. That lets shortcuts and the
// fullscreen Escape work before a connection exists; decide_terminal_key itself refuses to send
// bytes unless connected.
bool RemoteApp::terminal_takes_key(const host::KeyEvent& key) {
    if (!std::holds_alternative<view::Session>(view_) || !sessions_.live()) return false;
    TerminalSession* terminal = sessions_.live()->terminal_session();
    if (!terminal) return false;
    const TerminalModes& modes = terminal->terminal()->modes();
    const TerminalKeyDecision decision = decide_terminal_key(
        key, TerminalKeyContext{confirmation_open(), sessions_.view().fullscreen, terminal->status().kind,
                                modes.application_cursor, modes.application_keypad});
    // Every decision except NotTaken consumes the key and asks for a redraw.
    const bool taken = std::visit(
        Overloaded{
            [](const terminal_key::NotTaken&) { return false; },
            [&](const terminal_key::Shortcut& shortcut) {
                apply_shortcut(shortcut.shortcut);
                return true;
            },
            [&](const terminal_key::FullscreenEscape&) {
                sessions_.view().fullscreen = false;
                return true;
            },
            [&](const terminal_key::Send& send) {
                terminal->type(send.bytes);
                return true;
            },
            [&](const terminal_key::Copy&) {
                // Copy is taken even with an empty selection, so the key never reaches the remote,
                // and the clipboard keeps its old text.
                if (std::string text = terminal->selected_text(); !text.empty()) fields_.clipboard().set_text(text);
                return true;
            },
            [&](const terminal_key::Paste&) {
                paste_into(*terminal, fields_.clipboard().text());
                return true;
            },
            [&](const terminal_key::ScrollPages& scroll) {
                // A page is one row less than the screen, so one line of context stays. A 24-row
                // screen scrolls 23 lines per page, and a one-row screen still scrolls 1.
                const long page = std::max<long>(1, static_cast<long>(terminal->terminal()->row_count()) - 1);
                terminal->scroll_by(scroll.pages * page);
                return true;
            },
            [&](const terminal_key::FontStep& font) {
                const double size = sessions_.terminal_metrics().font_size;
                sessions_.set_terminal_font_size(font.step == 0 ? kDefaultTerminalFontSize
                                                                : size + kFontStep * font.step);
                return true;
            },
        },
        decision);
    if (taken) needs_redraw_ = true;
    return taken;
}

void RemoteApp::paste_into(TerminalSession& terminal, const std::string& text) {
    // A refused paste sends nothing; its error is shown as a notice.
    if (auto pasted = terminal.paste(text); !pasted) confirm_.set_notice(pasted.error());
}

std::optional<TerminalPoint> RemoteApp::terminal_point_at(const TerminalSession& terminal, host::Point p) const {
    const std::optional<host::Rect>& surface = sessions_.frame().surface;
    if (!surface || !surface->contains(p)) return std::nullopt;
    const TerminalScreen& screen = *terminal.terminal();
    const TerminalMetrics& metrics = sessions_.terminal_metrics();
    // Maps a pixel offset to a cell, clamped to the first and last cells so the inset and the
    // partial cells at the edges still land on one. With a step of 8, offset 20 gives floor(2.5) =
    // 2, and offset -3 gives -1, clamped to 0.
    auto index = [](double offset, double step, std::size_t count) {
        const double i = std::floor(offset / step);
        return static_cast<std::size_t>(std::clamp<double>(i, 0, static_cast<double>(count - 1)));
    };
    const std::size_t column = index(p.x - surface->x0 - kTerminalInset, metrics.cell_width(), screen.columns());
    const std::size_t row = index(p.y - surface->y0 - kTerminalInset, metrics.line_height(), screen.row_count());
    // The visible row is turned into a screen line through the current scroll offset, so the point
    // names a line and not a position in the window.
    return TerminalPoint{line_at_view_row(screen, row, terminal.scroll_offset()), column};
}

bool RemoteApp::terminal_takes_pointer(const host::InputEvent& event) {
    TerminalSession* terminal = shown_terminal();
    // Once no terminal is shown, a drag in progress is cleared so a later move cannot extend an
    // old selection.
    if (!terminal) {
        terminal_drag_.reset();
        return false;
    }
    if (const auto* move = std::get_if<host::PointerMoveEvent>(&event)) {
        // Moves only matter during a drag. Outside the surface the move is still consumed, but the
        // selection stays as it is.
        if (!terminal_drag_) return false;
        const std::optional<TerminalPoint> at = terminal_point_at(*terminal, move->position);
        if (!at) return true;
        // A single-click drag has no selection yet, so one is built from the pressed cell. It is
        // only committed once the pointer leaves that cell, so a plain click selects nothing.
        // Double- and triple-click selections already exist and only get their extent moved.
        TerminalSelection selection = terminal->selection().value_or(TerminalSelection{*terminal_drag_, *at});
        if (selection.unit == SelectionUnit::Character && *at == selection.anchor && !terminal->selection())
            return true;
        selection.extent = *at;
        terminal->select(selection);
        needs_redraw_ = true;
        return true;
    }
    const auto* button = std::get_if<host::PointerButtonEvent>(&event);
    if (!button) return false;
    // Releasing the primary button ends the drag wherever the pointer is, and the event is
    // consumed.
    if (button->button == host::MouseButton::Primary && !button->pressed && terminal_drag_) {
        terminal_drag_.reset();
        // What is selected becomes the primary selection, as on every X desktop.
        if (std::string text = terminal->selected_text(); !text.empty())
            fields_.clipboard().set_text(text, host::ClipboardMode::Selection);
        return true;
    }
    if (!button->pressed) return false;
    const std::optional<TerminalPoint> at = terminal_point_at(*terminal, button->position);
    if (!at) return false;
    // A middle press pastes the primary selection, not the clipboard.
    if (button->button == host::MouseButton::Middle) {
        paste_into(*terminal, fields_.clipboard().text(host::ClipboardMode::Selection));
        needs_redraw_ = true;
        return true;
    }
    if (button->button != host::MouseButton::Primary) return false;
    const double now = clock_();
    const bool again = last_terminal_click_ && last_terminal_click_->at == *at &&
                       now - last_terminal_click_->seconds <= kMultiClickSeconds;
    // Click counts cycle 1, 2, 3, 1. A fourth quick click on the same cell gives 3 % 3 + 1 = 1. A
    // different cell, or more than 0.4 s since the last press, starts again at 1.
    const int clicks = again ? last_terminal_click_->count % 3 + 1 : 1;
    last_terminal_click_ = TerminalClick{*at, now, clicks};
    terminal_drag_ = *at;
    if (clicks == 1) {
        // A single click clears the selection; the drag that may follow builds a new one.
        terminal->select(std::nullopt);
    } else {
        terminal->select(TerminalSelection{*at, *at, clicks == 2 ? SelectionUnit::Word : SelectionUnit::Line});
    }
    needs_redraw_ = true;
    return true;
}

bool RemoteApp::terminal_takes_wheel(const host::WheelEvent& wheel) {
    TerminalSession* terminal = shown_terminal();
    const std::optional<host::Rect>& surface = sessions_.frame().surface;
    if (!terminal || !surface || !surface->contains(wheel.position)) return false;
    const double line_height = sessions_.terminal_metrics().line_height();
    // Pixel deltas are divided by the line height. At 20 px per line, a 10 px event is 0.5 lines,
    // so two of them scroll one line. Notched wheels move kWheelLines per notch.
    const double lines = wheel.has_pixel_delta ? wheel.pixel_dy / line_height : wheel.line_dy * kWheelLines;
    // Whole lines only; a touchpad's small steps add up over events.
    terminal_wheel_rest_ += lines;
    // trunc rounds toward zero, so the remainder keeps its sign in both directions. A rest of 2.7
    // scrolls 2 and keeps 0.7; a rest of -1.4 scrolls -1 and keeps -0.4.
    const long whole = static_cast<long>(std::trunc(terminal_wheel_rest_));
    terminal_wheel_rest_ -= static_cast<double>(whole);
    // Motion under one line is still consumed, so it is not handled anywhere else.
    if (whole == 0) return true;
    const TerminalScreen& screen = *terminal->terminal();
    if (screen.alternate_screen()) {
        // Full-screen programs keep no history here: the wheel moves them as arrow keys do.
        TerminalKey arrow;
        arrow.kind = TerminalKey::Kind::Named;
        arrow.key = whole > 0 ? "ArrowUp" : "ArrowDown";
        // The encoding follows the application cursor mode, so the program gets the arrow form it
        // asked for. A key that cannot be encoded gives empty bytes, so nothing is typed;
        // otherwise one arrow is sent per whole line.
        const std::string bytes = encode_key(arrow, KeyModes{screen.modes().application_cursor, false}).value_or("");
        std::string all;
        for (long i = 0; i < std::labs(whole); ++i) all += bytes;
        terminal->type(all);
    } else {
        terminal->scroll_by(whole);
    }
    needs_redraw_ = true;
    return true;
}

}  // namespace remote
