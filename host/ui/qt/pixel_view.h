#pragma once
// A QImage over a PixelBuffer's shared bytes, without copying them.
#include <QImage>

#include "host/ui/pixel_buffer.h"

namespace host {

// Valid while `pixels` holds its bytes; a null image when the buffer is inconsistent.
QImage pixel_view(const PixelBuffer& pixels);

}  // namespace host
