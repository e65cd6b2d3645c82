// Trusting and forgetting a host key through the confirmation dialog, with the key observed by
// a real SSH session against a real sshd on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/confirm/host_key_pin.h"
#include "app_fixture.h"
#include "doc/availability.h"
#include "doc/connections_document.h"
#include "ssh/known_hosts_store.h"
#include "tools/ssh_test_server/sshd_process.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits up to 30 s for the session to leave Connecting; returns the status it reached.
SessionStatus::Kind settled_status(const RemoteApp& app) {
    // Steady-clock deadline, so wall-clock jumps neither stretch nor cut the wait; at 20 ms per
    // poll that is about 1500 polls.
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        const auto status = app.current_status();
        // A missing status is treated like Connecting and keeps the loop waiting; any other kind,
        // Connected or Failed here, ends the wait at once.
        if (status && status->kind != SessionStatus::Kind::Connecting) return status->kind;
        std::this_thread::sleep_for(20ms);
    }
    // On timeout Connecting is returned, so a caller's ASSERT_EQ against Failed or Connected fails
    // and shows the stuck state.
    return SessionStatus::Kind::Connecting;
}

// The identity the store should hold for the server: algorithm and fingerprint read from its
// public key file, so a pinned entry can be compared with the key the server actually presents.
HostKeyIdentity identity_of(const std::string& public_key_path) {
    return {testsupport::public_key_algorithm(public_key_path), testsupport::ssh_keygen_fingerprint(public_key_path)};
}

// One sshd serves three phases in order: an unknown key fails and trusting it pins it; after the
// host keys change the pin blocks trust and forgetting removes it; then the new key is only
// unknown.
TEST(HostKeySshdTest, TrustPinsTheServersKeyAndForgetUnpinsItAfterTheKeyChanged) {
    // A missing sshd binary fails the test rather than skipping it.
    ASSERT_EQ(::access("/usr/sbin/sshd", X_OK), 0)
        << "/usr/sbin/sshd is missing: install the Debian package openssh-server";
    const std::string dir = testsupport::make_temp_dir("sshd-pins");
    // Owner-only mode replaces whatever mode the directory was created with; the client key and
    // the pin store both live under it.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const std::filesystem::path store = dir + "/known-hosts.json";
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    // Pins are read from and written to this test's own file, so the assertions on its entries see
    // only this run.
    testsupport::ScopedEnv pins("REMOTE_SSH_KNOWN_HOSTS", store.c_str());
    const std::string key = testsupport::make_ssh_key(dir, "id_ed25519", "ed25519");
    testsupport::ScopedEnv key_env("REMOTE_SSH_KEY", key.c_str());
    ::mkdir((dir + "/sshd").c_str(), 0700);
    // The server gets an ed25519 type and the client key's public half, which the session started
    // below authenticates with.
    testsupport::SshdProcess sshd(dir + "/sshd", {"ed25519"}, {key + ".pub"});

    testing::StoreServices services;
    RemoteApp app({}, {}, SessionStarters::live());
    app.attach(services);
    ConnectionProfile box =
        testing::make_profile("Box", ConnectionKind::Ssh, "127.0.0.1", sshd.port(), AuthMethod::PublicKey);
    // Falls back to root when USER is unset, since std::getenv returns null then.
    box.user = std::getenv("USER") ? std::getenv("USER") : "root";
    EXPECT_TRUE(upsert_profile(services.store.document(), box).ok());
    (void)services.store.commit();
    // The app learns of the new profile only through this call, so it must come before
    // start_session.
    app.document_changed(services.store.document());

    // First contact: the unknown key stops the session until it is trusted.
    app.start_session(box.id);
    ASSERT_EQ(settled_status(app), SessionStatus::Kind::Failed) << sshd.log();
    // The failed first contact must not have pinned anything: the store is either absent or holds
    // no entries.
    EXPECT_FALSE(std::filesystem::exists(store) && !load_known_hosts(store).value().entries.empty());
    app.apply(message::RequestTrustKey{box.id});
    ASSERT_TRUE(app.confirmation_open()) << app.notice().value_or("no notice");
    // Confirming the trust request writes the pin and closes the dialog.
    app.apply(message::ConfirmPending{});
    EXPECT_FALSE(app.confirmation_open());
    auto pinned = load_known_hosts(store);
    ASSERT_TRUE(pinned) << pinned.error();
    ASSERT_EQ(pinned.value().entries.size(), 1u);
    EXPECT_EQ(pinned.value().entries[0],
              (KnownHostEntry{"127.0.0.1", sshd.port(), identity_of(sshd.host_public_key())}));
    // Confirming also starts a new session, which has to reach Connected against the pinned key.
    EXPECT_EQ(app.active_session(), box.id) << "a fresh session checks the pinned key";
    EXPECT_EQ(settled_status(app), SessionStatus::Kind::Connected) << sshd.log();

    // The server's key changes: the pin no longer matches, and forgetting it removes it.
    app.end_session();
    // The session is ended first so the restart does not land mid-session; the restarted server
    // presents keys that differ from the pin.
    sshd.restart_with_new_host_keys();
    app.start_session(box.id);
    ASSERT_EQ(settled_status(app), SessionStatus::Kind::Failed) << sshd.log();
    app.apply(message::RequestTrustKey{box.id});
    // The trust request is answered with a notice instead of a dialog.
    EXPECT_EQ(app.notice(), std::string(kNoNewKeyNotice)) << "a changed key is never trusted over its pin";
    app.apply(message::RequestForgetKey{box.id});
    ASSERT_TRUE(app.confirmation_open()) << app.notice().value_or("no notice");
    app.apply(message::ConfirmPending{});
    EXPECT_EQ(app.notice(), std::string(kForgotPinNotice));
    EXPECT_EQ(load_known_hosts(store).value().entries.size(), 0u);
    // Forgetting leaves no session running and the store empty.
    EXPECT_FALSE(app.active_session().has_value());

    // With the pin gone the new key is merely unknown again.
    app.start_session(box.id);
    ASSERT_EQ(settled_status(app), SessionStatus::Kind::Failed) << sshd.log();
    app.apply(message::RequestTrustKey{box.id});
    EXPECT_TRUE(app.confirmation_open()) << app.notice().value_or("no notice");
    // Cancelling leaves the store empty; the session is then ended so nothing outlives the test.
    app.apply(message::CancelPending{});
    app.end_session();
}

}  // namespace
}  // namespace remote
