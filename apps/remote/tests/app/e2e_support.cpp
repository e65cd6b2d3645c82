/*
 * Helpers for the end-to-end tests that start Xvnc and xev as child processes, run one-shot X
 * programs, and build and read the JSON lines exchanged with a RemoteProcess over its control
 * socket. The process helpers fork and exec directly, and Xvnc and RootKeyLog end their child in
 * the destructor, so each object's lifetime bounds its peer. Request builders return one JSON line
 * for RemoteProcess::send. The readers (poll_until_done, status_kind, find_node and the bounds and
 * colour checks) turn replies into plain values, mostly through text_of. surface_shows joins a
 * screenshot with the accessibility tree's surface bounds to sample one pixel.
 */
#include "e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "actions/action_codec.h"
#include "tools/testsupport/processes.h"

namespace remote::testing {

using namespace std::chrono_literals;

::testing::AssertionResult have(const char* path, const char* package) {
    // X_OK also requires the file to be executable by this process, so a file present without
    // execute permission fails too.
    if (::access(path, X_OK) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " is missing: install the Debian package " << package;
}

// Binding to port 0 makes the kernel pick an unused loopback port, and getsockname reads it back.
// The socket is closed before returning, so the port is not reserved; it is only likely to stay
// free until the peer binds it.
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // sin_port is in network byte order; ntohs gives the plain number, for example 5901.
    return ntohs(address.sin_port);
}

// Runs Xvnc with -displayfd 5. The server writes its display number and a newline to fd 5, which
// the child points at the pipe's write end. The parent reads up to that newline into display_, so
// the constructor returns only once the server is ready or has exited.
Xvnc::Xvnc(std::uint16_t port, const std::string& geometry, const std::string& password_file) {
    int fds[2];
    // If the pipe cannot be made, pid_ stays -1 and display_ stays empty, so ready() is false.
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server's output and errors go to /dev/null so they do not mix into the test's
        // output.
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::dup2(fds[1], 5);
        ::close(fds[0]);
        // p lives in the child's frame, and its c_str stays valid until execv replaces the process
        // image.
        const std::string p = std::to_string(port);
        std::vector<const char*> argv{"Xvnc",      "-displayfd",     "5",      "-rfbport", p.c_str(),   "-localhost",
                                      "-geometry", geometry.c_str(), "-depth", "24",       "-nolisten", "tcp",
                                      "-noreset"};
        // An empty path selects no security. Otherwise the server asks for VNC authentication
        // against that file, with blacklisting off, so repeated failed attempts in a test do not
        // lock the client out.
        if (password_file.empty()) {
            argv.insert(argv.end(), {"-SecurityTypes", "None"});
        } else {
            argv.insert(argv.end(),
                        {"-SecurityTypes", "VncAuth", "-PasswordFile", password_file.c_str(), "-UseBlacklist=0"});
        }
        // execv needs a null-terminated argument vector.
        argv.push_back(nullptr);
        ::execv("/usr/bin/Xvnc", const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Reading one byte at a time stops exactly at the newline. A read returning 0 or -1, as when
    // the child exits before writing, also ends the loop and leaves display_ short or empty.
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') display_ += c;
    ::close(fds[0]);
}

Xvnc::~Xvnc() {
    // A terminate that lands just before the server sleeps waits out its next timer (minutes).
    testsupport::end_process(pid_);
}

// Runs xev on the given display's root window, listening only for keyboard events, with its
// standard output sent to path. text() can read that file back while xev still runs.
RootKeyLog::RootKeyLog(const std::string& display, const std::string& path) : path_(path) {
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        // O_TRUNC drops any log left at the same path, so text() shows only this run's events.
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::execl("/usr/bin/xev", "xev", "-root", "-event", "keyboard", nullptr);
        ::_exit(127);
    }
}

// SIGTERM followed by waitpid reaps xev. The guard skips the case where no child was forked.
RootKeyLog::~RootKeyLog() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Reads everything logged so far. A missing file yields an empty string.
std::string RootKeyLog::text() const {
    std::ifstream in(path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Forks, sets DISPLAY in the child only, and execs argv[0] as a full path, because execv does not
// search PATH. Any of these give false: a failed fork, a failed exec (exit 127), death by signal,
// or a nonzero exit status.
bool run_program(const std::vector<std::string>& argv, const std::string& display) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> args;
        // The cast is needed because execv takes char* const*. The strings belong to the caller's
        // vector and stay valid until the exec.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wraps the encoded action as {"cmd":"dispatch","kind":…,"payload":…}. The payload is the encoded
// JSON stored as a string value, so it is escaped once more rather than nested as an object.
std::string dispatch_line(const RemoteAction& action) {
    const auto encoded = encode_action(action);
    rapidjson::Document request(rapidjson::kObjectType);
    auto& a = request.GetAllocator();
    request.AddMember("cmd", "dispatch", a);
    // Passing the allocator copies the text into the document, which matters because encoded is a
    // local that is gone before the writer runs.
    request.AddMember("kind", rapidjson::Value(encoded.kind.c_str(), a), a);
    request.AddMember("payload", rapidjson::Value(encoded.json.c_str(), a), a);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    request.Accept(writer);
    return buffer.GetString();
}

// Dispatches an UpsertConnection under a freshly generated id. A rejected reply is only a
// non-fatal expectation, and the id is returned either way, so later steps in the caller still
// run.
ConnectionId add_profile(RemoteProcess& remote, const std::string& name, ConnectionKind kind, std::uint16_t port,
                         AuthMethod auth, const std::string& user, const std::string& host) {
    const ConnectionId id = ConnectionId::generate();
    auto reply = remote.send(dispatch_line(action::UpsertConnection{id, name, host, port, user, kind, auth, "e2e"}));
    EXPECT_TRUE(reply["ok"].GetBool()) << text_of(reply, "error");
    return id;
}

std::string invoke(const std::string& resource, const std::string& action, const std::string& params) {
    // Built by plain concatenation with no escaping, so resource and action must already be
    // JSON-safe, and params is inserted raw as a JSON value. For example, invoke("r","a") gives
    // {"cmd":"invoke","resource":"r","action":"a","params":{}}.
    return R"({"cmd":"invoke","resource":")" + resource + R"(","action":")" + action + R"(","params":)" + params + "}";
}

// Unlike invoke, rapidjson escapes id, action and text here. The text member is added only when
// non-empty, so an empty string cannot be sent as text.
std::string a11y(const std::string& id, const std::string& action, const std::string& text) {
    rapidjson::Document request(rapidjson::kObjectType);
    auto& a = request.GetAllocator();
    request.AddMember("cmd", "a11y-action", a);
    request.AddMember("id", rapidjson::Value(id.c_str(), a), a);
    request.AddMember("action", rapidjson::Value(action.c_str(), a), a);
    if (!text.empty()) request.AddMember("text", rapidjson::Value(text.c_str(), a), a);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    request.Accept(writer);
    return buffer.GetString();
}

std::string connection(const ConnectionId& id) {
    return "remote.connection:" + id.to_string();
}
std::string session(const ConnectionId& id) {
    return "remote.session:" + id.to_string();
}

// Returns the first reply whose result is not "nothing". Once 30 s have passed it returns the
// latest reply instead, so a timeout shows up as a reply still reading "nothing".
rapidjson::Document poll_until_done(RemoteProcess& remote, const std::string& id) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (true) {
        auto reply = remote.send(R"({"cmd":"poll-operation","id":")" + id + R"("})");
        if (text_of(reply, "result") != "nothing" || std::chrono::steady_clock::now() > deadline) return reply;
        std::this_thread::sleep_for(50ms);
    }
}

std::string endpoint_id(RemoteProcess& remote) {
    auto reply = remote.send(R"({"cmd":"host"})");
    // Reads host.device.endpoint_id from the host reply.
    return text_of(reply["host"]["device"], "endpoint_id");
}

std::string status_kind(RemoteProcess& remote) {
    auto state = remote.send(R"({"cmd":"state"})");
    // text_of gives "<null>" when status is JSON null, meaning there is no session, and then
    // "none" is returned. Otherwise the nested kind string is returned.
    return text_of(state["state"], "status") == "<null>" ? "none" : text_of(state["state"]["status"], "kind");
}

// Depth-first search of the a11y reply's tree. The generic lambda takes itself as a parameter
// because a lambda cannot refer to itself by name. Once a node matches, the found check stops
// every later visit.
std::optional<AccessRead> find_node(RemoteProcess& remote, const std::string& id) {
    auto tree = remote.send(R"({"cmd":"a11y"})");
    std::optional<AccessRead> found;
    auto visit = [&](auto& self, const rapidjson::Value& node) -> void {
        if (!node.IsObject() || found) return;
        if (text_of(node, "id") == id) {
            found =
                AccessRead{text_of(node, "label"), text_of(node, "description"), std::nullopt, text_of(node, "value")};
            // The states object is optional, and without it selected and focused keep their false
            // defaults.
            if (node.HasMember("states") && node["states"].IsObject()) {
                found->selected = node["states"]["selected"].GetBool();
                found->focused = node["states"]["focused"].GetBool();
            }
            // bounds that are not an object, such as null for an undrawn node, leave bounds empty.
            if (node["bounds"].IsObject()) {
                const auto& b = node["bounds"];
                // The reply gives origin and size, and from_size takes them in the order x, y,
                // width, height.
                found->bounds = host::Rect::from_size(b["x"].GetDouble(), b["y"].GetDouble(), b["width"].GetDouble(),
                                                      b["height"].GetDouble());
            }
            return;
        }
        if (node.HasMember("children") && node["children"].IsArray()) {
            for (const auto& child : node["children"].GetArray()) self(self, child);
        }
    };
    if (tree.HasMember("a11y")) visit(visit, tree["a11y"]);
    return found;
}

std::optional<host::Rect> node_bounds(RemoteProcess& remote, const std::string& id) {
    const std::optional<AccessRead> node = find_node(remote, id);
    // An absent node and a node without bounds both give nullopt.
    return node ? node->bounds : std::nullopt;
}

std::optional<host::Rect> surface_bounds(RemoteProcess& remote) {
    // The live session surface is the node with this fixed id; it is absent while no image is
    // shown.
    return node_bounds(remote, "remote.session.surface");
}

// Each of the red, green and blue channels may differ by at most 3, and alpha is ignored. For
// example, 0x3466CA matches 0x3366CC because the differences are 1, 0 and 2.
bool near_colour(QRgb got, QRgb want) {
    return std::abs(qRed(got) - qRed(want)) <= 3 && std::abs(qGreen(got) - qGreen(want)) <= 3 &&
           std::abs(qBlue(got) - qBlue(want)) <= 3;
}

// Asks the program to write a screenshot to shot, then reads it with QImage and samples the pixel
// at the surface's centre in window coordinates. It returns false on a failed write, no surface,
// or an unreadable image, so callers retry it through eventually.
bool surface_shows(RemoteProcess& remote, const std::string& shot, QRgb colour) {
    auto written = remote.send(R"({"cmd":"screenshot","path":")" + shot + R"("})");
    if (!written["ok"].GetBool()) return false;
    const std::optional<host::Rect> surface = surface_bounds(remote);
    const QImage image(QString::fromStdString(shot));
    if (!surface || image.isNull()) return false;
    return near_colour(image.pixel(static_cast<int>(surface->center().x), static_cast<int>(surface->center().y)),
                       colour);
}

}  // namespace remote::testing
