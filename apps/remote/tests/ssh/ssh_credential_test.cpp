#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ssh/ssh_credential.h"
#include "ssh/ssh_session.h"
#include "tools/testsupport/isolated_env.h"

using namespace remote;
using testsupport::ScopedEnv;

TEST(SshCredential, PasswordComesFromTheEnvironmentOnly) {
    {
        ScopedEnv unset("REMOTE_SSH_PASSWORD", nullptr);
        EXPECT_EQ(choose_ssh_credential(SshAuthMethod::Password).error(), "no SSH password: set REMOTE_SSH_PASSWORD");
    }
    {
        ScopedEnv not_text("REMOTE_SSH_PASSWORD", "\xff\xfe");
        EXPECT_EQ(choose_ssh_credential(SshAuthMethod::Password).error(), "no SSH password: set REMOTE_SSH_PASSWORD");
    }
    ScopedEnv empty("REMOTE_SSH_PASSWORD", "");
    auto chosen = choose_ssh_credential(SshAuthMethod::Password);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::get<SshPassword>(*chosen).password, "");
}

TEST(SshCredential, KeyIsTheVariableThenEd25519ThenEcdsaUnderHome) {
    const std::string home = testsupport::make_temp_dir("home");
    ScopedEnv home_env("HOME", home.c_str());
    ScopedEnv no_key("REMOTE_SSH_KEY", nullptr);
    ScopedEnv passphrase("REMOTE_SSH_KEY_PASSPHRASE", nullptr);
    EXPECT_EQ(choose_ssh_credential(SshAuthMethod::PublicKey).error(),
              "no SSH key: set REMOTE_SSH_KEY or add ~/.ssh/id_ed25519");

    std::filesystem::create_directories(home + "/.ssh");
    std::ofstream(home + "/.ssh/id_ecdsa") << "k";
    auto ecdsa = choose_ssh_credential(SshAuthMethod::PublicKey);
    ASSERT_TRUE(ecdsa);
    EXPECT_EQ(std::get<SshPublicKey>(*ecdsa).key_path, home + "/.ssh/id_ecdsa");
    EXPECT_EQ(std::get<SshPublicKey>(*ecdsa).passphrase, std::nullopt);

    std::ofstream(home + "/.ssh/id_ed25519") << "k";
    ScopedEnv with_passphrase("REMOTE_SSH_KEY_PASSPHRASE", "pp");
    auto ed = choose_ssh_credential(SshAuthMethod::PublicKey);
    ASSERT_TRUE(ed);
    EXPECT_EQ(std::get<SshPublicKey>(*ed).key_path, home + "/.ssh/id_ed25519");
    EXPECT_EQ(std::get<SshPublicKey>(*ed).passphrase, "pp");

    // The variable wins even when the file does not exist: it is opened only at login.
    ScopedEnv key("REMOTE_SSH_KEY", "/nowhere/key");
    EXPECT_EQ(std::get<SshPublicKey>(*choose_ssh_credential(SshAuthMethod::PublicKey)).key_path, "/nowhere/key");
}

TEST(SshCredential, UserIsTheProfilesThenUserThenRoot) {
    ScopedEnv user("USER", "carol");
    EXPECT_EQ(choose_ssh_user("alice"), "alice");
    EXPECT_EQ(choose_ssh_user(""), "carol");
    ScopedEnv no_user("USER", nullptr);
    EXPECT_EQ(choose_ssh_user(""), "root");
}

TEST(SshSessionStart, RefusesToStartWithoutTrustStoreOrCredential) {
    {
        ScopedEnv bare("REMOTE_SSH_KNOWN_HOSTS", "known-hosts.json");
        ScopedEnv password("REMOTE_SSH_PASSWORD", "pw");
        auto started = start_ssh_session(SshTarget{"127.0.0.1", 22, "u", SshAuthMethod::Password, {}});
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(),
                  "SSH host-key trust is unavailable: SSH host-key store has no private parent directory");
    }
    ScopedEnv no_password("REMOTE_SSH_PASSWORD", nullptr);
    auto started = start_ssh_session(SshTarget{"127.0.0.1", 22, "u", SshAuthMethod::Password, {}});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "no SSH password: set REMOTE_SSH_PASSWORD");
}
