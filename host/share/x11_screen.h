#pragma once
// The X11 display this program runs on ($DISPLAY), captured through shared memory where only
// damaged regions are read again, with the viewer's pointer and keys injected through XTest.
#include <memory>

#include "host/share/shared_screen.h"

namespace host {

base::Result<std::unique_ptr<SharedScreen>> open_x11_screen();

}  // namespace host
