#pragma once
// Paints the terminal grid into the session view's surface. The grid fills the surface: its
// size follows from the surface and the cell metrics, which follow the font size.
#include <cstddef>
#include <optional>

#include "app/session_view/terminal_selection.h"
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "vt/terminal_screen.h"
#include "vt/terminal_size.h"

namespace remote {

inline constexpr double kTerminalInset = 16.0;
inline constexpr double kTerminalCursorOpacity = 0.6;
inline constexpr double kDefaultTerminalFontSize = 14.0;
inline constexpr double kMinTerminalFontSize = 8.0;
inline constexpr double kMaxTerminalFontSize = 36.0;

// The monospace face's advance is 0.6 of its size; lines get half the size again as spacing.
struct TerminalMetrics {
    double font_size = kDefaultTerminalFontSize;
    double cell_width() const { return font_size * 0.6; }
    double line_height() const { return font_size * 1.5; }
    double cursor_height() const { return font_size * 1.2; }
    bool operator==(const TerminalMetrics&) const = default;
};

// The columns and rows that fit in `surface` inside the inset; at least one of each.
TerminalSize terminal_grid(const host::Rect& surface, const TerminalMetrics& metrics);

// What the terminal shows besides its screen's live cells.
struct TerminalView {
    TerminalMetrics metrics;
    std::size_t scroll_offset = 0;  // lines scrolled back into the history
    std::optional<SelectedRange> selection;
};

// Background, then each row as runs of equally styled cells (one text draw per run, advanced
// by character count), then the cursor block, everything clipped to `surface`. Scrolled back,
// the history's lines come first and the cursor shows only on its own row; selected cells are
// drawn inverse.
void draw_terminal(host::Scene& scene, const host::TextRenderer& text, const host::Rect& surface,
                   const TerminalScreen& screen, const TerminalView& view = {});

}  // namespace remote
