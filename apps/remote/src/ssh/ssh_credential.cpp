#include "ssh/ssh_credential.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/base/utf8.h"

namespace remote {
namespace {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Result<SshCredential> password_credential() {
    auto password = env_text("REMOTE_SSH_PASSWORD");
    // A value that is not valid text counts as missing; an empty one is an empty password.
    if (!password || !base::valid_utf8(*password)) return fail("no SSH password: set REMOTE_SSH_PASSWORD");
    return SshCredential{SshPassword{std::move(*password)}};
}

std::optional<std::string> default_key_file() {
    const char* home = std::getenv("HOME");
    const std::string ssh_dir = home != nullptr ? std::string(home) + "/.ssh/" : std::string(".ssh/");
    for (const char* name : {"id_ed25519", "id_ecdsa"}) {
        std::string candidate = ssh_dir + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0) return candidate;
    }
    return std::nullopt;
}

Result<SshCredential> key_credential() {
    auto key_path = env_text("REMOTE_SSH_KEY");
    if (!key_path) key_path = default_key_file();
    if (!key_path) return fail("no SSH key: set REMOTE_SSH_KEY or add ~/.ssh/id_ed25519");
    return SshCredential{SshPublicKey{std::move(*key_path), env_text("REMOTE_SSH_KEY_PASSPHRASE")}};
}

}  // namespace

Result<SshCredential> choose_ssh_credential(SshAuthMethod method) {
    return method == SshAuthMethod::Password ? password_credential() : key_credential();
}

std::string choose_ssh_user(std::string_view profile_user) {
    if (!profile_user.empty()) return std::string(profile_user);
    const char* user = std::getenv("USER");
    if (user != nullptr && *user != '\0') return user;
    return "root";
}

}  // namespace remote
