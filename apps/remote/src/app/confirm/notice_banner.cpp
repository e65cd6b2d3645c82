/*
 * Places the notice banner at the bottom-right of the given bounds, draws at most two wrapped
 * lines centred vertically in it, and exposes the same rectangle as an Alert accessibility node.
 */
#include "app/confirm/notice_banner.h"

#include <algorithm>
#include <string>

#include "app/form/text_wrap.h"
#include "host/ui/widgets/surfaces.h"

namespace remote {
namespace {

constexpr double kMaxWidth = 520;
constexpr double kHeight = 54;
constexpr double kInset = 16;
constexpr double kTextSize = 13;
constexpr double kLineHeight = 17;
constexpr double kPadding = 14;

}  // namespace

host::Rect notice_rect(const host::Rect& bounds) {
    const double width = std::max(0.0, std::min(bounds.width() - 2 * kInset, kMaxWidth));
    // For example, bounds from 0 to 800 across and 0 to 600 down give a width of min(768, 520) =
    // 520 and the rectangle 264..784 by 530..584.
    return {bounds.x1 - kInset - width, bounds.y1 - kInset - kHeight, bounds.x1 - kInset, bounds.y1 - kInset};
}

void draw_notice(host::Scene& scene, const host::TextRenderer& text, std::string_view notice, const host::Rect& bounds,
                 const host::ColorTokens& tokens) {
    const host::Rect rect = notice_rect(bounds);
    // Bounds narrower than 32 clamp the width to zero, and nothing is drawn.
    if (rect.empty()) return;
    host::draw_card(scene, rect, tokens);
    const host::Rect inner = rect.inset(kPadding, 0);
    auto lines = wrap_text(text, notice, kTextSize, inner.width());
    if (lines.size() > 2) lines.resize(2);
    double y = rect.center().y - kLineHeight * static_cast<double>(lines.size()) / 2;
    // The layer on `inner` keeps the text within the padded area, which is where a long second
    // line is cut off.
    scene.push_layer(inner, 1.0);
    for (const std::string& line : lines) {
        text.draw_at(scene, line, {inner.x0, y}, kTextSize, tokens.text);
        y += kLineHeight;
    }
    scene.pop_layer();
}

host::AccessNode notice_access_node(std::string_view notice, const host::Rect& bounds) {
    host::AccessNode node = host::access_node(host::AccessRole::Alert, std::string(kNoticeNodeId), std::string(notice));
    node.bounds = notice_rect(bounds);
    return node;
}

}  // namespace remote
