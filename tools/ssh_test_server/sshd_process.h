#pragma once
// A real OpenSSH server for tests and benchmarks: its own config, host keys and
// authorized_keys in a private folder, listening on 127.0.0.1 (or the addresses asked for) at a
// free port. Throws with the
// Debian package to install when sshd is missing.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Runs a shell command; throws when it fails. Returns its standard output.
std::string run_command(const std::string& command);

// Makes a key pair with ssh-keygen (type "ed25519", "ecdsa" or "rsa"); returns the private path.
std::string make_ssh_key(const std::string& dir, const std::string& name, const std::string& type,
                         const std::string& passphrase = "");

// The "SHA256:..." fingerprint that ssh-keygen prints for a public-key file.
std::string ssh_keygen_fingerprint(const std::string& public_key_path);

// The algorithm name in a public-key file (its first field).
std::string public_key_algorithm(const std::string& public_key_path);

struct SshdOptions {
    std::vector<std::string> listen = {"127.0.0.1"};  // addresses, each on the server's one port
    std::vector<std::string> config;                  // further sshd_config lines
};

class SshdProcess {
public:
    // host_key_types: one host key per entry, e.g. {"ed25519"}.
    SshdProcess(std::string dir, std::vector<std::string> host_key_types,
                const std::vector<std::string>& authorized_public_keys, SshdOptions options = {});
    ~SshdProcess();
    SshdProcess(const SshdProcess&) = delete;
    SshdProcess& operator=(const SshdProcess&) = delete;

    std::uint16_t port() const { return port_; }
    std::string host_public_key(std::size_t index = 0) const;
    std::string log() const;

    // Stops the server, makes fresh host keys of the same types and starts it on the same port.
    void restart_with_new_host_keys();

private:
    void write_config();
    void make_host_keys();
    void start();
    void stop();

    std::string dir_;
    std::vector<std::string> types_;
    SshdOptions options_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    int generation_ = 0;
};

}  // namespace testsupport
