// The SSH worker against real servers on loopback: OpenSSH's sshd for host keys and key
// logins, the in-process test server for password logins and input.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "ssh/host_key_fingerprint.h"
#include "ssh/known_hosts_store.h"
#include "ssh/ssh_session.h"
#include "ssh_test_helpers.h"
#include "tools/ssh_test_server/ssh_test_server.h"
#include "tools/ssh_test_server/sshd_process.h"
#include "tools/testsupport/isolated_env.h"
#include "tools/testsupport/processes.h"

using namespace remote;
using namespace remote::ssh_testing;
using namespace std::chrono_literals;
using testsupport::ScopedEnv;
using Kind = SessionStatus::Kind;

namespace {

// The question the session's worker waits on, once it is asked.
std::optional<SecretRequest> question_of(const SshSession& s) {
    // Stops waiting as soon as the status leaves Connecting, so a login that fails early yields no
    // question instead of using up the whole bound.
    eventually([&] { return s.prompt->question().has_value() || s.status().kind != Kind::Connecting; });
    return s.prompt->question();
}

// Takes output chunks until `needle` has appeared, without feeding the screen.
bool collect_until(SshSession& s, std::string& text, std::string_view needle, std::chrono::milliseconds limit = 15s) {
    return eventually(
        [&] {
            while (auto chunk = s.output.try_recv().value) text += *chunk;
            return text.find(needle) != std::string::npos;
        },
        limit);
}

// The screen's characters, rows joined by newlines (ASCII is all these tests print).
std::string screen_text(const TerminalScreen& screen) {
    std::string text;
    for (const auto& row : screen.rows()) {
        // Cells outside ASCII become '?', so searches only ever match ASCII text.
        for (const auto& cell : row) text += static_cast<char>(cell.ch < 128 ? cell.ch : '?');
        text += '\n';
    }
    return text;
}

std::string read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

HostKeyIdentity identity_of(const std::string& public_key_path) {
    // Derived from the .pub file with ssh-keygen, independently of the code under test, so the
    // expected sentences do not depend on its fingerprinting.
    return {testsupport::public_key_algorithm(public_key_path), testsupport::ssh_keygen_fingerprint(public_key_path)};
}

class SshWorker : public testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::make_temp_dir("ssh");
        ::chmod(dir.c_str(), 0700);
        store = dir + "/known-hosts.json";
        // Held through unique_ptr so the variable stays set for the whole test and is restored
        // when the fixture is destroyed.
        store_env = std::make_unique<ScopedEnv>("REMOTE_SSH_KNOWN_HOSTS", store.c_str());
    }

    Result<SshSession> start(std::uint16_t port, SshAuthMethod auth, std::string host = "127.0.0.1",
                             std::string user = current_user(), SshTimeouts timeouts = {}, TerminalSize size = {}) {
        return start_ssh_session(SshTarget{std::move(host), port, std::move(user), auth, size}, timeouts);
    }

    std::string dir;
    std::string store;
    std::unique_ptr<ScopedEnv> store_env;
};

// The sshd tests log in with keys.
class SshWorkerSshd : public SshWorker {
protected:
    void SetUp() override {
        SshWorker::SetUp();
        ed_key = testsupport::make_ssh_key(dir, "id_ed25519", "ed25519");
        // The ecdsa key is encrypted with "correct horse"; the ed25519 key has no passphrase.
        ecdsa_key = testsupport::make_ssh_key(dir, "id_ecdsa", "ecdsa", "correct horse");
    }

    std::unique_ptr<testsupport::SshdProcess> sshd(std::vector<std::string> host_key_types,
                                                   testsupport::SshdOptions options = {}) {
        // Both client keys are authorized, whichever host key types the server offers.
        return std::make_unique<testsupport::SshdProcess>(dir, std::move(host_key_types),
                                                          std::vector<std::string>{ed_key + ".pub", ecdsa_key + ".pub"},
                                                          std::move(options));
    }

    // A first connection is refused with the key's identity; the pin then lets the next one in.
    void expect_unknown_then_trust(std::uint16_t port, const std::string& host_pub) {
        const HostKeyIdentity presented = identity_of(host_pub);
        auto first = start(port, SshAuthMethod::PublicKey);
        ASSERT_TRUE(first) << first.error();
        // The first attempt starts, then fails with the presented key's algorithm and fingerprint
        // in its sentence.
        EXPECT_EQ(settled(*first),
                  SessionStatus::failed("SSH host key for 127.0.0.1:" + std::to_string(port) +
                                        " needs explicit trust: " + presented.algorithm + " " + presented.fingerprint));
        const HostKeyObservation unknown{HostKeyObservation::Unknown{presented}};
        EXPECT_EQ(first->host_key_observation(), unknown);
        // The store file is not even created by the refused attempt.
        EXPECT_FALSE(std::filesystem::exists(store)) << "a key must never be pinned automatically";
        // Pinning happens only through this explicit call, after which the caller's next start
        // gets past the host-key check.
        ASSERT_TRUE(trust_host_key(store, "127.0.0.1", port, presented));
    }

    void expect_shell_round_trip(SshSession& session) {
        ASSERT_EQ(settled(session), SessionStatus::connected());
        // Arithmetic expansion keeps "out-42" and "err-42" out of the echoed command line, so only
        // the shell's output can match.
        ASSERT_TRUE(session.send_input("echo out-$((6*7)); echo err-$((7*6)) >&2\n"));
        // Standard output and standard error both reach the screen.
        EXPECT_TRUE(eventually([&] {
            session.drain_output();
            const std::string text = screen_text(session.screen);
            return text.find("out-42") != std::string::npos && text.find("err-42") != std::string::npos;
        })) << screen_text(session.screen);
        // The ack is received after the input is taken, and a true reply confirms the write.
        auto ack = session.send_input_with_ack("exit\n");
        ASSERT_TRUE(ack);
        auto reply = ack->recv();
        ASSERT_TRUE(reply);
        EXPECT_TRUE(*reply);
        EXPECT_TRUE(eventually([&] { return session.status() == SessionStatus::closed(); }));
        // After a clean login and exit, no host-key observation is reported.
        EXPECT_EQ(session.host_key_observation(), std::nullopt);
    }

    std::string ed_key;
    std::string ecdsa_key;
};

}  // namespace

TEST_F(SshWorkerSshd, UnknownKeyNeedsTrustThenEd25519LoginRunsTheShell) {
    auto server = sshd({"ed25519"});
    ScopedEnv key("REMOTE_SSH_KEY", ed_key.c_str());
    expect_unknown_then_trust(server->port(), server->host_public_key());

    auto session = start(server->port(), SshAuthMethod::PublicKey);
    ASSERT_TRUE(session) << session.error();
    expect_shell_round_trip(*session);
    // The worker has ended; what it left is fed to the screen once, then nothing remains.
    session->drain_output();
    // The first drain feeds whatever the ended worker left; a second drain returns false because
    // nothing remains.
    EXPECT_FALSE(session->drain_output());
}

TEST_F(SshWorkerSshd, ThePseudoTerminalStartsAtTheGridSizeAndFollowsEveryResize) {
    auto server = sshd({"ed25519"});
    ScopedEnv key("REMOTE_SSH_KEY", ed_key.c_str());
    expect_unknown_then_trust(server->port(), server->host_public_key());
    // Sizes given before the shell is open are kept for it.
    auto session = start(server->port(), SshAuthMethod::PublicKey, "127.0.0.1", current_user(), {}, {100, 30});
    ASSERT_TRUE(session) << session.error();
    session->resize({90, 28});
    ASSERT_EQ(settled(*session), SessionStatus::connected());
    for (const auto& [size, expected] :
         {std::pair{TerminalSize{90, 28}, "size=28x90"}, std::pair{TerminalSize{132, 43}, "size=43x132"},
          std::pair{TerminalSize{20, 5}, "size=5x20"}}) {
        session->resize(size);
        // The local screen grid takes the new size at once, before the remote side answers.
        EXPECT_EQ(session->screen.columns(), size.columns);
        EXPECT_EQ(session->screen.row_count(), size.rows);
        // stty prints rows then columns, for example "28 90", which sed turns into "size=28x90";
        // the echoed command itself never contains that text.
        ASSERT_TRUE(session->send_input("clear; stty size | sed 's/ /x/; s/^/size=/'\n"));
        EXPECT_TRUE(eventually([&] {
            session->drain_output();
            return screen_text(session->screen).find(expected) != std::string::npos;
        })) << expected
            << "\n"
            << screen_text(session->screen);
    }
}

TEST_F(SshWorkerSshd, ChangedHostKeyIsBlockedAndTheStoreLeftAlone) {
    auto server = sshd({"ed25519"});
    ScopedEnv key("REMOTE_SSH_KEY", ed_key.c_str());
    const HostKeyIdentity pinned = identity_of(server->host_public_key());
    ASSERT_TRUE(trust_host_key(store, "127.0.0.1", server->port(), pinned));
    // A byte-for-byte snapshot, so that any rewrite of the store shows up, not only a changed pin.
    const std::string before = read_file(store);

    server->restart_with_new_host_keys();
    const HostKeyIdentity presented = identity_of(server->host_public_key());
    // The restarted server must really present a different key, or the test would prove nothing.
    ASSERT_NE(pinned, presented);
    auto session = start(server->port(), SshAuthMethod::PublicKey);
    ASSERT_TRUE(session);
    // The sentence names both the pinned and the presented fingerprints.
    EXPECT_EQ(settled(*session),
              SessionStatus::failed("SSH host key changed for 127.0.0.1:" + std::to_string(server->port()) +
                                    ". Expected ssh-ed25519 " + pinned.fingerprint + "; received ssh-ed25519 " +
                                    presented.fingerprint + ". Connection blocked."));
    const HostKeyObservation changed{HostKeyObservation::Changed{pinned, presented}};
    EXPECT_EQ(session->host_key_observation(), changed);
    // A changed key leaves the store untouched.
    EXPECT_EQ(read_file(store), before);
}

TEST_F(SshWorkerSshd, EcdsaHostKeyAndPassphraseProtectedEcdsaKey) {
    auto server = sshd({"ecdsa"});
    ScopedEnv key("REMOTE_SSH_KEY", ecdsa_key.c_str());
    expect_unknown_then_trust(server->port(), server->host_public_key());
    {
        // A wrong passphrase from the variable makes loading the key fail; it is not asked for
        // again.
        ScopedEnv wrong("REMOTE_SSH_KEY_PASSPHRASE", "battery staple");
        auto session = start(server->port(), SshAuthMethod::PublicKey);
        ASSERT_TRUE(session);
        const SessionStatus status = settled(*session);
        ASSERT_EQ(status.kind, Kind::Failed);
        EXPECT_EQ(status.sentence.rfind("load key " + ecdsa_key + ": ", 0), 0u) << status.sentence;
        // The sentence names the key path but never the passphrase.
        EXPECT_EQ(status.sentence.find("battery"), std::string::npos);
        // The server was only asked whether it knows the key: no signature, no login.
        EXPECT_EQ(server->log().find("Accepted publickey"), std::string::npos) << server->log();
        EXPECT_EQ(server->log().find("Failed publickey"), std::string::npos) << server->log();
    }
    ScopedEnv right("REMOTE_SSH_KEY_PASSPHRASE", "correct horse");
    auto session = start(server->port(), SshAuthMethod::PublicKey);
    ASSERT_TRUE(session) << session.error();
    expect_shell_round_trip(*session);
}

TEST_F(SshWorkerSshd, AnEncryptedKeysPassphraseIsAskedForUntilItIsRight) {
    auto server = sshd({"ed25519"});
    // The encrypted ecdsa key with the passphrase variable unset, so the worker must ask for it.
    ScopedEnv key("REMOTE_SSH_KEY", ecdsa_key.c_str());
    ScopedEnv no_passphrase("REMOTE_SSH_KEY_PASSPHRASE", nullptr);
    ASSERT_TRUE(trust_host_key(store, "127.0.0.1", server->port(), identity_of(server->host_public_key())));
    auto session = start(server->port(), SshAuthMethod::PublicKey);
    ASSERT_TRUE(session) << session.error();
    const std::optional<SecretRequest> first = question_of(*session);
    ASSERT_TRUE(first) << session->status().sentence;
    // The request carries the kind, user, host, port and key path, and an empty again_because on
    // the first asking.
    EXPECT_EQ(*first,
              (SecretRequest{SecretKind::KeyPassphrase, current_user(), "127.0.0.1", server->port(), ecdsa_key, ""}));
    session->prompt->answer(SecretText("battery staple"));
    // A wrong answer leads to a second question, counted by asked(), whose reason is "Wrong
    // passphrase".
    ASSERT_TRUE(eventually([&] { return session->prompt->asked() == 2 && session->prompt->question(); }));
    EXPECT_EQ(session->prompt->question()->again_because, "Wrong passphrase");
    session->prompt->answer(SecretText("correct horse"));
    expect_shell_round_trip(*session);

    // Cancelling ends the attempt with its sentence.
    auto cancelled = start(server->port(), SshAuthMethod::PublicKey);
    ASSERT_TRUE(cancelled && question_of(*cancelled));
    cancelled->prompt->cancel();
    // Cancelling ends the start with a sentence that names the key path.
    EXPECT_EQ(settled(*cancelled), SessionStatus::failed("Cancelled: no passphrase was entered for " + ecdsa_key));
}

// ssh-agent in the foreground on a socket of its own, holding one key.
struct Agent {
    explicit Agent(const std::string& dir, const std::string& key) : socket(dir + "/agent.sock") {
        // -D keeps the agent in the foreground, so pid is the agent itself, and -a puts its socket
        // inside the test directory.
        const char* argv[] = {"ssh-agent", "-D", "-a", socket.c_str(), nullptr};
        // If the spawn fails, pid stays -1 and the destructor ends nothing.
        if (::posix_spawnp(&pid, "ssh-agent", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
        // ssh-add needs the socket, so the constructor waits until the agent has created it.
        eventually([&] { return std::filesystem::exists(socket); });
        // The variable is set only for ssh-add and is restored when the constructor returns; the
        // test sets it again itself.
        ScopedEnv env("SSH_AUTH_SOCK", socket.c_str());
        // Input comes from /dev/null so that ssh-add cannot wait on a terminal.
        testsupport::run_command("ssh-add -q " + key + " </dev/null");
    }
    ~Agent() {
        if (pid > 0) testsupport::end_process(pid);
    }
    std::string socket;
    pid_t pid = -1;
};

TEST_F(SshWorkerSshd, WithoutAKeyVariableTheAgentThenTheDefaultKeyFilesAreTried) {
    // Fails with an install hint rather than on a missing command later on.
    ASSERT_FALSE(testsupport::run_command("command -v ssh-agent ssh-add").empty())
        << "ssh-agent is missing: install the Debian package openssh-client";
    auto server = sshd({"ed25519"});
    ASSERT_TRUE(trust_host_key(store, "127.0.0.1", server->port(), identity_of(server->host_public_key())));
    ScopedEnv no_key("REMOTE_SSH_KEY", nullptr);
    ScopedEnv no_passphrase("REMOTE_SSH_KEY_PASSPHRASE", nullptr);
    const std::string home = dir + "/home";
    std::filesystem::create_directories(home + "/.ssh");
    ScopedEnv home_env("HOME", home.c_str());
    {
        // The agent holds the authorized ed25519 key while ~/.ssh is still empty, so only the
        // agent can log in.
        const Agent agent(dir, ed_key);
        ScopedEnv sock("SSH_AUTH_SOCK", agent.socket.c_str());
        auto session = start(server->port(), SshAuthMethod::PublicKey);
        ASSERT_TRUE(session) << session.error();
        expect_shell_round_trip(*session);
    }
    // No agent: ~/.ssh/id_ed25519 is a key the server does not know, encrypted, so it is skipped
    // without asking for its passphrase; ~/.ssh/id_rsa (here an authorized ed25519 key) logs in.
    ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
    const std::string stranger = testsupport::make_ssh_key(dir, "stranger", "ed25519", "never asked");
    std::filesystem::copy_file(stranger, home + "/.ssh/id_ed25519");
    std::filesystem::copy_file(stranger + ".pub", home + "/.ssh/id_ed25519.pub");
    // The file name, not the key type inside it, decides the order: id_rsa here holds the
    // authorized ed25519 key.
    std::filesystem::copy_file(ed_key, home + "/.ssh/id_rsa");
    auto session = start(server->port(), SshAuthMethod::PublicKey);
    ASSERT_TRUE(session) << session.error();
    expect_shell_round_trip(*session);
    // Zero questions proves that the encrypted stranger key was skipped without asking for its
    // passphrase.
    EXPECT_EQ(session->prompt->asked(), 0u);
}

TEST_F(SshWorkerSshd, RsaHostKey) {
    auto server = sshd({"rsa"});
    ScopedEnv key("REMOTE_SSH_KEY", ed_key.c_str());
    // Confirms that sshd really offers an RSA host key before the trust check is tested.
    ASSERT_EQ(testsupport::public_key_algorithm(server->host_public_key()), "ssh-rsa");
    expect_unknown_then_trust(server->port(), server->host_public_key());
    auto session = start(server->port(), SshAuthMethod::PublicKey);
    ASSERT_TRUE(session) << session.error();
    expect_shell_round_trip(*session);
}

TEST_F(SshWorkerSshd, AServerThatRefusesThePseudoTerminalStillRunsTheShell) {
    // PermitTTY no makes sshd refuse the pseudo-terminal request.
    auto server = sshd({"ed25519"}, {.config = {"PermitTTY no"}});
    ScopedEnv key("REMOTE_SSH_KEY", ed_key.c_str());
    expect_unknown_then_trust(server->port(), server->host_public_key());
    auto session = start(server->port(), SshAuthMethod::PublicKey);
    ASSERT_TRUE(session) << session.error();
    ASSERT_EQ(settled(*session), SessionStatus::connected());
    // Nothing echoes without a terminal: "marker2" can only come from the shell running it.
    ASSERT_TRUE(session->send_input("tty; echo marker$((1+1))\n"));
    EXPECT_TRUE(eventually([&] {
        session->drain_output();
        const std::string text = screen_text(session->screen);
        return text.find("not a tty") != std::string::npos && text.find("marker2") != std::string::npos;
    })) << screen_text(session->screen);
    expect_shell_round_trip(*session);
}

TEST_F(SshWorkerSshd, UnreadableStoreEndsTheSessionDuringKeyExchange) {
    auto server = sshd({"ed25519"});
    ScopedEnv key("REMOTE_SSH_KEY", ed_key.c_str());
    // Unparsable JSON in the store's place.
    std::ofstream(store) << "{broken";
    ::chmod(store.c_str(), 0600);
    auto session = start(server->port(), SshAuthMethod::PublicKey);
    ASSERT_TRUE(session);
    const SessionStatus status = settled(*session);
    // The session starts but ends during key exchange with the store's sentence, reporting
    // StoreUnavailable.
    EXPECT_EQ(status.sentence.rfind("SSH host-key store is unavailable: ", 0), 0u) << status.sentence;
    ASSERT_TRUE(session->host_key_observation());
    EXPECT_TRUE(std::holds_alternative<HostKeyObservation::StoreUnavailable>(session->host_key_observation()->reason));
    // The broken store is neither repaired nor replaced.
    EXPECT_EQ(read_file(store), "{broken");
}

namespace {

// The in-process server, with its key already trusted.
class SshWorkerPassword : public SshWorker {
protected:
    // The only password the in-process server accepts.
    static constexpr const char* kPassword = "open sesame";

    void SetUp() override {
        SshWorker::SetUp();
        server = std::make_unique<testsupport::SshTestServer>(kPassword);
        // Pinned in SetUp, so password tests go straight to authentication.
        trust("127.0.0.1");
    }

    void trust(const std::string& host) {
        // The identity here comes from host_key_identity in the code under test, unlike
        // identity_of.
        auto id = host_key_identity(server->host_public_key());
        ASSERT_TRUE(id);
        ASSERT_TRUE(trust_host_key(store, host, server->port(), *id));
    }

    Result<SshSession> login(const char* password, SshTimeouts timeouts = {}, std::string host = "127.0.0.1",
                             std::string user = "alice") {
        // The variable is set only while start runs, so the password must be read during start; it
        // is gone afterwards.
        ScopedEnv env("REMOTE_SSH_PASSWORD", password);
        return start(server->port(), SshAuthMethod::Password, std::move(host), std::move(user), timeouts);
    }

    std::unique_ptr<testsupport::SshTestServer> server;
};

}  // namespace

TEST_F(SshWorkerPassword, RightPasswordConnectsAsTheProfileUserAndEchoes) {
    // Pinned under the whole host text, because the store is looked up by that text and the port.
    trust("mallory@127.0.0.1");
    // A host text with "@" must not choose the login user.
    auto session = login(kPassword, {}, "mallory@127.0.0.1", "alice");
    ASSERT_TRUE(session) << session.error();
    ASSERT_EQ(settled(*session), SessionStatus::connected());
    // The server saw only "alice", the profile user, and not the "mallory" part of the host text.
    EXPECT_EQ(server->users_seen(), std::vector<std::string>{"alice"});
    // The test server echoes input back, which collect_until waits for.
    ASSERT_TRUE(session->send_input("ping"));
    std::string text;
    EXPECT_TRUE(collect_until(*session, text, "ping"));
}

TEST_F(SshWorkerPassword, WrongPasswordFailsAfterOneAttemptAndIsNeverWrittenAnywhere) {
    const std::string marker = "MARKER-5f1d2c-secret";
    const std::string log_path = dir + "/stderr.log";
    // Standard error is sent to a file for the login, so any trace of the marker password can be
    // searched for afterwards.
    int saved_stderr = ::dup(2);
    FILE* log = std::fopen(log_path.c_str(), "w");
    ::dup2(::fileno(log), 2);

    auto session = login(marker.c_str());
    ASSERT_TRUE(session);
    const SessionStatus status = settled(*session);

    // Flushed before fd 2 is restored, so buffered output lands in the log file.
    std::fflush(stderr);
    ::dup2(saved_stderr, 2);
    ::close(saved_stderr);
    std::fclose(log);
    EXPECT_EQ(status, SessionStatus::failed("Authentication failed"));
    // One attempt only: a rejected password is not retried.
    EXPECT_EQ(server->password_attempts(), 1);
    EXPECT_EQ(read_file(log_path).find(marker), std::string::npos);
    EXPECT_EQ(read_file(store).find(marker), std::string::npos);
}

TEST_F(SshWorkerPassword, WithoutTheVariableThePasswordIsAskedForAndCancelEndsTheAttempt) {
    ScopedEnv no_password("REMOTE_SSH_PASSWORD", nullptr);
    // Without the variable, the password is asked for instead of failing.
    auto session = start(server->port(), SshAuthMethod::Password, "127.0.0.1", "alice");
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(question_of(*session),
              (SecretRequest{SecretKind::Password, "alice", "127.0.0.1", server->port(), "", ""}));
    session->prompt->answer(SecretText(kPassword));
    EXPECT_EQ(settled(*session), SessionStatus::connected());
    EXPECT_EQ(server->password_attempts(), 1);
    { SshSession done = std::move(session).value(); }  // the server takes one connection at a time

    auto cancelled = start(server->port(), SshAuthMethod::Password, "127.0.0.1", "alice");
    ASSERT_TRUE(cancelled && question_of(*cancelled));
    cancelled->prompt->cancel();
    EXPECT_EQ(settled(*cancelled), SessionStatus::failed("Cancelled: no password was entered"));
    // Cancelling before any answer sends no password attempt, so the count stays at the one from
    // the first login.
    EXPECT_EQ(server->password_attempts(), 1) << "nothing was tried";

    // A handle dropped while the question is open ends the worker's wait.
    auto dropped = start(server->port(), SshAuthMethod::Password, "127.0.0.1", "alice");
    ASSERT_TRUE(dropped && question_of(*dropped));
    // A copy of the shared prompt outlives the handle, so the test can see the question being
    // withdrawn.
    const std::shared_ptr<SecretPrompt> prompt = dropped->prompt;
    { SshSession gone = std::move(dropped).value(); }
    // Dropping the handle clears the open question, which ends the worker's wait.
    EXPECT_TRUE(eventually([&] { return !prompt->question(); }));
}

TEST_F(SshWorkerPassword, InputIsCheckedQueuedWholeAndAcknowledged) {
    auto session = login(kPassword);
    ASSERT_TRUE(session);
    ASSERT_EQ(settled(*session), SessionStatus::connected());

    // Empty input is refused at once rather than queued.
    EXPECT_EQ(session->send_input("").error(), "SSH input cannot be empty");
    // 65537 bytes is one over the limit; 65536 (64 KiB) is the largest single operation accepted.
    EXPECT_EQ(session->send_input_with_ack(std::string(65537, 'x')).error(),
              "SSH input exceeds the 64 KiB per-operation limit");
    auto ack = session->send_input_with_ack(std::string(65536, 'y'));
    ASSERT_TRUE(ack) << ack.error();
    auto reply = ack->recv();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(*reply);
    std::string echoed;
    EXPECT_TRUE(collect_until(*session, echoed, std::string(65536, 'y')));
    // Exactly 65536 echoed bytes means the input was delivered once and whole.
    EXPECT_EQ(echoed.size(), 65536u);

    // Nobody drains the echoes: the output channel fills, the worker waits on it, and the
    // input queue runs full.
    std::string refusal;
    EXPECT_TRUE(eventually(
        [&] {
            // Keeps sending 64 KiB without draining until the queue refuses; up to 60 s are
            // allowed for the output side to fill.
            auto sent = session->send_input(std::string(65536, 'z'));
            if (!sent) refusal = sent.error();
            return !sent;
        },
        60s));
    EXPECT_EQ(refusal, "SSH input is busy; wait for the remote session to catch up");

    // Dropped in that state, the worker still ends, though its last write is held back.
    auto status = session->status_cell;
    { [[maybe_unused]] SshSession dropped = std::move(*session); }
    // Even with a write held back, the worker reaches Closed within 20 s of the drop.
    EXPECT_TRUE(eventually([&] { return status->get() == SessionStatus::closed(); }, 20s));
}

TEST_F(SshWorkerPassword, InputAfterTheWorkerEndedFindsTheChannelClosed) {
    auto session = login(kPassword);
    ASSERT_TRUE(session);
    ASSERT_EQ(settled(*session), SessionStatus::connected());
    // The server going away ends the session as Closed, not Failed.
    server.reset();  // the connection vanishes: an end, not a failure
    EXPECT_TRUE(eventually([&] { return session->status() == SessionStatus::closed(); }));
    // Retried, because the worker may still be ending when the first send is made.
    EXPECT_TRUE(eventually([&] {
        auto sent = session->send_input("late");
        return !sent && sent.error() == "SSH session input channel is closed";
    }));
}

TEST_F(SshWorkerPassword, DroppedHandleSendsEndOfFileAndDisconnectsWithoutBlocking) {
    auto session = login(kPassword);
    ASSERT_TRUE(session);
    ASSERT_EQ(settled(*session), SessionStatus::connected());
    auto status = session->status_cell;
    const auto before = std::chrono::steady_clock::now();
    { [[maybe_unused]] SshSession dropped = std::move(*session); }
    // Dropping the handle returns within 500 ms instead of waiting for the worker.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_TRUE(eventually([&] { return status->get() == SessionStatus::closed(); }, 2s));
    // The server sees exactly one end-of-file from the dropped session.
    EXPECT_TRUE(eventually([&] { return server->eofs_seen() == 1; }, 2s));
}

TEST_F(SshWorkerPassword, SilenceEndsTheSessionAndKeystrokesKeepItOpen) {
    SshTimeouts timeouts;
    // Ten keystrokes 300 ms apart span 3 s, twice the 1.5 s limit, so only the keystrokes keep the
    // session open; once they stop it closes within 5 s.
    timeouts.inactivity = 1500ms;
    auto session = login(kPassword, timeouts);
    ASSERT_TRUE(session);
    ASSERT_EQ(settled(*session), SessionStatus::connected());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(session->send_input("k"));
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(session->status(), SessionStatus::connected()) << "after " << i << " keystrokes";
    }
    EXPECT_TRUE(eventually([&] { return session->status() == SessionStatus::closed(); }, 5s));
}

namespace {

// A loopback port that takes connections into its backlog and never says a word.
class SilentHost {
public:
    // The kernel completes connections into the backlog of 4, but nothing accepts them or sends an
    // SSH banner.
    SilentHost() { fd_ = listen_on_loopback(4, port_); }
    ~SilentHost() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

    // True when the one queued connection is closed by the client within the limit.
    bool client_closed_within(std::chrono::seconds limit) {
        // Takes the connection the client left waiting in the backlog.
        int conn = ::accept(fd_, nullptr, nullptr);
        if (conn < 0) return false;
        // A receive timeout lets read return -1 if the client keeps the connection open past the
        // limit.
        timeval tv{static_cast<time_t>(limit.count()), 0};
        ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[512];
        ssize_t n;
        while ((n = ::read(conn, buf, sizeof buf)) > 0) {}
        ::close(conn);
        // Only an orderly close (read returning 0) counts; a timeout or an error gives -1.
        return n == 0;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace

TEST_F(SshWorker, DroppedHandleEndsAWorkerStillConnectingToASilentHost) {
    SilentHost host;
    ScopedEnv password("REMOTE_SSH_PASSWORD", "pw");
    auto session = start(host.port(), SshAuthMethod::Password);
    ASSERT_TRUE(session);
    std::this_thread::sleep_for(300ms);
    // After 300 ms the worker is still waiting on the silent host.
    ASSERT_EQ(session->status(), SessionStatus::connecting());
    auto status = session->status_cell;
    const auto before = std::chrono::steady_clock::now();
    { [[maybe_unused]] SshSession dropped = std::move(*session); }
    // The drop returns within 500 ms although the worker is blocked connecting.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_TRUE(eventually([&] { return status->get() == SessionStatus::closed(); }, 2s));
    // The worker's socket is really closed, not left open behind the closed status.
    EXPECT_TRUE(host.client_closed_within(2s));
}

TEST_F(SshWorker, ConnectingIsBoundedInTimeAndReportsRefusals) {
    SilentHost host;
    ScopedEnv password("REMOTE_SSH_PASSWORD", "pw");
    SshTimeouts timeouts;
    timeouts.connect = 1s;
    // A host that accepts TCP but never answers still trips the 1 s connect bound.
    auto silent = start(host.port(), SshAuthMethod::Password, "127.0.0.1", "u", timeouts);
    ASSERT_TRUE(silent);
    EXPECT_TRUE(eventually([&] { return silent->status().kind == Kind::Failed; }, 5s));
    EXPECT_EQ(silent->status(), SessionStatus::failed("connect: no answer within 1 second"));

    std::uint16_t closed_port = 0;
    {
        SilentHost gone;
        // The listener closes at the end of the block, so connecting to its port is refused.
        closed_port = gone.port();
    }
    auto refused = start(closed_port, SshAuthMethod::Password);
    ASSERT_TRUE(refused);
    const SessionStatus status = settled(*refused);
    ASSERT_EQ(status.kind, Kind::Failed);
    // Only the "connect: " prefix is checked, since the rest comes from the system's error text.
    EXPECT_EQ(status.sentence.rfind("connect: ", 0), 0u) << status.sentence;
}
