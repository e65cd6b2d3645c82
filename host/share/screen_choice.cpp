/*
 * Picks the factory that opens the shared screen: a fixed 640x360 demo surface, or the X11
 * display.
 */
#include "host/share/screen_choice.h"

#include "host/share/x11_screen.h"

namespace host {

SharedScreenFactory shared_screen_for_launch(bool demo_device) {
    if (demo_device) {
        return []() -> base::Result<std::unique_ptr<SharedScreen>> {
            return std::unique_ptr<SharedScreen>(std::make_unique<DemoScreen>(640, 360));
        };
    }
    return [] { return open_x11_screen(); };
}

}  // namespace host
