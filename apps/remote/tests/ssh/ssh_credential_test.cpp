/*
 * Checks how SSH credentials and the login user are chosen from environment variables, and that a
 * session refuses to start without a host-key store or a credential. Each ScopedEnv sets a
 * variable for its block, or removes it when given nullptr, and restores it at the end of its
 * scope. Nested blocks let one test go through several environments in turn. Each call to
 * plan_ssh_auth reads the environment as it is at that moment.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ssh/ssh_credential.h"
#include "ssh/ssh_session.h"
#include "tools/testsupport/isolated_env.h"

using namespace remote;
using testsupport::ScopedEnv;

TEST(SshCredential, PasswordComesFromTheEnvironmentOrIsAskedFor) {
    {
        ScopedEnv unset("REMOTE_SSH_PASSWORD", nullptr);
        auto plan = plan_ssh_auth(SshAuthMethod::Password);
        ASSERT_TRUE(plan);
        EXPECT_FALSE(plan->password) << "asked for at login";
    }
    {
        // A value that is not text is treated like an unset variable, so the password is still
        // asked for at login.
        ScopedEnv not_text("REMOTE_SSH_PASSWORD", "\xff\xfe");
        EXPECT_FALSE(plan_ssh_auth(SshAuthMethod::Password)->password);
    }
    // An empty but set variable is a real, empty password, which is not the same as no variable at
    // all.
    ScopedEnv empty("REMOTE_SSH_PASSWORD", "");
    auto plan = plan_ssh_auth(SshAuthMethod::Password);
    ASSERT_TRUE(plan && plan->password);
    EXPECT_EQ(plan->password->text(), "");
}

TEST(SshCredential, KeysAreTheVariableElseTheAgentAndTheDefaultFilesUnderHome) {
    const std::string home = testsupport::make_temp_dir("home");
    ScopedEnv home_env("HOME", home.c_str());
    ScopedEnv no_key("REMOTE_SSH_KEY", nullptr);
    ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
    ScopedEnv passphrase("REMOTE_SSH_KEY_PASSPHRASE", nullptr);
    // With a fresh HOME, no key variable and no agent, planning fails with one sentence that names
    // all three sources.
    EXPECT_EQ(plan_ssh_auth(SshAuthMethod::PublicKey).error(),
              "no SSH key: set REMOTE_SSH_KEY, start an SSH agent, or add ~/.ssh/id_ed25519, id_ecdsa or id_rsa");

    std::filesystem::create_directories(home + "/.ssh");
    std::ofstream(home + "/.ssh/id_rsa") << "k";
    std::ofstream(home + "/.ssh/id_ed25519") << "k";
    auto files = plan_ssh_auth(SshAuthMethod::PublicKey);
    ASSERT_TRUE(files);
    // Only files that exist are listed, and in a fixed order: id_ed25519 comes before id_rsa even
    // though id_rsa was written first, and the missing id_ecdsa is skipped.
    EXPECT_EQ(files->key_files, (std::vector<std::string>{home + "/.ssh/id_ed25519", home + "/.ssh/id_rsa"}));
    EXPECT_FALSE(files->agent);
    EXPECT_FALSE(files->key_passphrase);

    ScopedEnv agent("SSH_AUTH_SOCK", "/run/agent.sock");
    ScopedEnv with_passphrase("REMOTE_SSH_KEY_PASSPHRASE", "pp");
    auto both = plan_ssh_auth(SshAuthMethod::PublicKey);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->agent);
    EXPECT_EQ(both->key_files.size(), 2u);
    EXPECT_EQ(both->key_passphrase->text(), "pp");

    // The variable alone, even when the file does not exist: it is opened only at login.
    ScopedEnv key("REMOTE_SSH_KEY", "/nowhere/key");
    // REMOTE_SSH_KEY replaces both the agent and the default files, even though SSH_AUTH_SOCK is
    // still set from above.
    auto only = plan_ssh_auth(SshAuthMethod::PublicKey);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->key_files, std::vector<std::string>{"/nowhere/key"});
    EXPECT_FALSE(only->agent);
}

TEST(SshCredential, UserIsTheProfilesThenUserThenRoot) {
    ScopedEnv user("USER", "carol");
    EXPECT_EQ(choose_ssh_user("alice"), "alice");
    // An empty profile user falls back to USER, and to root once USER is unset.
    EXPECT_EQ(choose_ssh_user(""), "carol");
    ScopedEnv no_user("USER", nullptr);
    EXPECT_EQ(choose_ssh_user(""), "root");
}

TEST(SshSessionStart, RefusesToStartWithoutTrustStoreOrCredential) {
    {
        ScopedEnv bare("REMOTE_SSH_KNOWN_HOSTS", "known-hosts.json");
        ScopedEnv password("REMOTE_SSH_PASSWORD", "pw");
        // A store path with no directory part fails the trust check before the password is ever
        // considered.
        auto started = start_ssh_session(SshTarget{"127.0.0.1", 22, "u", SshAuthMethod::Password, {}});
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(),
                  "SSH host-key trust is unavailable: SSH host-key store has no private parent directory");
    }
    ScopedEnv home("HOME", testsupport::make_temp_dir("keyless").c_str());
    ScopedEnv no_key("REMOTE_SSH_KEY", nullptr);
    ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
    auto started = start_ssh_session(SshTarget{"127.0.0.1", 22, "u", SshAuthMethod::PublicKey, {}});
    ASSERT_FALSE(started);
    // Only the prefix is checked, because the rest of the sentence lists the sources.
    EXPECT_EQ(started.error().rfind("no SSH key: ", 0), 0u);
}
