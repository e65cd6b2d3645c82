// Reaching an SSH server: every address a name resolves to is tried in turn, one that never
// answers costs only its bound, and a connection that cannot be made says why. The name tests
// run with an /etc/hosts of their own in a network namespace of their own, against OpenSSH's
// sshd.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "ssh/host_key_fingerprint.h"
#include "ssh/known_hosts_store.h"
#include "ssh/ssh_session.h"
#include "ssh_test_helpers.h"
#include "tools/ssh_test_server/sshd_process.h"
#include "tools/testsupport/isolated_env.h"
#include "tools/testsupport/namespaces.h"

using namespace remote;
using namespace remote::ssh_testing;
using namespace std::chrono_literals;
using testsupport::ScopedEnv;
using Kind = SessionStatus::Kind;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kName = "fallback.test";

// The numeric addresses getaddrinfo gives for a name, in its order.
std::vector<std::string> resolve(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    std::vector<std::string> found;
    if (::getaddrinfo(name.c_str(), "22", &hints, &list) != 0) return found;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        std::array<char, NI_MAXHOST> text{};
        ::getnameinfo(a->ai_addr, a->ai_addrlen, text.data(), text.size(), nullptr, 0, NI_NUMERICHOST);
        found.emplace_back(text.data());
    }
    ::freeaddrinfo(list);
    return found;
}

// The test name maps to IPv6 loopback first, then IPv4 loopback. glibc sorts what the file
// gives; an empty gai.conf keeps its default order (IPv6 loopback first) whatever the
// machine's says.
testsupport::PrivateSystem name_with_two_addresses() {
    testsupport::PrivateSystem system;
    system.files["/etc/hosts"] =
        "127.0.0.1 localhost\n::1 localhost\n::1 " + std::string(kName) + "\n127.0.0.1 " + kName + "\n";
    if (std::filesystem::exists("/etc/gai.conf")) system.files["/etc/gai.conf"] = "";
    system.own_network = true;
    return system;
}

class SshConnect : public testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::make_temp_dir("connect");
        ::chmod(dir.c_str(), 0700);
        store = dir + "/known-hosts.json";
        store_env = std::make_unique<ScopedEnv>("REMOTE_SSH_KNOWN_HOSTS", store.c_str());
        key = testsupport::make_ssh_key(dir, "id_ed25519", "ed25519");
        key_env = std::make_unique<ScopedEnv>("REMOTE_SSH_KEY", key.c_str());
    }

    std::unique_ptr<testsupport::SshdProcess> sshd(testsupport::SshdOptions options = {}) {
        const std::string server_dir = testsupport::make_temp_dir("sshd");
        return std::make_unique<testsupport::SshdProcess>(server_dir, std::vector<std::string>{"ed25519"},
                                                          std::vector<std::string>{key + ".pub"}, std::move(options));
    }

    void trust(const testsupport::SshdProcess& server, const std::string& host) {
        const std::string pub = server.host_public_key();
        ASSERT_TRUE(trust_host_key(store, host, server.port(),
                                   {testsupport::public_key_algorithm(pub), testsupport::ssh_keygen_fingerprint(pub)}));
    }

    Result<SshSession> start(const std::string& host, std::uint16_t port, SshTimeouts timeouts = {}) {
        return start_ssh_session(SshTarget{host, port, current_user(), SshAuthMethod::PublicKey, {}}, timeouts);
    }

    // The shell answers: what it prints comes from running the command, not from an echo.
    static void expect_shell_runs(SshSession& session) {
        ASSERT_TRUE(session.send_input("echo marker$((1+1))\n"));
        EXPECT_TRUE(eventually([&] {
            session.drain_output();
            for (const auto& row : session.screen.rows()) {
                std::string text;
                for (const auto& cell : row) text += static_cast<char>(cell.ch < 128 ? cell.ch : '?');
                if (text.find("marker2") != std::string::npos) return true;
            }
            return false;
        }));
    }

    std::string dir;
    std::string store;
    std::string key;
    std::unique_ptr<ScopedEnv> store_env;
    std::unique_ptr<ScopedEnv> key_env;
};

}  // namespace

TEST_F(SshConnect, EveryAddressOfANameIsTriedInTurn) {
    testsupport::run_in_private_system(name_with_two_addresses(), [&] {
        ASSERT_EQ(resolve(kName), (std::vector<std::string>{"::1", "127.0.0.1"})) << "the premise of this test";

        // Nothing listens on port 1 in this namespace: both refusals are told, in order.
        auto refused = start(kName, 1);
        ASSERT_TRUE(refused) << refused.error();
        EXPECT_EQ(settled(*refused, 60s), SessionStatus::failed("connect: " + std::string(kName) +
                                                                " port 1: [::1]: Connection refused; 127.0.0.1: "
                                                                "Connection refused"));

        auto server = sshd();  // IPv4 only
        trust(*server, kName);
        auto session = start(kName, server->port());
        ASSERT_TRUE(session) << session.error();
        ASSERT_EQ(settled(*session, 60s), SessionStatus::connected());
        expect_shell_runs(*session);
        EXPECT_NE(server->log().find("Connection from 127.0.0.1 port"), std::string::npos) << server->log();

        auto unknown = start("nosuch.test", server->port());
        ASSERT_TRUE(unknown);
        const SessionStatus status = settled(*unknown, 60s);
        const std::string prefix = "connect: cannot resolve nosuch.test: ";
        EXPECT_EQ(status.sentence.rfind(prefix, 0), 0u) << status.sentence;
        EXPECT_GT(status.sentence.size(), prefix.size()) << "the resolver's reason is given";
    });
}

TEST_F(SshConnect, AnAddressThatNeverAnswersCostsItsBoundThenTheNextIsTried) {
    testsupport::require_program("/usr/sbin/nft", "nftables");
    testsupport::run_in_private_system(name_with_two_addresses(), [&] {
        ASSERT_EQ(resolve(kName), (std::vector<std::string>{"::1", "127.0.0.1"})) << "the premise of this test";
        auto server = sshd({{"::1", "127.0.0.1"}, {}});
        trust(*server, kName);
        const std::string port = std::to_string(server->port());
        // As on a broken route: packets to the first address vanish and no refusal comes back.
        testsupport::run_command(
            "nft add table inet lost && "
            "nft add chain inet lost out '{ type filter hook output priority 0; }' && "
            "nft add rule inet lost out ip6 daddr ::1 tcp dport " +
            port + " drop");

        const SshTimeouts timeouts;
        const auto began = Clock::now();
        auto session = start(kName, server->port(), timeouts);
        ASSERT_TRUE(session) << session.error();
        ASSERT_EQ(settled(*session, 60s), SessionStatus::connected());
        const auto took = Clock::now() - began;
        EXPECT_GE(took, timeouts.address);
        EXPECT_LT(took, timeouts.connect * 2 / 3) << "the first address may cost its bound, not the whole connect";
        expect_shell_runs(*session);
        const std::string log = server->log();
        EXPECT_NE(log.find("Connection from 127.0.0.1 port"), std::string::npos) << log;
        EXPECT_EQ(log.find("Connection from ::1 port"), std::string::npos) << log;

        // With every address silent, dropping the handle still ends the worker long before
        // the connect timeout. Only new connections vanish: the session above still ends cleanly.
        testsupport::run_command("nft add rule inet lost out ip daddr 127.0.0.1 tcp dport " + port +
                                 " 'tcp flags & (syn | ack) == syn' drop");
        auto stuck = start(kName, server->port(), timeouts);
        ASSERT_TRUE(stuck);
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(stuck->status(), SessionStatus::connecting());
        auto status = stuck->status_cell;
        { [[maybe_unused]] SshSession dropped = std::move(*stuck); }
        EXPECT_TRUE(eventually([&] { return status->get() == SessionStatus::closed(); }, timeouts.connect / 3));
    });
}

namespace {

// A loopback port whose server says `greeting` (maybe nothing) to the first connection and
// closes it.
class OneShotServer {
public:
    explicit OneShotServer(std::string greeting) {
        fd_ = listen_on_loopback(1, port_);
        thread_ = std::thread([this, greeting = std::move(greeting)] {
            const int conn = ::accept(fd_, nullptr, nullptr);
            if (conn < 0) return;
            if (!greeting.empty()) (void)::write(conn, greeting.data(), greeting.size());
            ::close(conn);
        });
    }
    ~OneShotServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace

TEST_F(SshConnect, AFailedConnectionAlwaysSaysWhy) {
    std::uint16_t closed_port = 0;
    {
        OneShotServer gone("");
        closed_port = gone.port();
    }
    auto refused = start("127.0.0.1", closed_port);
    ASSERT_TRUE(refused);
    EXPECT_EQ(settled(*refused, 60s),
              SessionStatus::failed("connect: 127.0.0.1 port " + std::to_string(closed_port) + ": Connection refused"));

    // Servers that end the connection before the key exchange is through.
    for (const char* greeting : {"", "HTTP/1.1 400 Bad Request\r\n\r\n", "SSH-2.0-Test\r\n"}) {
        SCOPED_TRACE(testing::Message() << "greeting \"" << greeting << "\"");
        OneShotServer server(greeting);
        auto session = start("127.0.0.1", server.port());
        ASSERT_TRUE(session);
        const SessionStatus status = settled(*session, 60s);
        ASSERT_EQ(status.kind, Kind::Failed);
        ASSERT_EQ(status.sentence.rfind("connect: ", 0), 0u) << status.sentence;
        EXPECT_NE(status.sentence.find_first_not_of(" :", 9), std::string::npos) << "no reason: " << status.sentence;
    }
}
