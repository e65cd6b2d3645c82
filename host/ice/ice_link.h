#pragma once
// One ICE route as an ordinary socket. A reliable ICE agent runs on a thread of its own with
// its own GLib main context and copies bytes between the agent and one end of a socket pair;
// the other end is handed to the route code, which cannot tell it from a TCP connection.
// The agent finds a direct pair where one exists and otherwise relays through TURN.
//
// Closing the handed-out end ends the link once everything written before has left; a failed
// ICE check or a peer that floods faster than the route reads closes it from this side.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/ice/turn_credentials.h"
#include "platform/base/result.h"

namespace host {

struct TurnRelay {
    std::string ip;  // numeric, as the agent needs it
    std::uint16_t port = 3478;
    TurnCredentials credentials;
};

struct IceSettings {
    bool controlling = false;  // the viewer controls, the sharer is controlled
    std::optional<TurnRelay> relay;
    bool force_relay = false;  // only relayed pairs, to test the relay where a direct path exists
};

struct IceCandidate {
    std::string type;     // host, srflx, prflx or relay
    std::string address;  // ip:port
    bool operator==(const IceCandidate&) const = default;
};

struct IcePair {
    IceCandidate local;
    IceCandidate remote;
    bool operator==(const IcePair&) const = default;
};

class IceLink {
public:
    // Starts the agent and gathers this side's candidates.
    static base::Result<std::unique_ptr<IceLink>> start(IceSettings settings);
    ~IceLink();
    IceLink(const IceLink&) = delete;
    IceLink& operator=(const IceLink&) = delete;

    // This side's description once every candidate is gathered.
    base::Result<std::string> local_description(std::chrono::milliseconds timeout);
    base::Status set_remote_description(const std::string& description);
    // Waits for a working pair.
    base::Status wait_connected(std::chrono::milliseconds timeout);
    // The route's end of the socket pair, once; the caller owns it.
    int take_fd();

    std::optional<IcePair> selected_pair() const;
    // The agent failed, or the route closed its end and everything it wrote has left.
    bool finished() const;

private:
    struct Agent;
    explicit IceLink(IceSettings settings);

    IceSettings settings_;
    std::unique_ptr<Agent> agent_;
    std::thread thread_;
};

}  // namespace host
