#pragma once
// What the host's UI thread asks of this machine's sharing: who asks or watches, and the
// user's answers. The share server is the real one; tests use their own.
#include <cstdint>
#include <vector>

#include "host/link/sharer_link.h"

namespace host {

struct ShareViewer {
    enum class State { Asking, Sharing };
    std::uint64_t id = 0;
    ConsentQuestion question;
    State state = State::Asking;
    bool operator==(const ShareViewer&) const = default;
};

class ShareControl {
public:
    virtual ~ShareControl() = default;
    virtual std::uint16_t port() const = 0;
    // Viewers that asked and have not ended, oldest first.
    virtual std::vector<ShareViewer> viewers() const = 0;
    // Unknown or already answered ids are ignored.
    virtual void answer(std::uint64_t id, bool allow) = 0;
    virtual void revoke(std::uint64_t id) = 0;
};

}  // namespace host
