/*
 * Maps changed image pixels to window damage. Each changed area is widened by a pixel when the
 * image is scaled and clamped to the image. It is then scaled and offset into the drawn rectangle
 * and cut by the clip.
 */
#include "app/session_view/image_damage.h"

#include <algorithm>

namespace remote {

void add_image_damage(host::DamagedArea& damage, const ChangedArea& changed, const host::Rect& drawn,
                      const std::optional<host::Rect>& clip, int width, int height) {
    // A whole-image change or an image with no pixels damages the whole window.
    if (changed.whole() || width <= 0 || height <= 0) return damage.add_everywhere();
    const double sx = drawn.width() / width;
    const double sy = drawn.height() / height;
    // A stretched image is filtered: each shown pixel blends its neighbours in the image.
    const std::uint32_t reach = sx == 1.0 && sy == 1.0 ? 0 : 1;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    for (const PixelArea& a : changed.areas()) {
        // An edge is lowered only when it is above reach, so an area at column 0 stays at 0 and
        // does not wrap.
        const double x0 = a.x0 > reach ? a.x0 - reach : 0;
        const double y0 = a.y0 > reach ? a.y0 - reach : 0;
        const double x1 = std::min(a.x1 + reach, w);
        const double y1 = std::min(a.y1 + reach, h);
        host::Rect shown{drawn.x0 + x0 * sx, drawn.y0 + y0 * sy, drawn.x0 + x1 * sx, drawn.y0 + y1 * sy};
        if (clip) shown = shown.intersected(*clip);
        damage.add(shown);
    }
}

}  // namespace remote
