#pragma once
// A segmented selector: equal segments side by side in a sunken track, at most one selected.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/tokens.h"

namespace host {

// The rectangles of `count` equal segments inside `rect` (what the caller records as hit
// regions), left to right.
std::vector<Rect> toggle_group_segments(const Rect& rect, std::size_t count);

// Draws the group and returns its segments. `hovered` shows the segment under the pointer.
std::vector<Rect> draw_toggle_group(Scene& scene, const TextRenderer& text, const Rect& rect,
                                    const std::vector<std::string>& labels, std::optional<std::size_t> selected,
                                    const ColorTokens& tokens, std::optional<std::size_t> hovered = std::nullopt,
                                    double text_size = 13);

}  // namespace host
