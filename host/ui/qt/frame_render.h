#pragma once
// One frame of a WindowClient painted by QPainter: the window and headless runs share it, so a
// headless image equals what the window shows.
#include <QImage>
#include <QPainter>
#include <string>

#include "host/ui/color.h"
#include "host/ui/window_client.h"
#include "platform/base/result.h"

namespace host {

// The window's background, under whatever the client draws.
Color window_background();

// Clears width × height logical pixels to the background and lets the client draw; `painter`
// works in logical pixels.
void render_frame(QPainter& painter, WindowClient& client, double width, double height, double scale);

// Lays the client out at `width` × `height` logical pixels and renders one frame into an
// image of the device size (opaque, 32 bits per pixel).
QImage render_to_image(WindowClient& client, int width, int height, double scale = 1.0);

base::Status write_png(const QImage& image, const std::string& path);

}  // namespace host
