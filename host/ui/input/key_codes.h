#pragma once
// Physical key codes: the W3C code of a key from the scan code the system reports.
#include <cstdint>
#include <string_view>

namespace host {

// The W3C code for a Linux evdev key code (the kernel's KEY_* numbers); "Unidentified" for
// codes without one.
std::string_view w3c_code_from_evdev(std::uint32_t evdev);

// X11 key codes are evdev codes plus 8.
std::string_view w3c_code_from_x11_keycode(std::uint32_t keycode);

}  // namespace host
