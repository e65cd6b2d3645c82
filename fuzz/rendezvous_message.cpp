// Opens whatever the rendezvous delivers. Most inputs are refused; one that opens must be
// exactly one bounded message, and changing its signature must refuse it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/ice/rendezvous_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto opened = host::open_rendezvous_message(bytes);
    if (!opened) return 0;
    if (opened->payload.size() > host::kMaxRendezvousPayload) std::abort();
    if (size != 108 + opened->payload.size() + 64) std::abort();
    std::vector<std::uint8_t> altered(data, data + size);
    altered.back() ^= 0x80;
    if (host::open_rendezvous_message(altered)) std::abort();
    return 0;
}
