#pragma once
// The control socket: a Unix stream socket (mode 0600) taking one JSON object per line and
// answering one line per request, in order. A thread of its own owns the sockets; the UI thread
// takes requests from a channel whose wake-up descriptor it watches, and answers whenever it
// is ready (a request may be answered frames later).
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/result.h"
#include "platform/channels/channel.h"

namespace host {

struct ControlReply {
    std::uint64_t client = 0;
    std::string line;
};

class ControlRequest {
public:
    ControlRequest(std::uint64_t client, std::string line, channels::Sender<ControlReply> replies)
        : client_(client), line_(std::move(line)), replies_(std::move(replies)) {}

    const std::string& line() const { return line_; }
    // Sends the reply (one line, without its newline). A client that left is ignored.
    void respond(std::string reply);

private:
    std::uint64_t client_;
    std::string line_;
    channels::Sender<ControlReply> replies_;
};

class ControlServer {
public:
    // Longest request line accepted; longer ones get an error reply and are discarded.
    static constexpr std::size_t kMaxLineBytes = 1 << 20;
    // Clients connected at once. A newcomer beyond it takes the place of the client idle the
    // longest (nothing asked, nothing owed); while every client is busy, newcomers wait.
    static constexpr std::size_t kMaxClients = 64;
    // Requests of one client read but not yet answered. Past it the client is not read from
    // until answers go out, so one that never reads its replies stalls only itself.
    static constexpr std::size_t kMaxQueuedRequests = 32;
    // Replies written for a client and not yet taken by it. Past it, its next request waits.
    static constexpr std::size_t kMaxUnsentReplyBytes = 1u << 20;

    // Refuses a path that exists and is not a socket left by a dead instance.
    static base::Result<std::unique_ptr<ControlServer>> start(const std::string& path);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    int wake_fd() const { return requests_.wake_fd(); }
    // Every request waiting, without blocking.
    std::vector<ControlRequest> take_requests();
    const std::string& path() const { return path_; }

private:
    ControlServer(std::string path, int listen_fd);
    void run();

    std::string path_;
    int listen_fd_;
    int stop_fd_;
    channels::Receiver<ControlRequest> requests_;
    channels::Sender<ControlRequest> request_sender_;
    channels::Receiver<ControlReply> replies_;
    channels::Sender<ControlReply> reply_sender_;
    std::thread thread_;
};

// The error reply every malformed or failed request gets.
std::string control_error_reply(const std::string& error);

}  // namespace host
