// Drives the trust-file reader with arbitrary bytes; whatever it accepts must survive a
// write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ssh/known_hosts_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto store = remote::parse_known_hosts(bytes);
    if (!store) return 0;
    auto text = remote::serialize_known_hosts(*store);
    if (!text) std::abort();  // the reader only accepts valid UTF-8, so writing cannot fail
    auto again = remote::parse_known_hosts(*text);
    if (!again || !(*again == *store)) std::abort();
    return 0;
}
