/*
 * Builds the shared setup for the application tests. StoreServices opens a SQLite document store
 * in a fresh temporary directory, records share answers and revocations, and holds
 * readable-descriptor callbacks so a test can fire them itself. AppFixture gives the RemoteApp an
 * SSH starter that makes no connection. Instead it builds a FakeSshWorker holding the opposite
 * ends of the session's channels and cells, and appends it to ssh_workers so last_ssh() reaches
 * the newest one. make_profile and encode are shorthand for tests.
 */
#include "app_fixture.h"

#include <gtest/gtest.h>

#include "actions/action_codec.h"
#include "doc/connections_document.h"
#include "tools/testsupport/isolated_env.h"

namespace remote::testing {

// The result of open is unwrapped on the spot, so the fixture has no path for a store that failed
// to open.
StoreServices::StoreServices()
    : store(host::DocumentStore::open(testsupport::make_temp_dir("app") + "/doc.sqlite3").value()) {}

// The returned Watch holds the only shared_ptr to its entry, while watched_ keeps weak_ptrs. Once
// the caller drops the watch, the entry expires and watching() stops finding it.
std::unique_ptr<host::DescriptorWatch> StoreServices::watch_readable(int fd, std::function<void()> readable) {
    struct Watch final : host::DescriptorWatch {
        std::shared_ptr<Watched> watched;
    };
    auto watch = std::make_unique<Watch>();
    watch->watched = std::make_shared<Watched>(Watched{fd, std::move(readable)});
    watched_.push_back(watch->watched);
    return watch;
}

// Entries are checked in registration order and expired ones are skipped. If two live watches
// share an fd, the first one registered wins. The pointer stays valid only while that watch is
// alive.
const std::function<void()>* StoreServices::watching(int fd) const {
    for (const std::weak_ptr<Watched>& entry : watched_)
        if (const std::shared_ptr<Watched> live = entry.lock(); live && live->fd == fd) return &live->readable;
    return nullptr;
}

AppFixture::AppFixture(std::vector<ConnectionProfile> initial) {
    SessionStarters starters;
    // The SSH starter captures this, so ssh_workers must still exist whenever the app starts a
    // session.
    starters.ssh = [this](const SshTarget& target) -> Result<SshSession> {
        auto worker = std::make_unique<FakeSshWorker>();
        worker->wake = std::make_shared<channels::WakeFd>();
        // Status and host-key cells share the worker's wake fd. A session starts as connecting and
        // with no host-key observation until the test sets one.
        worker->status = std::make_shared<SshStatusCell>(SessionStatus::connecting(), worker->wake);
        worker->host_key = std::make_shared<SshHostKeyCell>(std::nullopt, worker->wake);
        auto [out_tx, out_rx] = channels::make_channel<std::string>(kSshOutputCapacity);
        auto [in_tx, in_rx] = channels::make_channel<SshInput>(kSshInputCapacity);
        worker->input.emplace(std::move(in_rx));
        worker->output.emplace(std::move(out_tx));
        worker->target = target;
        // The session receives the output receiver and the input sender; the worker keeps the
        // other halves. Text the test sends on output therefore shows up on this screen.
        SshSession session(TerminalScreen(target.size.columns, target.size.rows), worker->status, std::move(out_rx),
                           std::move(in_tx), worker->host_key, worker->wake);
        ssh_workers.push_back(std::move(worker));
        return session;
    };
    // VNC is not faked: the real start function is called with the host and port.
    starters.vnc = [](const std::string& host, std::uint16_t port) { return start_vnc_session(host, port); };
    app = std::make_unique<RemoteApp>(std::move(initial), std::vector<DiscoveredDevice>{}, std::move(starters));
    // services is declared before app in the class, so it outlives the app that is attached to it.
    app->attach(services);
}

void AppFixture::store_profiles(const std::vector<ConnectionProfile>& profiles) {
    // Each upsert is expected to succeed. The commit result is ignored, and sync() then hands the
    // document to the app.
    for (const auto& p : profiles) EXPECT_TRUE(upsert_profile(services.store.document(), p).ok());
    (void)services.store.commit();
    sync();
}

ConnectionProfile make_profile(std::string name, ConnectionKind kind, std::string host, std::uint16_t port,
                               AuthMethod auth) {
    ConnectionProfile p;
    p.id = ConnectionId::generate();
    p.name = std::move(name);
    p.kind = kind;
    p.host = std::move(host);
    p.port = port;
    p.auth = auth;
    // Only SSH profiles get a user; every other kind gets an empty one.
    p.user = kind == ConnectionKind::Ssh ? "tester" : "";
    p.last_used = "Never";
    return p;
}

std::string encode(const RemoteOperation& operation) {
    return encode_operation(operation).json;
}

}  // namespace remote::testing
