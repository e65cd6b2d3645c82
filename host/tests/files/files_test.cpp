/*
 * Tests user_state_dir, which takes XDG_STATE_HOME only when it is absolute and otherwise
 * HOME/.local/state when HOME is absolute, and write_file_atomically, which replaces a file's
 * contents with exactly the requested mode, returns an empty error on success and leaves no
 * temporary file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/files/atomic_write.h"
#include "host/files/state_dir.h"
#include "tools/testsupport/isolated_env.h"

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    // lstat with all 07777 bits shows setuid, setgid and sticky bits too, and measures a link
    // itself rather than its target.
    return st.st_mode & 07777;
}

std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(UserStateDir, PrefersAbsoluteXdgStateHomeThenHome) {
    {
        ScopedEnv state("XDG_STATE_HOME", "/srv/state");
        EXPECT_EQ(host::user_state_dir(), fs::path("/srv/state"));
    }
    struct Case {
        const char* state;
        const char* home;
        std::optional<fs::path> expected;
    };
    // Relative or empty values count as unset: a relative XDG_STATE_HOME falls back to HOME, and a
    // relative or empty HOME gives no directory.
    for (const Case& c :
         {Case{"relative/state", "/home/u", fs::path("/home/u/.local/state")},
          Case{"", "/home/u", fs::path("/home/u/.local/state")},
          Case{nullptr, "/home/u", fs::path("/home/u/.local/state")}, Case{nullptr, "home/u", std::nullopt},
          Case{nullptr, nullptr, std::nullopt}, Case{"", "", std::nullopt}}) {
        ScopedEnv state("XDG_STATE_HOME", c.state);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(host::user_state_dir(), c.expected)
            << (c.state ? c.state : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

TEST(AtomicWrite, CreatesAndReplacesWithExactModeLeavingNoTemporaryFile) {
    const fs::path dir = testsupport::make_temp_dir("atomic");
    const fs::path file = dir / "store.json";
    // With umask 022 the group write bit of 0664 would be masked off by a plain create, so the
    // 0664 case shows the mode is set exactly.
    mode_t old_mask = ::umask(022);

    ASSERT_FALSE(host::write_file_atomically(file, "first", 0600));
    EXPECT_EQ(read_file(file), "first");
    EXPECT_EQ(mode_of(file), 0600u);

    // An existing wider file is replaced by a new one with the requested mode.
    ::chmod(file.c_str(), 0644);
    ASSERT_FALSE(host::write_file_atomically(file, std::string("se\0cond", 7), 0600));
    EXPECT_EQ(read_file(file), std::string("se\0cond", 7));
    EXPECT_EQ(mode_of(file), 0600u);

    // A mode wider than the umask allows is still applied exactly.
    ASSERT_FALSE(host::write_file_atomically(file, "", 0664));
    EXPECT_EQ(read_file(file), "");
    EXPECT_EQ(mode_of(file), 0664u);
    ::umask(old_mask);

    // Only the target file remains, so none of the three writes left a temporary file.
    EXPECT_EQ(entries_in(dir), 1u);
}

TEST(AtomicWrite, FailuresReportTheSystemErrorAndLeaveNothingBehind) {
    const fs::path dir = testsupport::make_temp_dir("atomic-fail");
    auto missing = host::write_file_atomically(dir / "absent" / "f", "x", 0600);
    EXPECT_EQ(missing, std::errc::no_such_file_or_directory);

    // Renaming over a non-empty directory fails; the temporary file must be removed.
    fs::create_directories(dir / "target" / "inside");
    auto over_dir = host::write_file_atomically(dir / "target", "x", 0600);
    // Only that some error is returned is checked, not which one.
    EXPECT_TRUE(over_dir);
    EXPECT_EQ(entries_in(dir), 1u);
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
}
