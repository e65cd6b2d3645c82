/*
 * Helpers that shell out to ssh-keygen, and a class that runs the real sshd binary as a child
 * process for tests. The constructor writes authorized_keys, picks a port, generates host keys,
 * writes sshd_config and starts the daemon, in that order, because the config names both the key
 * files and the port. start checks the config with sshd -t, forks and execs sshd in the foreground
 * with its stderr going to sshd.log, then polls that log until every listen address reports
 * listening. generation_ is read by the key names, the config and host_public_key, so bumping it
 * on restart moves all three to fresh key files together.
 */
#include "tools/ssh_test_server/sshd_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";

// Binds a socket to port 0 on loopback so the kernel assigns a port, reads that port back with
// getsockname, then closes the socket so sshd can bind the same port later.
std::uint16_t free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // getsockname fills the port in network byte order, so ntohs converts it.
    return ntohs(addr.sin_port);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Wraps the text in single quotes so a path or passphrase containing spaces reaches the shell as
// one word.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

}  // namespace

// popen runs the command through the shell and reads its whole standard output in 4096-byte chunks
// until fread returns 0. pclose returns nonzero for a nonzero exit status, so a failed command
// throws only after its output has been drained.
std::string run_command(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
    return out;
}

std::string make_ssh_key(const std::string& dir, const std::string& name, const std::string& type,
                         const std::string& passphrase) {
    const std::string path = dir + "/" + name;
    // An empty passphrase gives -N '' and an unencrypted key. Standard input from /dev/null makes
    // any prompt read end of file instead of waiting. The private key goes to path and the public
    // key to path.pub.
    run_command("ssh-keygen -q -t " + type + " -N " + quoted(passphrase) + " -C test -f " + quoted(path) +
                " </dev/null");
    return path;
}

std::string ssh_keygen_fingerprint(const std::string& public_key_path) {
    // ssh-keygen -l prints "bits fingerprint comment (type)", so the second field is taken: "256
    // SHA256:abc test (ED25519)" yields "SHA256:abc".
    std::istringstream line(run_command("ssh-keygen -l -E sha256 -f " + quoted(public_key_path)));
    std::string bits, fingerprint;
    line >> bits >> fingerprint;
    return fingerprint;
}

// A public-key line such as "ssh-ed25519 AAAA... test" yields "ssh-ed25519"; an empty or missing
// file yields "".
std::string public_key_algorithm(const std::string& public_key_path) {
    std::istringstream in(read_text(public_key_path));
    std::string algorithm;
    in >> algorithm;
    return algorithm;
}

SshdProcess::SshdProcess(std::string dir, std::vector<std::string> host_key_types,
                         const std::vector<std::string>& authorized_public_keys, SshdOptions options)
    : dir_(std::move(dir)), types_(std::move(host_key_types)), options_(std::move(options)) {
    // Fails before any file is written, naming the package to install.
    if (::access(kSshd, X_OK) != 0) {
        throw std::runtime_error("/usr/sbin/sshd is missing: install the Debian package openssh-server");
    }
    // sshd refuses to start without its privilege-separation directory.
    ::mkdir("/run/sshd", 0755);
    // Appends each public-key file's text unchanged, one file after another.
    std::ofstream keys(dir_ + "/authorized_keys");
    for (const auto& pub : authorized_public_keys) keys << read_text(pub);
    keys.close();
    ::chmod((dir_ + "/authorized_keys").c_str(), 0600);
    // The port must exist before write_config puts it in the ListenAddress lines and start looks
    // for it in the log.
    port_ = free_loopback_port();
    make_host_keys();
    write_config();
    start();
}

SshdProcess::~SshdProcess() {
    stop();
}

// Uses the current generation, so after a restart the path names the new key: generation 1 with
// type "ed25519" gives dir/host1_ed25519.pub. at() throws std::out_of_range for an index past
// types_.
std::string SshdProcess::host_public_key(std::size_t index) const {
    return dir_ + "/host" + std::to_string(generation_) + "_" + types_.at(index) + ".pub";
}

std::string SshdProcess::log() const {
    return read_text(dir_ + "/sshd.log");
}

// Each generation gets new file names, so ssh-keygen never meets an existing key file.
void SshdProcess::make_host_keys() {
    for (const auto& type : types_) make_ssh_key(dir_, "host" + std::to_string(generation_) + "_" + type, type);
}

void SshdProcess::write_config() {
    std::ofstream c(dir_ + "/sshd_config");
    for (const auto& address : options_.listen) {
        // An address containing a colon is IPv6 and must be bracketed before ":port". For example,
        // "::1" with port 2222 gives "ListenAddress [::1]:2222".
        const bool v6 = address.find(':') != std::string::npos;
        c << "ListenAddress " << (v6 ? "[" + address + "]" : address) << ":" << port_ << "\n";
    }
    // These are the same names that make_host_keys created, pointing at the private halves.
    for (const auto& type : types_) c << "HostKey " << dir_ << "/host" << generation_ << "_" << type << "\n";
    c << "PidFile none\nUsePAM no\nPermitRootLogin yes\nPubkeyAuthentication yes\n"
         "PasswordAuthentication no\nKbdInteractiveAuthentication no\nStrictModes no\n"
         "PrintLastLog no\nPrintMotd no\nLogLevel DEBUG1\n"
      << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n";
    // Caller lines go after the fixed settings.
    for (const auto& line : options_.config) c << line << "\n";
}

void SshdProcess::start() {
    const std::string config = dir_ + "/sshd_config";
    const std::string log_path = dir_ + "/sshd.log";
    // sshd -t only checks the config and keys, then exits. A bad config therefore throws here
    // through run_command instead of running into the 10 s wait below.
    run_command(std::string(kSshd) + " -t -f " + quoted(config));
    // A log left from the previous run already says "listening" for this port.
    ::unlink(log_path.c_str());
    // In the child, stderr is redirected into sshd.log. -D keeps sshd in the foreground so pid_ is
    // sshd itself and stop can signal and reap it, and -e sends its log to stderr. If execl fails,
    // _exit(127) ends the child without running the parent's destructors or exit handlers.
    pid_ = ::fork();
    if (pid_ == 0) {
        FILE* log = std::fopen(log_path.c_str(), "w");
        if (log != nullptr) ::dup2(::fileno(log), 2);
        ::execl(kSshd, kSshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto listening = [&] {
        const std::string text = log();
        for (const auto& address : options_.listen) {
            if (text.find("Server listening on " + address + " port " + std::to_string(port_)) == std::string::npos) {
                return false;
            }
        }
        return true;
    };
    // Polls every 20 ms for up to 10 s. On timeout it stops the child and throws with the log
    // text.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (listening()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    throw std::runtime_error("sshd did not start: " + read_text(log_path));
}

void SshdProcess::stop() {
    // A non-positive pid_ means there is no child, so stop after a failed start or a second stop
    // does nothing. Otherwise SIGTERM is followed by a blocking waitpid that reaps the child.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// port_ is kept, so clients reconnect to the same port and meet the new host keys. Older key files
// stay in dir_.
void SshdProcess::restart_with_new_host_keys() {
    stop();
    ++generation_;
    make_host_keys();
    write_config();
    start();
}

}  // namespace testsupport
