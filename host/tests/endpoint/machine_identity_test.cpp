/*
 * Tests the per-machine device key: load_or_create_machine_identity makes a key file on first use
 * and returns the same seed and key afterwards. It refuses a key others can read, a directory
 * others can enter, damaged contents or a symbolic link, leaving the file untouched. A valid file
 * is a header line, 64 lower-case hex digits and a newline, mode 0600 in a 0700 directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/endpoint/machine_identity.h"
#include "tools/testsupport/isolated_env.h"

namespace host {
namespace {

namespace fs = std::filesystem;

fs::path fresh_key_path() {
    return fs::path(testsupport::make_temp_dir("identity")) / "host" / "device-key";
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_key_file(const fs::path& path, const std::string& text, mode_t mode) {
    // The directory is made private first, so a load fails only for the contents or file mode a
    // case chooses.
    fs::create_directories(path.parent_path());
    ::chmod(path.parent_path().c_str(), 0700);
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are kept, so 0600 compares equal whatever the file-type bits are.
    return st.st_mode & 0777;
}

TEST(MachineIdentity, MadeOncePrivatelyThenTheSameOnEveryLoad) {
    const fs::path path = fresh_key_path();
    auto first = load_or_create_machine_identity(path);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.parent_path()), 0700u);
    const std::string file = read_all(path);

    auto again = load_or_create_machine_identity(path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->key, first->key);
    EXPECT_EQ(again->seed, first->seed);
    // Loading an existing key does not rewrite it; its bytes stay identical.
    EXPECT_EQ(read_all(path), file);
    EXPECT_EQ(endpoint_key_from_seed(again->seed), again->key);
    // The id printed for other users parses back to the same key.
    EXPECT_EQ(parse_endpoint_id(format_endpoint_id(again->key)), again->key);

    auto other = load_or_create_machine_identity(fresh_key_path());
    ASSERT_TRUE(other) << other.error();
    EXPECT_NE(other->key, first->key);
}

TEST(MachineIdentity, LivesInTheStateDirectory) {
    // The key lives under orvi/host inside XDG_STATE_HOME; with neither that nor HOME set there is
    // no path, reported as nullopt.
    testsupport::ScopedEnv state("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(machine_identity_path(), fs::path("/srv/state/orvi/host/device-key"));
    testsupport::ScopedEnv no_state("XDG_STATE_HOME", nullptr);
    testsupport::ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(machine_identity_path(), std::nullopt);
}

TEST(MachineIdentity, RefusesAKeyOthersCanReadAndLeavesItAlone) {
    const fs::path path = fresh_key_path();
    ASSERT_TRUE(load_or_create_machine_identity(path));
    const std::string file = read_all(path);
    ::chmod(path.c_str(), 0644);
    auto loaded = load_or_create_machine_identity(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(),
              "This machine's device key at " + path.string() +
                  " is readable by other users; make it private (chmod 600) before sharing this machine");
    // The refused file is left byte for byte as it was.
    EXPECT_EQ(read_all(path), file);

    ::chmod(path.c_str(), 0600);
    ::chmod(path.parent_path().c_str(), 0755);
    // With the file private again only the 0755 directory is wrong, so this refusal comes from the
    // directory check.
    auto open_dir = load_or_create_machine_identity(path);
    ASSERT_FALSE(open_dir);
    EXPECT_NE(open_dir.error().find("must not be accessible to other users"), std::string::npos) << open_dir.error();
}

TEST(MachineIdentity, RefusesDamagedKeyFiles) {
    // 64 'a' digits form a well-formed seed whose bytes are all 0xaa; each case breaks the layout
    // around it in one way.
    const std::string seed(64, 'a');
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"header only", "orvi-device-key 1\n"},
        {"cut short", "orvi-device-key 1\n" + seed.substr(0, 63) + "\n"},
        {"no final newline", "orvi-device-key 1\n" + seed},
        {"trailing bytes", "orvi-device-key 1\n" + seed + "\nx"},
        {"upper case", "orvi-device-key 1\n" + std::string(64, 'A') + "\n"},
        {"other version", "orvi-device-key 2\n" + seed + "\n"},
    };
    for (const auto& c : cases) {
        const fs::path path = fresh_key_path();
        write_key_file(path, c.text, 0600);
        auto loaded = load_or_create_machine_identity(path);
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_EQ(loaded.error(), "This machine's device key at " + path.string() +
                                      " is damaged; move it away to make a new device identity")
            << c.what;
        EXPECT_EQ(read_all(path), c.text) << c.what;
    }
    // The well-formed spelling of the same seed loads.
    const fs::path good = fresh_key_path();
    write_key_file(good, "orvi-device-key 1\n" + seed + "\n", 0600);
    auto loaded = load_or_create_machine_identity(good);
    ASSERT_TRUE(loaded) << loaded.error();
    // The digits aa decode to the byte 0xaa, so the seed is read as hex rather than as text.
    EXPECT_EQ(loaded->seed[0], 0xaa);
}

TEST(MachineIdentity, RefusesALinkInPlaceOfTheKey) {
    const fs::path path = fresh_key_path();
    const fs::path real = path.parent_path() / "elsewhere";
    write_key_file(real, "orvi-device-key 1\n" + std::string(64, 'b') + "\n", 0600);
    // The link points to a private, well-formed key, so the refusal can only come from the key
    // path being a link.
    fs::create_symlink(real, path);
    auto loaded = load_or_create_machine_identity(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "This machine's device key at " + path.string() + " must be a regular file");
}

}  // namespace
}  // namespace host
