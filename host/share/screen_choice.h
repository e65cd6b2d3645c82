#pragma once
// What a shared machine shows its viewers, chosen once at launch.
#include "host/share/shared_screen.h"

namespace host {

// The demo surface with --demo-device, otherwise the X11 display the program runs on.
SharedScreenFactory shared_screen_for_launch(bool demo_device);

}  // namespace host
