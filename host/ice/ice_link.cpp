/*
 * Runs a reliable libnice ICE agent on its own GLib main-loop thread and bridges it to a Unix
 * socket pair, one end of which is handed out as the route's descriptor. Bytes the route writes
 * are read on the loop thread into to_peer and passed to the agent. Bytes from the peer queue in
 * to_route and are written back to the socket, each direction with its own limit. Signal handlers
 * and fd sources set flags under a mutex, and the public methods wait on those flags with
 * timeouts. The destructor closes the agent on its own thread before tearing everything down.
 */
#include "host/ice/ice_link.h"

#include <agent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace host {
namespace {

// Bytes read from the route and not yet taken by the agent; reading pauses above this.
constexpr std::size_t kToPeerLimit = 1024 * 1024;
// Bytes from the peer the route has not read yet. The agent's transport has no way to slow the
// peer down, so a peer that sends this much more than the route reads is cut off.
constexpr std::size_t kToRouteLimit = 32 * 1024 * 1024;
// Size of the stack buffer each read from the route fills.
constexpr std::size_t kReadPiece = 64 * 1024;
// How long a closing agent may spend releasing its relay allocation.
constexpr auto kCloseTime = std::chrono::seconds(2);
// How long the route's last words may take to leave after it closed its end.
constexpr auto kDrainTime = std::chrono::seconds(2);

const char* candidate_type(NiceCandidateType type) {
    switch (type) {
        case NICE_CANDIDATE_TYPE_HOST: return "host";
        case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return "srflx";
        case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return "prflx";
        case NICE_CANDIDATE_TYPE_RELAYED: return "relay";
    }
    return "unknown";
}

IceCandidate describe(const NiceCandidate* candidate) {
    char text[NICE_ADDRESS_STRING_LEN] = {};
    nice_address_to_string(&candidate->addr, text);
    const unsigned port = nice_address_get_port(&candidate->addr);
    const bool v6 = nice_address_ip_version(&candidate->addr) == 6;
    // IPv6 addresses are bracketed so the appended port stays unambiguous, as in [::1]:3478.
    std::string address = v6 ? "[" + std::string(text) + "]" : std::string(text);
    return IceCandidate{candidate_type(candidate->type), address + ":" + std::to_string(port)};
}

}  // namespace

// Holds the GLib and libnice state plus both bridge buffers. The flags and the pair are written on
// the loop thread and read by callers under the mutex, with changed signalled after each change.
struct IceLink::Agent {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    NiceAgent* agent = nullptr;
    guint stream = 0;
    int route_fd = -1;   // handed out
    int bridge_fd = -1;  // ours
    GSource* readable = nullptr;
    GSource* writable = nullptr;

    // Thread of the main context only.
    std::vector<std::uint8_t> to_peer;
    std::vector<std::uint8_t> to_route;
    std::size_t to_route_sent = 0;
    bool route_closed = false;
    std::optional<std::chrono::steady_clock::time_point> drain_until;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool gathered = false;        // guarded by mutex
    bool connected = false;       // guarded by mutex
    bool failed = false;          // guarded by mutex
    bool done = false;            // guarded by mutex
    std::optional<IcePair> pair;  // guarded by mutex

    // Takes a pointer to one of the bool members, so one helper sets any flag and wakes every
    // waiter. Notifying after unlocking lets a waiter take the mutex at once.
    void set(bool Agent::*flag) {
        {
            std::lock_guard lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }

    void finish() {
        stop_watching();
        set(&Agent::done);
    }

    void stop_watching() {
        // Destroying detaches each source so its callback never runs again, and the unref drops
        // the reference kept here.
        for (GSource** source : {&readable, &writable}) {
            if (*source == nullptr) continue;
            g_source_destroy(*source);
            g_source_unref(*source);
            *source = nullptr;
        }
    }

    void watch_readable() {
        // No second read watch is added, and none once the route has closed.
        if (readable != nullptr || route_closed) return;
        readable = g_unix_fd_source_new(bridge_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(readable, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
                                  return static_cast<Agent*>(data)->on_route_readable();
                              }),
                              this, nullptr);
        g_source_attach(readable, context);
    }

    void watch_writable() {
        if (writable != nullptr) return;
        writable = g_unix_fd_source_new(bridge_fd, G_IO_OUT);
        g_source_set_callback(writable, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
                                  return static_cast<Agent*>(data)->on_route_writable();
                              }),
                              this, nullptr);
        g_source_attach(writable, context);
    }

    // Hands the agent what it takes; the rest waits for reliable-transport-writable.
    void flush_to_peer() {
        while (!to_peer.empty()) {
            const gint sent = nice_agent_send(agent, stream, 1, static_cast<guint>(to_peer.size()),
                                              reinterpret_cast<const gchar*>(to_peer.data()));
            // The agent may take part or none of the data. The rest waits for
            // reliable-transport-writable, whose handler calls this again.
            if (sent <= 0) break;
            to_peer.erase(to_peer.begin(), to_peer.begin() + sent);
        }
        // Reading resumes once the backlog is below 1 MiB; this is how the route is held back
        // toward the peer.
        if (to_peer.size() < kToPeerLimit) watch_readable();
        // The link finishes only after the route's last bytes were handed to the agent.
        if (route_closed && to_peer.empty()) finish();
    }

    gboolean on_route_readable() {
        std::uint8_t piece[kReadPiece];
        const ssize_t n = ::read(bridge_fd, piece, sizeof piece);
        // The socket is non-blocking, so a wakeup with nothing to read just waits for the next
        // one.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        // End of file or an error means the route has closed its end. A drain deadline starts, and
        // what is left still goes to the agent.
        if (n <= 0) {
            route_closed = true;
            drain_until = std::chrono::steady_clock::now() + kDrainTime;
            // Returning G_SOURCE_REMOVE makes GLib drop the source; this only releases the
            // reference kept here.
            g_source_unref(readable);
            readable = nullptr;
            flush_to_peer();
            return G_SOURCE_REMOVE;
        }
        to_peer.insert(to_peer.end(), piece, piece + n);
        flush_to_peer();
        // Above the limit the read watch is dropped, and flush_to_peer adds it again once the
        // agent has taken enough.
        if (to_peer.size() >= kToPeerLimit && readable != nullptr) {
            g_source_unref(readable);
            readable = nullptr;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    void flush_to_route() {
        while (to_route_sent < to_route.size()) {
            const ssize_t n =
                ::send(bridge_fd, to_route.data() + to_route_sent, to_route.size() - to_route_sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            // The socket buffer is full: keep the unsent tail and wait for writability.
            if (n < 0 && errno == EAGAIN) {
                watch_writable();
                return;
            }
            if (n < 0) {
                // The route is gone; nothing it did not read matters.
                to_route.clear();
                to_route_sent = 0;
                return;
            }
            to_route_sent += static_cast<std::size_t>(n);
        }
        to_route.clear();
        to_route_sent = 0;
    }

    // The write watch is one-shot: it removes itself, and flush_to_route adds it again if the
    // socket fills once more.
    gboolean on_route_writable() {
        g_source_unref(writable);
        writable = nullptr;
        flush_to_route();
        return G_SOURCE_REMOVE;
    }

    void on_received(const gchar* bytes, guint length) {
        if (route_closed) return;
        // The backlog counts only bytes not yet sent. Passing 32 MiB shuts the socket down both
        // ways so the route sees its connection end, and marks the link failed and done.
        if (to_route.size() - to_route_sent + length > kToRouteLimit) {
            ::shutdown(bridge_fd, SHUT_RDWR);
            set(&Agent::failed);
            finish();
            return;
        }
        to_route.insert(to_route.end(), bytes, bytes + length);
        // While a write watch is pending, new bytes only queue; the watch sends them in order.
        if (writable == nullptr) flush_to_route();
    }

    void on_state(guint state) {
        // Both states count as connected for wait_connected.
        if (state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY) {
            set(&Agent::connected);
        } else if (state == NICE_COMPONENT_STATE_FAILED) {
            // The route sees its connection close, as with a TCP peer that vanished.
            ::shutdown(bridge_fd, SHUT_RDWR);
            set(&Agent::failed);
            finish();
        }
    }

    void on_pair(NiceCandidate* local, NiceCandidate* remote) {
        {
            std::lock_guard lock(mutex);
            pair = IcePair{describe(local), describe(remote)};
        }
        changed.notify_all();
    }

    gboolean on_tick() {
        // Polled every 100 ms. Once the drain deadline has passed, the link finishes even if bytes
        // still wait for the agent.
        if (drain_until && !done_now() && std::chrono::steady_clock::now() >= *drain_until) finish();
        return G_SOURCE_CONTINUE;
    }

    bool done_now() const {
        std::lock_guard lock(mutex);
        return done;
    }
};

IceLink::IceLink(IceSettings settings) : settings_(std::move(settings)), agent_(std::make_unique<Agent>()) {}

base::Result<std::unique_ptr<IceLink>> IceLink::start(IceSettings settings) {
    std::unique_ptr<IceLink> link(new IceLink(std::move(settings)));
    Agent& a = *link->agent_;
    // pair[0] goes to the route and pair[1] stays with the bridge. Both are non-blocking and close
    // on exec.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return base::fail("Could not make a socket for the ICE route");
    a.route_fd = pair[0];
    a.bridge_fd = pair[1];
    a.context = g_main_context_new();
    a.loop = g_main_loop_new(a.context, FALSE);
    // A reliable agent carries an ordered byte stream, which lets the bridge treat it like a
    // stream socket.
    a.agent = nice_agent_new_reliable(a.context, NICE_COMPATIBILITY_RFC5245);
    if (a.agent == nullptr) return base::fail("Could not start an ICE agent");
    // TCP candidates and UPnP are turned off; force-relay limits the link to relayed candidates.
    g_object_set(a.agent, "controlling-mode", link->settings_.controlling ? TRUE : FALSE, "ice-tcp", FALSE, "upnp",
                 FALSE, "force-relay", link->settings_.force_relay ? TRUE : FALSE, nullptr);
    // One stream with a single component; component 1 is used throughout.
    a.stream = nice_agent_add_stream(a.agent, 1);
    if (a.stream == 0) return base::fail("Could not start an ICE agent");
    nice_agent_set_stream_name(a.agent, a.stream, "application");
    if (const auto& relay = link->settings_.relay) {
        if (!nice_agent_set_relay_info(a.agent, a.stream, 1, relay->ip.c_str(), relay->port,
                                       relay->credentials.user.c_str(), relay->credentials.password.c_str(),
                                       NICE_RELAY_TYPE_TURN_UDP))
            return base::fail("The TURN relay " + relay->ip + " is not a usable address");
    }
    // Every callback gets the Agent as user data. The Agent is owned by the IceLink, and the
    // destructor joins the loop thread before freeing it.
    g_signal_connect(
        a.agent, "candidate-gathering-done",
        G_CALLBACK(+[](NiceAgent*, guint, gpointer data) { static_cast<Agent*>(data)->set(&Agent::gathered); }), &a);
    g_signal_connect(a.agent, "component-state-changed",
                     G_CALLBACK(+[](NiceAgent*, guint, guint, guint state, gpointer data) {
                         static_cast<Agent*>(data)->on_state(state);
                     }),
                     &a);
    g_signal_connect(a.agent, "new-selected-pair-full",
                     G_CALLBACK(+[](NiceAgent*, guint, guint, NiceCandidate* local, NiceCandidate* remote,
                                    gpointer data) { static_cast<Agent*>(data)->on_pair(local, remote); }),
                     &a);
    g_signal_connect(
        a.agent, "reliable-transport-writable",
        G_CALLBACK(+[](NiceAgent*, guint, guint, gpointer data) { static_cast<Agent*>(data)->flush_to_peer(); }), &a);
    nice_agent_attach_recv(
        a.agent, a.stream, 1, a.context,
        +[](NiceAgent*, guint, guint, guint length, gchar* bytes, gpointer data) {
            static_cast<Agent*>(data)->on_received(bytes, length);
        },
        &a);
    // The route is watched from the start, so bytes it writes early are read into to_peer.
    a.watch_readable();
    // The 100 ms tick serves only the drain deadline.
    GSource* tick = g_timeout_source_new(100);
    g_source_set_callback(
        tick, +[](gpointer data) -> gboolean { return static_cast<Agent*>(data)->on_tick(); }, &a, nullptr);
    g_source_attach(tick, a.context);
    // The context keeps its own reference to the attached source.
    g_source_unref(tick);
    if (!nice_agent_gather_candidates(a.agent, a.stream)) return base::fail("Could not gather ICE candidates");
    // Making the context the thread default while the loop runs lets asynchronous work started on
    // this thread, such as the close in the destructor, report back to it.
    link->thread_ = std::thread([&a] {
        pthread_setname_np(pthread_self(), "host-ice");
        g_main_context_push_thread_default(a.context);
        g_main_loop_run(a.loop);
        g_main_context_pop_thread_default(a.context);
    });
    return link;
}

IceLink::~IceLink() {
    Agent& a = *agent_;
    // Without a running thread only the local teardown below runs.
    if (thread_.joinable()) {
        // Closing on the agent's own thread releases the relay allocation; a relay that does
        // not answer is given up on after a while.
        g_main_context_invoke(
            a.context,
            +[](gpointer data) -> gboolean {
                auto* agent = static_cast<Agent*>(data);
                agent->stop_watching();
                nice_agent_close_async(
                    agent->agent,
                    +[](GObject*, GAsyncResult*, gpointer d) { g_main_loop_quit(static_cast<Agent*>(d)->loop); },
                    agent);
                GSource* give_up =
                    g_timeout_source_new(static_cast<guint>(std::chrono::milliseconds(kCloseTime).count()));
                g_source_set_callback(
                    give_up,
                    +[](gpointer d) -> gboolean {
                        g_main_loop_quit(static_cast<Agent*>(d)->loop);
                        return G_SOURCE_REMOVE;
                    },
                    agent, nullptr);
                g_source_attach(give_up, agent->context);
                g_source_unref(give_up);
                return G_SOURCE_REMOVE;
            },
            &a);
        thread_.join();
    }
    a.stop_watching();
    if (a.agent != nullptr) g_object_unref(a.agent);
    if (a.loop != nullptr) g_main_loop_unref(a.loop);
    if (a.context != nullptr) {
        // Let sources the agent released go before the context.
        while (g_main_context_iteration(a.context, FALSE)) {}
        g_main_context_unref(a.context);
    }
    // route_fd is -1 once take_fd has handed it out, so the caller's descriptor stays open.
    if (a.route_fd >= 0) ::close(a.route_fd);
    if (a.bridge_fd >= 0) ::close(a.bridge_fd);
}

base::Result<std::string> IceLink::local_description(std::chrono::milliseconds timeout) {
    Agent& a = *agent_;
    {
        std::unique_lock lock(a.mutex);
        // The description is generated only after candidate-gathering-done, so it lists the
        // candidates gathered.
        if (!a.changed.wait_for(lock, timeout, [&] { return a.gathered; }))
            return base::fail("Gathering this machine's ICE candidates took too long");
    }
    gchar* sdp = nice_agent_generate_local_sdp(a.agent);
    if (sdp == nullptr) return base::fail("Could not describe this machine's ICE candidates");
    std::string out(sdp);
    g_free(sdp);
    return out;
}

base::Status IceLink::set_remote_description(const std::string& description) {
    if (nice_agent_parse_remote_sdp(agent_->agent, description.c_str()) <= 0)
        return base::fail("The device's ICE description was not usable");
    return {};
}

base::Status IceLink::wait_connected(std::chrono::milliseconds timeout) {
    Agent& a = *agent_;
    std::unique_lock lock(a.mutex);
    // A failure seen before the timeout returns at once; failure and timeout give the same
    // message.
    if (!a.changed.wait_for(lock, timeout, [&] { return a.connected || a.failed; }) || a.failed)
        return base::fail("No network path to the device was found, directly or through the relay");
    return {};
}

int IceLink::take_fd() {
    // Ownership passes to the caller once; a second call returns -1.
    return std::exchange(agent_->route_fd, -1);
}

std::optional<IcePair> IceLink::selected_pair() const {
    std::lock_guard lock(agent_->mutex);
    return agent_->pair;
}

// True once the route closed and its bytes went to the agent, once the drain deadline passed, or
// once the link failed.
bool IceLink::finished() const {
    return agent_->done_now();
}

}  // namespace host
