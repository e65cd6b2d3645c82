/*
 * A background thread serves a Unix stream socket whose clients send newline-terminated request
 * lines. It hands each line to the UI thread through a bounded request channel; the UI thread
 * collects them with take_requests and answers through ControlRequest::respond. Each answer comes
 * back on a reply channel tagged with the client id and is queued for writing. The thread polls a
 * stop eventfd, the reply channel's wake fd, the listening socket and every client. Per-client
 * limits on line length, queued requests and unsent bytes stop reading from a client until its
 * answers catch up. The destructor signals the eventfd, joins the thread and removes the socket
 * file.
 */
#include "host/control/control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include "platform/json/json_writer.h"

namespace host {
namespace {

// Capacity of the request channel; the reply channel gets this times kMaxClients.
constexpr std::size_t kRequestQueue = 64;
constexpr std::size_t kReadChunk = 64u << 10;

// The zeroed struct supplies the terminating NUL, which is why a path must be strictly shorter
// than sun_path.
bool fill_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A socket file nobody listens on any more is left over from a dead instance.
bool is_stale_socket(const sockaddr_un& address) {
    // Only ECONNREFUSED counts as stale. Any other failure, including failing to create the probe,
    // is treated as not stale, so start refuses instead of unlinking the file.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int err = errno;
    ::close(probe);
    return rc != 0 && err == ECONNREFUSED;
}

struct Client {
    int fd = -1;
    std::uint64_t last_active = 0;  // a tick of the server's loop
    std::string unparsed;           // read, not yet split into lines
    // The line being assembled, without its newline.
    std::string input;
    bool discarding = false;               // inside an over-long line
    std::size_t awaiting = 0;              // requests sent to the UI thread, not yet answered
    std::deque<std::string> queued_lines;  // lines read while a request is outstanding
    // Replies not yet written, each ending in a newline.
    std::string output;
    bool closing = false;

    // A client with nothing buffered or outstanding; only such clients are evicted to admit a
    // newcomer.
    bool idle() const {
        return awaiting == 0 && queued_lines.empty() && output.empty() && input.empty() && unparsed.empty();
    }
    // pump never lets awaiting exceed one, so the first term mostly counts queued lines.
    bool saturated() const {
        return queued_lines.size() + awaiting >= ControlServer::kMaxQueuedRequests ||
               output.size() >= ControlServer::kMaxUnsentReplyBytes;
    }
};

}  // namespace

// The reply travels back tagged with the client id; the server thread appends the newline.
void ControlRequest::respond(std::string reply) {
    replies_.send(ControlReply{client_, std::move(reply)});
}

// Builds {"ok":false,"error":...}; the server uses it itself for over-long lines.
std::string control_error_reply(const std::string& error) {
    json::Output out;
    json::Writer& w = out.writer();
    w.StartObject();
    w.Key("ok");
    w.Bool(false);
    json::write_member(w, "error", error);
    w.EndObject();
    return out.text();
}

base::Result<std::unique_ptr<ControlServer>> ControlServer::start(const std::string& path) {
    sockaddr_un address;
    if (!fill_address(path, address)) return base::fail("control socket path is empty or too long: " + path);
    struct stat st;
    // lstat does not follow a symlink, so a link at the path is rejected as not being a socket.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return base::fail("control socket path exists and is not a socket: " + path);
        if (!is_stale_socket(address)) return base::fail("control socket is in use by a running instance: " + path);
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return base::fail(std::string("control socket: ") + std::strerror(errno));
    // Private from the first moment: no window in which others could connect.
    mode_t old_mask = ::umask(0177);
    int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int err = errno;
    ::umask(old_mask);
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        // umask ran after bind, so the bind error is restored; otherwise errno is that of chmod or
        // listen.
        if (rc != 0) errno = err;
        std::string message = std::string("control socket ") + path + ": " + std::strerror(errno);
        ::close(fd);
        return base::fail(message);
    }
    return std::unique_ptr<ControlServer>(new ControlServer(path, fd));
}

ControlServer::ControlServer(std::string path, int listen_fd)
    : path_(std::move(path)), listen_fd_(listen_fd), stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    auto [request_tx, request_rx] = channels::make_channel<ControlRequest>(kRequestQueue);
    auto [reply_tx, reply_rx] = channels::make_channel<ControlReply>(kRequestQueue * kMaxClients);
    requests_ = std::move(request_rx);
    request_sender_ = std::move(request_tx);
    replies_ = std::move(reply_rx);
    reply_sender_ = std::move(reply_tx);
    // The thread starts only after every channel end is in place, since run uses them.
    thread_ = std::thread([this] { run(); });
}

// The eventfd write makes poll return with fds[0] set, ending run. The join must come before
// closing the fds run polls.
ControlServer::~ControlServer() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
    requests_.close();
    replies_.close();
    thread_.join();
    ::close(stop_fd_);
    ::close(listen_fd_);
    ::unlink(path_.c_str());
}

std::vector<ControlRequest> ControlServer::take_requests() {
    // Draining the wake before receiving means a request sent during the loop re-arms the wake fd
    // rather than being missed.
    requests_.drain_wake();
    std::vector<ControlRequest> taken;
    while (true) {
        auto r = requests_.try_recv();
        if (r.state != channels::RecvState::Value) break;
        taken.push_back(std::move(*r.value));
    }
    return taken;
}

void ControlServer::run() {
    std::map<std::uint64_t, Client> clients;
    std::uint64_t next_client = 1;
    std::uint64_t tick = 0;

    // One request of a client at a time goes to the UI thread, and none while its unsent
    // replies are at their bound.
    auto pump = [&](std::uint64_t id, Client& c) {
        // With at most one line outstanding per client, replies come back in the order the lines
        // were sent.
        while (c.awaiting == 0 && !c.queued_lines.empty() && c.output.size() < kMaxUnsentReplyBytes) {
            std::string line = std::move(c.queued_lines.front());
            c.queued_lines.pop_front();
            ++c.awaiting;
            if (!request_sender_.send(ControlRequest(id, std::move(line), reply_sender_))) c.closing = true;
        }
    };
    auto forward = [&](std::uint64_t id, Client& c, std::string line) {
        c.queued_lines.push_back(std::move(line));
        pump(id, c);
    };

    // Turns what was read into requests, stopping where the client has asked enough for now;
    // the rest waits for its answers.
    auto split_lines = [&](std::uint64_t id, Client& c) {
        // Splitting stops once the client is saturated. The remaining bytes stay in unparsed, and
        // the socket is not read again until they are consumed.
        std::size_t k = 0;
        for (; k < c.unparsed.size() && !c.saturated(); ++k) {
            const char ch = c.unparsed[k];
            if (ch == '\n') {
                if (c.discarding) {
                    c.discarding = false;
                    // The error for an over-long line is appended by the server thread itself and
                    // never goes to the UI thread.
                    c.output += control_error_reply("request line longer than 1 MiB") + "\n";
                } else {
                    forward(id, c, std::move(c.input));
                }
                c.input.clear();
            } else if (!c.discarding) {
                c.input += ch;
                // Past kMaxLineBytes the rest of the line is skipped up to its newline, which then
                // yields one error reply.
                if (c.input.size() > kMaxLineBytes) {
                    c.discarding = true;
                    c.input.clear();
                }
            }
        }
        c.unparsed.erase(0, k);
    };

    // fds is rebuilt each pass: index 0 is stop, 1 is replies, 2 is the listener and 3 onward are
    // clients in the order of order.
    while (true) {
        std::vector<pollfd> fds;
        fds.push_back({stop_fd_, POLLIN, 0});
        fds.push_back({replies_.wake_fd(), POLLIN, 0});
        // A full house still takes a newcomer when some client sits idle: it makes room.
        const bool room = clients.size() < kMaxClients ||
                          std::any_of(clients.begin(), clients.end(), [](const auto& e) { return e.second.idle(); });
        // A listener polled with no events leaves newcomers waiting in the backlog of 8.
        fds.push_back({listen_fd_, static_cast<short>(room ? POLLIN : 0), 0});
        std::vector<std::uint64_t> order;
        for (auto& [id, c] : clients) {
            short events = 0;
            // Reading waits until leftovers are split and the client is under its limits.
            if (!c.closing && !c.saturated() && c.unparsed.empty()) events |= POLLIN;
            if (!c.output.empty()) events |= POLLOUT;
            // A hung-up client with nothing to write would wake poll forever; leave it out.
            fds.push_back({events == 0 ? -1 : c.fd, events, 0});
            order.push_back(id);
        }
        // Any poll error other than EINTR ends the loop, and all clients are then closed.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;

        if (fds[1].revents != 0) {
            replies_.drain_wake();
            while (true) {
                auto r = replies_.try_recv();
                if (r.state != channels::RecvState::Value) break;
                auto it = clients.find(r.value->client);
                // Replies for a client that has already gone are dropped.
                if (it == clients.end()) continue;
                Client& c = it->second;
                c.output += r.value->line;
                c.output += '\n';
                if (c.awaiting > 0) --c.awaiting;
                pump(it->first, c);
                // Each reply frees the client's single slot, so its next queued line can go out
                // and split_lines can resume.
                split_lines(it->first, c);
            }
        }

        if (fds[2].revents & POLLIN) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                // The idle client with the smallest last_active is evicted; on equal ticks the
                // lower id wins, because the comparison is strict.
                if (clients.size() >= kMaxClients) {
                    auto oldest = clients.end();
                    for (auto it = clients.begin(); it != clients.end(); ++it) {
                        if (!it->second.idle()) continue;
                        if (oldest == clients.end() || it->second.last_active < oldest->second.last_active) oldest = it;
                    }
                    if (oldest != clients.end()) {
                        ::close(oldest->second.fd);
                        clients.erase(oldest);
                    }
                }
                // When no client was idle the table is still full, so the newcomer is closed.
                if (clients.size() < kMaxClients) {
                    Client& c = clients[next_client++];
                    c.fd = fd;
                    c.last_active = tick;
                } else {
                    ::close(fd);
                }
            }
        }

        for (std::size_t i = 0; i < order.size(); ++i) {
            auto it = clients.find(order[i]);
            if (it == clients.end()) continue;  // made room for a newcomer just now
            Client& c = it->second;
            short revents = fds[3 + i].revents;
            // POLLHUP and POLLERR also trigger a read, so end of file or an error is seen through
            // its return value.
            if ((revents & (POLLIN | POLLHUP | POLLERR)) && c.unparsed.empty() && !c.saturated()) {
                char buffer[kReadChunk];
                ssize_t n = ::read(c.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    // A return of zero means the peer closed. EAGAIN and EINTR are retried on a
                    // later pass.
                    if (n == 0 || (errno != EAGAIN && errno != EINTR)) c.closing = true;
                } else {
                    c.unparsed.assign(buffer, static_cast<std::size_t>(n));
                    c.last_active = tick;
                }
            }
            // This runs even without a read, to resume splitting once a client is no longer
            // saturated.
            split_lines(it->first, c);
            if ((revents & POLLOUT) && !c.output.empty()) {
                // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE.
                ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    c.output.erase(0, static_cast<std::size_t>(n));
                    pump(it->first, c);
                    split_lines(it->first, c);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // After a write error nothing more is sent. A request still awaited keeps the
                    // client until its answer arrives.
                    c.output.clear();
                    c.queued_lines.clear();
                    c.unparsed.clear();
                    c.closing = true;
                }
            }
        }
        ++tick;

        for (auto it = clients.begin(); it != clients.end();) {
            Client& c = it->second;
            // A client that said goodbye still gets the replies it is owed.
            bool done =
                c.closing && c.output.empty() && c.awaiting == 0 && c.queued_lines.empty() && c.unparsed.empty();
            if (done) {
                ::close(c.fd);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [id, c] : clients) ::close(c.fd);
}

}  // namespace host
