#pragma once
// Where in the window a change to the session's image shows, so a frame repaints only that.
#include <optional>

#include "host/ui/damaged_area.h"
#include "host/ui/geometry.h"
#include "rfb/changed_area.h"

namespace remote {

// Adds the window's part that shows `changed` of a `width` x `height` image drawn stretched
// into `drawn` and cut by `clip`.
void add_image_damage(host::DamagedArea& damage, const ChangedArea& changed, const host::Rect& drawn,
                      const std::optional<host::Rect>& clip, int width, int height);

}  // namespace remote
