#pragma once
// Makes this machine reachable by viewers: listens on a TCP port and serves every connection
// on a thread of its own through a SharerLink. Nothing is captured or sent before the user
// allows the viewer the handshake proved; the user may revoke at any time.
//
// The host's UI thread asks for the waiting questions and answers them (viewers(), answer());
// `changed` tells it, from a connection's thread, that the list moved on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/endpoint/machine_identity.h"
#include "host/share/share_control.h"
#include "host/share/shared_screen.h"
#include "platform/channels/wake_fd.h"

namespace host {

struct ShareSettings {
    MachineIdentity identity;
    std::uint16_t port = 0;  // 0 picks a free one
    SharedScreenFactory screen;
    std::chrono::milliseconds frame_interval{33};
    std::function<void()> changed;
};

class ShareServer final : public ShareControl {
public:
    static base::Result<std::unique_ptr<ShareServer>> start(ShareSettings settings);
    // Drops every connection without a word, as a machine that goes away would.
    ~ShareServer() override;
    ShareServer(const ShareServer&) = delete;
    ShareServer& operator=(const ShareServer&) = delete;

    std::uint16_t port() const override { return port_; }
    std::vector<ShareViewer> viewers() const override;
    void answer(std::uint64_t id, bool allow) override;
    void revoke(std::uint64_t id) override;

    // Serves a connected socket that arrived another way (an ICE route) as an accepted one:
    // the same limits, the same consent. Any thread; the server owns the socket from here.
    void adopt(int fd);

private:
    struct Connection;
    ShareServer(ShareSettings settings, int listen_fd);
    void accept_loop();
    void serve(Connection& connection);
    void reap_finished();
    void notify_changed();

    ShareSettings settings_;
    int listen_fd_;
    std::uint16_t port_;
    channels::WakeFd stop_wake_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> connections_;  // guarded by mutex_
    std::uint64_t next_id_ = 1;                             // guarded by mutex_
    std::thread acceptor_;
};

}  // namespace host
