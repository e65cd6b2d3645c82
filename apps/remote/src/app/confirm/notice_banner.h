#pragma once
// The notice: one line for the user, in a banner at the bottom-right corner of the window.
#include <string_view>

#include "host/ui/access/access_node.h"
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/tokens.h"

namespace remote {

inline constexpr std::string_view kNoticeNodeId = "remote.action.notice";

// min(width - 32, 520) wide, 54 high, 16 in from the right and bottom edges of `bounds`.
host::Rect notice_rect(const host::Rect& bounds);

// Drawn over the view and under an open dialog. A text too long for the banner wraps onto a
// second line and is clipped there.
void draw_notice(host::Scene& scene, const host::TextRenderer& text, std::string_view notice, const host::Rect& bounds,
                 const host::ColorTokens& tokens);

host::AccessNode notice_access_node(std::string_view notice, const host::Rect& bounds);

}  // namespace remote
