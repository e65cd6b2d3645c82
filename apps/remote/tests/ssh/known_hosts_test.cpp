/*
 * Tests the on-disk host-key trust store. load_known_hosts reads it, trust_host_key and
 * forget_host_key rewrite it, lookup_host_key classifies a presented key as trusted, unknown or
 * changed, and known_hosts_path resolves where the file lives. Each fixture test works in a fresh
 * private temp directory. The tests check file modes, inodes and exact bytes to show which calls
 * write and which leave the file alone. Bad locations (open permissions, symlinks, non-regular
 * files, missing parents) are reported and never repaired.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ssh/known_hosts_path.h"
#include "ssh/known_hosts_store.h"
#include "tools/testsupport/isolated_env.h"

using namespace remote;
namespace fs = std::filesystem;
using testsupport::ScopedEnv;

namespace {

// Three identities with distinct algorithms, used to tell pins apart per host and port.
const HostKeyIdentity kEd{"ssh-ed25519", "SHA256:edEDed"};
const HostKeyIdentity kEcdsa{"ecdsa-sha2-nistp256", "SHA256:ecECec"};
const HostKeyIdentity kRsa{"ssh-rsa", "SHA256:rsaRSA"};

// Reads the whole file byte for byte, so tests can compare exact contents before and after a
// refused operation.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the text and then sets the mode. The default is owner-only 0600, so the store's
// permission check passes unless a test asks otherwise.
void write_file(const fs::path& p, const std::string& text, mode_t mode = 0600) {
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
}

// Uses lstat so a symlink is reported as itself rather than its target. A failed call is flagged,
// but the zeroed struct is still returned.
struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// Fixture that gives each test a new directory at mode 0700, as the store requires of its parent.
// path names a store file that does not exist yet.
class TrustStore : public testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::make_temp_dir("trust");
        ::chmod(dir.c_str(), 0700);
        path = dir / "known-hosts.json";
    }

    // Records a test failure on error and falls back to an empty store, so the caller's comparison
    // still runs.
    KnownHosts load() {
        auto store = load_known_hosts(path);
        EXPECT_TRUE(store) << store.error();
        return store ? *store : KnownHosts{};
    }

    fs::path dir;
    fs::path path;
};

}  // namespace

TEST_F(TrustStore, WithoutAFileEveryHostIsUnknownAndTrustCreatesAPrivateFile) {
    // With no file, the loaded store is empty, so any key is Unknown and carries the presented
    // identity.
    EXPECT_EQ(lookup_host_key(load(), "example.org", 22, kEd),
              HostKeyLookup(HostKeyObservation{HostKeyObservation::Unknown{kEd}}));
    // Forgetting from an absent store succeeds with false and must not create the file.
    auto forgot = forget_host_key(path, "example.org", 22);
    ASSERT_TRUE(forgot);
    EXPECT_FALSE(*forgot);
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(trust_host_key(path, "example.org", 22, kEd));
    // The newly created store has mode exactly 0600.
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0600u);
    EXPECT_EQ(load(), (KnownHosts{{{"example.org", 22, kEd}}}));
    EXPECT_EQ(lookup_host_key(load(), "example.org", 22, kEd), HostKeyLookup(HostKeyTrusted{}));
    // A different key for a pinned host and port yields Changed, with the pinned key first and the
    // presented one second.
    EXPECT_EQ(lookup_host_key(load(), "example.org", 22, kRsa),
              HostKeyLookup(HostKeyObservation{HostKeyObservation::Changed{kEd, kRsa}}));
}

TEST_F(TrustStore, TrustingTheSamePinTwiceDoesNotRewriteTheFile) {
    ASSERT_TRUE(trust_host_key(path, "h", 22, kEd));
    const auto before = stat_of(path);
    ASSERT_TRUE(trust_host_key(path, "h", 22, kEd));
    // Every save replaces the file, so an unchanged inode means nothing was written.
    EXPECT_EQ(stat_of(path).st_ino, before.st_ino);
    EXPECT_EQ(load().entries.size(), 1u);
}

TEST_F(TrustStore, RetrustIsRefusedUntilForgottenThenAppendedAtTheEnd) {
    ASSERT_TRUE(trust_host_key(path, "b", 22, kEd));
    ASSERT_TRUE(trust_host_key(path, "a", 22, kEd));
    const std::string before = read_file(path);

    // A different key for an already pinned host and port is an error, and the file's bytes stay
    // unchanged.
    auto refused = trust_host_key(path, "b", 22, kRsa);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "a different trusted host key already exists; forget it before retrusting");
    EXPECT_EQ(read_file(path), before);

    auto forgot = forget_host_key(path, "b", 22);
    ASSERT_TRUE(forgot);
    EXPECT_TRUE(*forgot);
    // After forget, retrusting appends: b now follows a, even though b was pinned first.
    ASSERT_TRUE(trust_host_key(path, "b", 22, kRsa));
    EXPECT_EQ(load(), (KnownHosts{{{"a", 22, kEd}, {"b", 22, kRsa}}}));
}

TEST_F(TrustStore, HostsDifferingInCaseOrPortArePinnedIndependently) {
    ASSERT_TRUE(trust_host_key(path, "Server", 22, kEd));
    ASSERT_TRUE(trust_host_key(path, "server", 22, kRsa));
    ASSERT_TRUE(trust_host_key(path, "server", 2222, kEcdsa));
    const KnownHosts store = load();
    EXPECT_EQ(lookup_host_key(store, "Server", 22, kEd), HostKeyLookup(HostKeyTrusted{}));
    EXPECT_EQ(lookup_host_key(store, "server", 22, kRsa), HostKeyLookup(HostKeyTrusted{}));
    EXPECT_EQ(lookup_host_key(store, "server", 2222, kEcdsa), HostKeyLookup(HostKeyTrusted{}));
    // Host names compare case-sensitively, so SERVER matches none of the three pins.
    EXPECT_EQ(lookup_host_key(store, "SERVER", 22, kEd),
              HostKeyLookup(HostKeyObservation{HostKeyObservation::Unknown{kEd}}));
    // Only the exact pair server:22 is removed; Server:22 and server:2222 remain.
    ASSERT_TRUE(forget_host_key(path, "server", 22));
    EXPECT_EQ(load().entries.size(), 2u);
}

TEST_F(TrustStore, HandEditedDuplicatesUseTheFirstAndForgetRemovesAll) {
    // A hand-written file may pin the same host and port twice with different keys; the first
    // entry decides lookups.
    write_file(path, R"({"entries":[
        {"host":"h","port":22,"identity":{"algorithm":"ssh-ed25519","fingerprint":"SHA256:edEDed"}},
        {"host":"other","port":22,"identity":{"algorithm":"ssh-rsa","fingerprint":"SHA256:rsaRSA"}},
        {"host":"h","port":22,"identity":{"algorithm":"ssh-rsa","fingerprint":"SHA256:rsaRSA"}}]})");
    EXPECT_EQ(lookup_host_key(load(), "h", 22, kEd), HostKeyLookup(HostKeyTrusted{}));
    EXPECT_EQ(lookup_host_key(load(), "h", 22, kRsa),
              HostKeyLookup(HostKeyObservation{HostKeyObservation::Changed{kEd, kRsa}}));
    // Trusting the first pin's key succeeds, while the second entry's key is refused, because the
    // first entry is the one compared.
    EXPECT_TRUE(trust_host_key(path, "h", 22, kEd));
    EXPECT_FALSE(trust_host_key(path, "h", 22, kRsa));

    // Forget removes every entry for h:22 and keeps unrelated hosts.
    auto forgot = forget_host_key(path, "h", 22);
    ASSERT_TRUE(forgot);
    EXPECT_TRUE(*forgot);
    EXPECT_EQ(load(), (KnownHosts{{{"other", 22, kRsa}}}));
}

TEST_F(TrustStore, TheArrayFormIsReadLikeTheObjectForm) {
    // Written at the default 0600, so only the content differs from a file the store wrote itself.
    write_file(path, R"([[["h",2222,["ssh-ed25519","SHA256:edEDed"]]]])");
    EXPECT_EQ(load(), (KnownHosts{{{"h", 2222, kEd}}}));
    // A change rewrites the file in the object form.
    ASSERT_TRUE(trust_host_key(path, "g", 22, kRsa));
    EXPECT_EQ(read_file(path).substr(0, 14), "{\n  \"entries\":");
}

TEST_F(TrustStore, InvalidContentFailsWithTheReadersTextAndIsLeftUntouched) {
    // Covers empty, unparseable, and valid JSON followed by extra data. In each case loading
    // fails, trust and forget refuse, and the bytes stay as written.
    for (const std::string content : {"", "{not json", "{\"entries\":[]}\n["}) {
        write_file(path, content);
        auto loaded = load_known_hosts(path);
        ASSERT_FALSE(loaded) << content;
        EXPECT_FALSE(trust_host_key(path, "h", 22, kEd));
        EXPECT_FALSE(forget_host_key(path, "h", 22));
        EXPECT_EQ(read_file(path), content);
    }
    // The loop wrote the trailing-data content last, so the JSON reader's error for that content
    // is what remains.
    EXPECT_EQ(load_known_hosts(path).error(), "The document root must not be followed by other values. (at byte 15)");
}

TEST_F(TrustStore, LocationProblemsAreReportedAndNeverRepaired) {
    // Builds one location per failure: a symlinked parent, a symlinked file, a directory in the
    // file's place, a parent at 0750, a file at 0644, and a parent that does not exist.
    fs::create_directories(dir / "real");
    ::chmod((dir / "real").c_str(), 0700);
    fs::create_directory_symlink(dir / "real", dir / "linked");
    write_file(dir / "real" / "target.json", "{\"entries\":[]}");
    fs::create_symlink(dir / "real" / "target.json", dir / "real" / "link.json");
    fs::create_directories(dir / "real" / "adir.json");
    fs::create_directories(dir / "open");
    ::chmod((dir / "open").c_str(), 0750);
    write_file(dir / "real" / "wide.json", "{\"entries\":[]}", 0644);

    struct Case {
        fs::path file;
        std::string error;
    };
    // Each case expects the same text from path resolution, loading and trusting. A relative or
    // empty path has no parent directory to check, so both are refused.
    for (const Case& c : std::initializer_list<Case>{
             {dir / "open" / "known-hosts.json",
              "SSH host-key store parent must not be accessible to group or other users"},
             {dir / "real" / "wide.json", "SSH host-key store must not be accessible to group or other users"},
             {dir / "linked" / "known-hosts.json", "SSH host-key store parent must be a real directory"},
             {dir / "real" / "link.json", "SSH host-key store must be a regular file"},
             {dir / "real" / "adir.json", "SSH host-key store must be a regular file"},
             {"known-hosts.json", "SSH host-key store has no private parent directory"},
             {"", "SSH host-key store has no private parent directory"},
             {dir / "missing" / "known-hosts.json", "No such file or directory"},
         }) {
        // known_hosts_path takes the location from REMOTE_SSH_KNOWN_HOSTS here.
        ScopedEnv env("REMOTE_SSH_KNOWN_HOSTS", c.file.c_str());
        auto resolved = known_hosts_path();
        ASSERT_FALSE(resolved) << c.file;
        EXPECT_EQ(resolved.error(), c.error) << c.file;
        EXPECT_EQ(load_known_hosts(c.file).error(), c.error) << c.file;
        EXPECT_EQ(trust_host_key(c.file, "h", 22, kEd).error(), c.error) << c.file;
    }
    // No call created the missing parent, changed either mode, or wrote through the link to its
    // target.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(stat_of(dir / "open").st_mode & 07777, 0750u);
    EXPECT_EQ(stat_of(dir / "real" / "wide.json").st_mode & 07777, 0644u);
    EXPECT_EQ(read_file(dir / "real" / "target.json"), "{\"entries\":[]}");

    // A file that does not exist yet, in a private real directory, resolves; resolving does not
    // create it.
    ScopedEnv env("REMOTE_SSH_KNOWN_HOSTS", (dir / "real" / "ok.json").c_str());
    auto resolved = known_hosts_path();
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, dir / "real" / "ok.json");
    EXPECT_FALSE(fs::exists(*resolved));
}

TEST_F(TrustStore, DefaultLocationIsCreatedPrivateUnderTheStateDirectory) {
    // Under umask 022, new directories come out 0755. The 0700 seen below for the store directory
    // must therefore be set explicitly, while the intermediate directory keeps 0755.
    mode_t old_mask = ::umask(022);
    const fs::path state = dir / "state";
    ScopedEnv xdg("XDG_STATE_HOME", state.c_str());
    auto resolved = known_hosts_path();
    ::umask(old_mask);
    ASSERT_TRUE(resolved) << resolved.error();
    // With XDG_STATE_HOME set, the store sits two directories below it.
    EXPECT_EQ(*resolved, state / "orvi" / "remote" / "known-hosts.json");
    EXPECT_EQ(stat_of(state / "orvi" / "remote").st_mode & 07777, 0700u);
    EXPECT_EQ(stat_of(state / "orvi").st_mode & 07777, 0755u);

    // An existing store directory that others can read is reported, not fixed.
    ::chmod((state / "orvi" / "remote").c_str(), 0755);
    EXPECT_EQ(known_hosts_path().error(), "SSH host-key store parent must not be accessible to group or other users");
    EXPECT_EQ(stat_of(state / "orvi" / "remote").st_mode & 07777, 0755u);

    // With neither XDG_STATE_HOME nor HOME set, there is no base from which to resolve a default
    // location.
    ScopedEnv no_xdg("XDG_STATE_HOME", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(known_hosts_path().error(), "no private state directory is available for SSH host trust");
}

// The sentence formats host:port and each identity as algorithm then fingerprint. StoreUnavailable
// appends its message as given.
TEST(HostKeyObservation, SentencesNameHostPortAndIdentities) {
    EXPECT_EQ((HostKeyObservation{HostKeyObservation::Unknown{kEd}}.sentence("srv", 2222)),
              "SSH host key for srv:2222 needs explicit trust: ssh-ed25519 SHA256:edEDed");
    EXPECT_EQ((HostKeyObservation{HostKeyObservation::Changed{kEd, kRsa}}.sentence("srv", 22)),
              "SSH host key changed for srv:22. Expected ssh-ed25519 SHA256:edEDed; received ssh-rsa "
              "SHA256:rsaRSA. Connection blocked.");
    EXPECT_EQ((HostKeyObservation{HostKeyObservation::StoreUnavailable{"boom"}}.sentence("srv", 22)),
              "SSH host-key store is unavailable: boom");
}
