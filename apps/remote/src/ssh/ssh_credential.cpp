/*
 * Turns a profile's method and the process environment into an SshAuthPlan. For the password
 * method it reads only REMOTE_SSH_PASSWORD. For the public-key method it takes
 * REMOTE_SSH_KEY_PASSPHRASE, then either REMOTE_SSH_KEY alone or the agent flag and the default
 * key files that exist under HOME. env_text treats text that is not valid UTF-8 as unset.
 * choose_ssh_user picks the login name separately.
 */
#include "ssh/ssh_credential.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/base/utf8.h"

namespace remote {
namespace {

// A value that is not valid text counts as missing; an empty one is an empty secret.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one holding invalid UTF-8 are treated alike.
    if (value == nullptr || !base::valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<SecretText> env_secret(const char* name) {
    std::optional<std::string> value = env_text(name);
    if (!value) return std::nullopt;
    return SecretText(std::move(*value));
}

bool exists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a missing file does not count; only existence is tested,
    // not whether the file can be read.
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Result<SshAuthPlan> plan_ssh_auth(SshAuthMethod method) {
    SshAuthPlan plan;
    plan.method = method;
    // The password method ignores every key variable; an unset password leaves the plan's password
    // empty and still succeeds.
    if (method == SshAuthMethod::Password) {
        plan.password = env_secret("REMOTE_SSH_PASSWORD");
        return plan;
    }
    plan.key_passphrase = env_secret("REMOTE_SSH_KEY_PASSPHRASE");
    if (std::optional<std::string> key = env_text("REMOTE_SSH_KEY")) {
        // Opened only at login, so a missing file fails there with its reason.
        plan.key_files.push_back(std::move(*key));
        // An explicit key excludes the agent and the default files.
        return plan;
    }
    const std::optional<std::string> agent = env_text("SSH_AUTH_SOCK");
    // SSH_AUTH_SOCK set but empty counts as no agent.
    plan.agent = agent && !agent->empty();
    const std::optional<std::string> home = env_text("HOME");
    // HOME=/home/u gives /home/u/.ssh/id_ed25519 and so on; with no usable HOME the paths are
    // relative, as in .ssh/id_rsa, resolved against the working directory.
    const std::string ssh_dir = home ? *home + "/.ssh/" : std::string(".ssh/");
    for (std::string_view name : kDefaultKeyFiles)
        if (std::string path = ssh_dir + std::string(name); exists(path)) plan.key_files.push_back(std::move(path));
    if (!plan.agent && plan.key_files.empty())
        return fail("no SSH key: set REMOTE_SSH_KEY, start an SSH agent, or add ~/.ssh/id_ed25519, id_ecdsa or id_rsa");
    return plan;
}

std::string choose_ssh_user(std::string_view profile_user) {
    if (!profile_user.empty()) return std::string(profile_user);
    const char* user = std::getenv("USER");
    // An empty USER is treated as unset.
    if (user != nullptr && *user != '\0') return user;
    return "root";
}

}  // namespace remote
