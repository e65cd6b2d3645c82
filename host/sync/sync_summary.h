#pragma once
// What an application may show about synchronisation with the user's other devices.
#include <cstddef>
#include <string>

namespace host {

struct SyncSummary {
    bool enabled = false;
    std::size_t devices = 0;  // other replicas whose changes were read
    std::string problem;      // empty when all is well
};

}  // namespace host
