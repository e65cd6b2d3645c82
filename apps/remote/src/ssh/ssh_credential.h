#pragma once
// What an SSH session may authenticate with, chosen from the profile's method and the
// environment when it starts. What the environment does not give is asked of the user when
// the server wants it. Secrets are held only in memory and never written to a log, a sentence
// or a file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/secret_text.h"

namespace remote {

enum class SshAuthMethod { Password, PublicKey };

struct SshAuthPlan {
    SshAuthMethod method = SshAuthMethod::PublicKey;
    std::optional<SecretText> password;  // REMOTE_SSH_PASSWORD
    // REMOTE_SSH_KEY, or else the agent and then the default key files that exist, in order.
    std::vector<std::string> key_files;
    bool agent = false;
    std::optional<SecretText> key_passphrase;  // REMOTE_SSH_KEY_PASSPHRASE, for every key file
};

// The key files tried when REMOTE_SSH_KEY is not set, under ~/.ssh.
inline constexpr std::string_view kDefaultKeyFiles[] = {"id_ed25519", "id_ecdsa", "id_rsa"};

// Fails only for a public-key profile with no key to try: no REMOTE_SSH_KEY, no agent
// (SSH_AUTH_SOCK) and none of the default key files.
Result<SshAuthPlan> plan_ssh_auth(SshAuthMethod method);

// The profile's user, else $USER, else "root".
std::string choose_ssh_user(std::string_view profile_user);

}  // namespace remote
