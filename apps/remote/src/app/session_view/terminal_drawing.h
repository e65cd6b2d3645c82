#pragma once
// Paints the terminal grid into the session view's surface with fixed cell metrics: the grid
// stays 80 by 24 whatever the surface's size, so the surface only clips it.
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "vt/terminal_screen.h"

namespace remote {

inline constexpr double kTerminalInset = 16.0;
inline constexpr double kTerminalCellWidth = 8.4;
inline constexpr double kTerminalLineHeight = 21.0;
inline constexpr double kTerminalFontSize = 14.0;
inline constexpr double kTerminalCursorHeight = 16.8;
inline constexpr double kTerminalCursorOpacity = 0.6;

// Background, then each row as runs of equally styled cells (one text draw per run, advanced
// by character count), then the cursor block, everything clipped to `surface`.
void draw_terminal(host::Scene& scene, const host::TextRenderer& text, const host::Rect& surface,
                   const TerminalScreen& screen);

}  // namespace remote
