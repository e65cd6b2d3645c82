#pragma once
// What an SSH session authenticates with, chosen from the environment when it starts.
// Secrets are held only in memory and never written to a log, a sentence or a file.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace remote {

struct SshPassword {
    std::string password;
};

struct SshPublicKey {
    std::string key_path;  // read and decrypted only when the session authenticates
    std::optional<std::string> passphrase;
};

using SshCredential = std::variant<SshPassword, SshPublicKey>;

enum class SshAuthMethod { Password, PublicKey };

// REMOTE_SSH_PASSWORD, or REMOTE_SSH_KEY / ~/.ssh/id_ed25519 / ~/.ssh/id_ecdsa with
// REMOTE_SSH_KEY_PASSPHRASE.
Result<SshCredential> choose_ssh_credential(SshAuthMethod method);

// The profile's user, else $USER, else "root".
std::string choose_ssh_user(std::string_view profile_user);

}  // namespace remote
