/*
 * Accepts viewers on a listening socket and runs each one on a thread of its own. The acceptor
 * thread adopts new connections and reaps finished ones. The UI thread reads viewers and posts
 * decisions under the shared mutex, then wakes the connection. Each connection thread drives a
 * SharerLink: it publishes the viewer's consent question and acts on the latest decision by
 * opening the screen and an encoder. It then paces captures, encodes and output through the socket
 * until the link ends or the server leaves.
 */
#include "host/share/share_server.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "host/h264/h264_encoder.h"
#include "host/link/link_socket.h"
#include "host/log/log.h"
#include "host/share/path_adapter.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// What one connection hands its socket per turn; more waits in the link, where pictures drop.
constexpr std::size_t kOutputBudget = 256 * 1024;
// Once the link has ended, its remaining output gets at most this long to leave before the
// connection ends.
constexpr auto kFarewellTime = std::chrono::seconds(2);
// An intra picture at least this often heals a viewer that skipped a packet without knowing.
constexpr std::uint32_t kIntraPeriod = 120;
// Anyone on the network may connect; these bound what strangers cost before the user is asked.
constexpr std::size_t kMaxConnections = 8;
// A connection that has not produced a consent question this long after it was accepted is
// dropped.
constexpr auto kTimeToAsk = std::chrono::seconds(10);

// How far below its starting bitrate a slow path may push the encoder.
constexpr int kBitrateRange = 8;

// Whether to encode the next picture now, with the encoder set to the path's bitrate.
bool adapt(PathAdapter& adapter, H264Encoder& encoder, std::size_t waiting_bytes, bool intra, Clock::time_point now) {
    const PictureAdvice advice = adapter.before_picture(waiting_bytes, intra, now);
    // The bitrate is applied even for a skipped picture, so the encoder is already lowered when
    // the next picture is encoded.
    encoder.set_bitrate(advice.bitrate);
    return advice.encode;
}

// Looks for the H.264 start code 00 00 01 followed by a NAL header of type 5, an IDR slice. A
// four-byte start code contains the three-byte one, so it matches too.
bool has_intra_slice(std::span<const std::uint8_t> annex_b) {
    for (std::size_t i = 0; i + 3 < annex_b.size(); ++i) {
        if (annex_b[i] == 0 && annex_b[i + 1] == 0 && annex_b[i + 2] == 1 && (annex_b[i + 3] & 0x1f) == 5) return true;
    }
    return false;
}

}  // namespace

struct ShareServer::Connection {
    enum class Decision { None, Allow, Deny, Revoke, Disconnect };

    std::uint64_t id = 0;
    int fd = -1;
    channels::WakeFd wake;
    // Guarded by the server's mutex.
    std::optional<ConsentQuestion> question;
    ShareViewer::State state = ShareViewer::State::Asking;
    // A one-slot mailbox: a decision the connection thread has not yet taken is overwritten by the
    // next one.
    Decision decision = Decision::None;
    std::atomic<bool> done{false};
    std::thread thread;
};

base::Result<std::unique_ptr<ShareServer>> ShareServer::start(ShareSettings settings) {
    auto fd = listen_for_viewers(settings.port);
    if (!fd) return std::move(fd).take_error();
    std::unique_ptr<ShareServer> server(new ShareServer(std::move(settings), *fd));
    // The pointer stays valid when the unique_ptr is returned, because moving it moves only
    // ownership; the destructor joins this thread.
    server->acceptor_ = std::thread([s = server.get()] { s->accept_loop(); });
    return server;
}

ShareServer::ShareServer(ShareSettings settings, int listen_fd)
    : settings_(std::move(settings)), listen_fd_(listen_fd), port_(bound_port(listen_fd)) {}

ShareServer::~ShareServer() {
    // The acceptor is stopped and joined first, so adopt and reap_finished no longer change
    // connections_ while the loops below walk it.
    stopping_ = true;
    stop_wake_.notify();
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Leaving drops every connection as a machine that goes away would.
        for (auto& c : connections_) c->decision = Connection::Decision::Disconnect;
    }
    for (auto& c : connections_) {
        c->wake.notify();
        c->thread.join();
    }
    ::close(listen_fd_);
}

void ShareServer::notify_changed() {
    if (settings_.changed) settings_.changed();
}

void ShareServer::reap_finished() {
    std::vector<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined after the mutex is released, so waiting for a thread never holds the lock.
    for (auto& c : finished) c->thread.join();
}

void ShareServer::accept_loop() {
    pthread_setname_np(pthread_self(), "host-share");
    while (!stopping_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_wake_.fd(), POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, just polls again.
        if (::poll(fds, 2, -1) < 0) continue;
        if (stopping_) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // A failed accept is ignored; the next readable event tries again.
        if (fd >= 0) adopt(fd);
    }
}

void ShareServer::adopt(int fd) {
    // Reaping first frees finished connections, so they do not count toward the limit.
    reap_finished();
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection& started = *connection;
    {
        std::lock_guard lock(mutex_);
        const auto live =
            std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c->done.load(); });
        // With eight live connections, a new one is closed at once, before any link work is spent
        // on it.
        if (stopping_ || static_cast<std::size_t>(live) >= kMaxConnections) {
            ::close(fd);
            return;
        }
        connection->id = next_id_++;
        // Started under the lock, so the destructor never sees a connection without its thread.
        started.thread = std::thread([this, &started] { serve(started); });
        connections_.push_back(std::move(connection));
    }
}

std::vector<ShareViewer> ShareServer::viewers() const {
    std::vector<ShareViewer> out;
    std::lock_guard lock(mutex_);
    for (const auto& c : connections_) {
        // Connections still in the handshake have no question yet and are not listed.
        if (c->question && !c->done.load()) out.push_back(ShareViewer{c->id, *c->question, c->state});
    }
    return out;
}

void ShareServer::answer(std::uint64_t id, bool allow) {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) {
        // Only a connection that asked and is still Asking takes an answer.
        if (c->id != id || !c->question || c->state != ShareViewer::State::Asking) continue;
        c->decision = allow ? Connection::Decision::Allow : Connection::Decision::Deny;
        c->wake.notify();
    }
}

void ShareServer::revoke(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) {
        // Revoke reaches a matching connection in any state.
        if (c->id != id) continue;
        c->decision = Connection::Decision::Revoke;
        c->wake.notify();
    }
}

void ShareServer::serve(Connection& connection) {
    pthread_setname_np(pthread_self(), "host-share-link");
    LinkSocket socket(connection.fd);
    auto made = SharerLink::create(settings_.identity);
    if (!made) {
        // Ending here skips notify_changed, since the connection never had a question to show.
        connection.done = true;
        return;
    }
    SharerLink& link = *made;
    std::unique_ptr<SharedScreen> screen;
    std::optional<H264Encoder> encoder;
    std::optional<PathAdapter> adapter;
    std::uint32_t sequence = 0;
    Clock::time_point next_picture{};
    std::optional<Clock::time_point> farewell_until;
    bool asked = false;
    const auto ask_by = Clock::now() + kTimeToAsk;
    // A stream at the screen's size, from an intra picture on.
    const auto start_stream = [&]() -> base::Status {
        // Sizes are rounded down to even, so a 1366x767 screen streams 1366x766. A 33 ms frame
        // interval gives about 30.3 frames per second.
        auto made_encoder = H264Encoder::create(H264EncoderSettings{
            .width = screen->width() & ~1u,
            .height = screen->height() & ~1u,
            .frame_rate = 1000.0f / static_cast<float>(settings_.frame_interval.count()),
            .intra_period = kIntraPeriod,
        });
        if (!made_encoder) return std::move(made_encoder).take_error();
        encoder = std::move(*made_encoder);
        // Each new stream resets the adapter, starting at the encoder's own bitrate with a floor
        // one eighth of it: 4000000 can fall to 500000.
        adapter.emplace(
            PathAdapterSettings{.max_bitrate = encoder->bitrate(), .min_bitrate = encoder->bitrate() / kBitrateRange});
        return {};
    };

    while (true) {
        // A peer that never completes the handshake and asks is dropped.
        if (!asked && !link.ended() && Clock::now() >= ask_by) break;
        if (!asked && link.question()) {
            asked = true;
            {
                std::lock_guard lock(mutex_);
                connection.question = *link.question();
            }
            notify_changed();
        }
        Connection::Decision decision;
        {
            std::lock_guard lock(mutex_);
            // Taking the decision clears the slot, so each one is acted on once.
            decision = std::exchange(connection.decision, Connection::Decision::None);
        }
        // An Allow that comes while the link has no question is dropped without effect.
        if (decision == Connection::Decision::Allow && link.question()) {
            auto opened = settings_.screen ? settings_.screen() : base::fail("This machine has no screen to share");
            if (opened) {
                screen = std::move(*opened);
                if (auto started = start_stream(); !started) {
                    log_warning("cannot share the screen: " + started.error());
                }
            } else {
                log_warning("cannot share the screen: " + opened.error());
            }
            // Any failure to open the screen or start the encoder turns the Allow into a deny.
            if (encoder) {
                link.allow(encoder->width(), encoder->height());
                next_picture = Clock::now();
                {
                    std::lock_guard lock(mutex_);
                    connection.state = ShareViewer::State::Sharing;
                }
                notify_changed();
            } else {
                link.deny();
            }
        } else if (decision == Connection::Decision::Deny) {
            link.deny();
        } else if (decision == Connection::Decision::Revoke) {
            link.revoke();
        } else if (decision == Connection::Decision::Disconnect) {
            break;
        }

        // Input is taken from the link only while a screen is open.
        if (screen) {
            for (const DeviceInput& input : link.take_input()) screen->inject(input);
        }
        const auto now = Clock::now();
        if (link.sharing() && now >= next_picture) {
            // A still screen costs nothing here, nor on the viewer, until it changes or the viewer
            // lost a picture.
            const bool intra_wanted = link.take_intra_wanted();
            // A skipped picture leaves the screen's changes to the next one.
            if ((intra_wanted || screen->changed()) && (intra_wanted || !link.picture_waiting()) &&
                adapt(*adapter, *encoder, socket.waiting_bytes(), intra_wanted, now)) {
                // Forced only when the viewer asked; the encoder's own period adds other intra
                // pictures.
                if (intra_wanted) encoder->force_intra();
                auto captured = screen->capture();
                base::Status resized;
                // Capture comes first, so the size check sees the screen as it is now. A changed
                // even-rounded size restarts the stream and tells the viewer the new size before
                // this picture goes out.
                if (captured &&
                    ((screen->width() & ~1u) != encoder->width() || (screen->height() & ~1u) != encoder->height())) {
                    resized = start_stream();
                    if (resized) link.resize(encoder->width(), encoder->height());
                }
                // A failed capture or restart stops the sharing on the link; the connection stays
                // to send the farewell.
                if (!captured || !resized) {
                    const std::string reason = !captured ? captured.error() : resized.error();
                    log_warning("sharing stopped: " + reason);
                    link.stop(reason);
                } else if (auto bytes = encoder->encode_rgba(*captured); bytes && !bytes->empty()) {
                    // Intra is read from the bytes, so pictures made intra by the encoder's period
                    // are marked too. An empty encode sends nothing and uses no sequence number.
                    const bool intra = has_intra_slice(*bytes);
                    link.send_picture(PictureMessage{sequence++, intra, std::move(*bytes)});
                }
            }
            // Pictures keep a fixed cadence. If the loop fell behind by more than an interval, the
            // schedule restarts from now instead of catching up. With a 33 ms interval, next at
            // 100 and now at 150, the next picture moves to 183.
            next_picture += settings_.frame_interval;
            if (next_picture < now) next_picture = now + settings_.frame_interval;
        }
        // New output is taken only when the socket has flushed the last batch, at most 256 KiB at
        // a time; the rest waits in the link.
        if (socket.idle()) socket.queue(link.take_output(kOutputBudget));
        if (link.ended()) {
            // The farewell deadline is fixed at the first pass after the link ends.
            if (!farewell_until) farewell_until = now + kFarewellTime;
            if (socket.idle() || now >= *farewell_until) break;
        }

        // While sharing, the wait runs until the next picture time, floored at zero. Otherwise the
        // loop wakes each second, or every 100 ms while a farewell is flushing.
        auto wait = std::chrono::milliseconds(link.ended() ? 100 : 1000);
        if (link.sharing()) {
            wait = std::max(std::chrono::milliseconds(0),
                            std::chrono::duration_cast<std::chrono::milliseconds>(next_picture - Clock::now()));
        }
        PumpTurn turn = socket.turn(connection.wake.fd(), wait);
        // Wakes from this turn are drained here, because decisions are read again at the top of
        // the next pass.
        connection.wake.drain();
        if (!turn.received.empty()) link.receive(turn.received);
        if (turn.closed) link.transport_closed();
    }
    // done is set before the notification, so the refreshed viewer list no longer shows this
    // connection.
    connection.done = true;
    notify_changed();
}

}  // namespace host
