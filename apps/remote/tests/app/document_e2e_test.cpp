// The document under real programs: two instances on one file, an instance killed in the middle
// of edits, and a document on a read-only or a full disk, all driven through the control socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "actions/action_codec.h"
#include "app/edit_notice.h"
#include "doc/connections_document.h"
#include "e2e_support.h"
#include "host/document/document_store.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Builds a one-line JSON object whose members are all strings, in the order given, e.g.
// {{"cmd","profiles"}} gives {"cmd":"profiles"}. Names are referenced rather than copied, so they
// must outlive the document; values are copied. The writer emits no newline, which send_raw then
// appends.
std::string json_line(std::initializer_list<std::pair<const char*, std::string>> members) {
    rapidjson::Document request(rapidjson::kObjectType);
    auto& a = request.GetAllocator();
    for (const auto& [name, value] : members) {
        request.AddMember(rapidjson::StringRef(name), rapidjson::Value(value.c_str(), a), a);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    request.Accept(writer);
    return buffer.GetString();
}

// The encoded payload is itself JSON but travels as a string member, so it arrives escaped inside
// the request rather than as a nested object.
std::string dispatch_line(const RemoteAction& action) {
    const auto encoded = encode_action(action);
    return json_line({{"cmd", "dispatch"}, {"kind", encoded.kind}, {"payload", encoded.json}});
}

// Every field except the id and the name is fixed, so tests tell profiles apart by those two
// alone.
action::UpsertConnection upsert(const ConnectionId& id, const std::string& name) {
    return {id, name, "127.0.0.1", 5900, "", ConnectionKind::Vnc, AuthMethod::Password, ""};
}

// One member of every profile the program reports.
std::set<std::string> profile_field(RemoteProcess& remote, const char* member) {
    // A reply without "profiles", such as a timeout marker, yields an empty set, so an
    // eventually-check keeps retrying; the set also merges duplicates.
    std::set<std::string> values;
    auto reply = remote.send(R"({"cmd":"profiles"})");
    if (!reply.HasMember("profiles")) return values;
    for (const auto& p : reply["profiles"].GetArray()) values.insert(text_of(p, member));
    return values;
}
std::set<std::string> profile_names(RemoteProcess& remote) {
    return profile_field(remote, "name");
}
std::set<std::string> profile_ids(RemoteProcess& remote) {
    return profile_field(remote, "id");
}

std::string state_text(RemoteProcess& remote, const char* name) {
    auto reply = remote.send(R"({"cmd":"state"})");
    return text_of(reply["state"], name);
}

// Opens the file with the store directly, without any program, to check what is on disk; a failed
// open is a test failure and yields an empty set.
std::set<std::string> stored_names(const std::string& path) {
    auto store = host::DocumentStore::open(path);
    EXPECT_TRUE(store.ok()) << store.error();
    std::set<std::string> names;
    if (!store) return names;
    for (const auto& p : read_profiles(store->document())) names.insert(p.name);
    return names;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes until not one byte more fits.
void fill_disk(const std::string& path) {
    // O_CREAT without O_TRUNC: an existing filler is extended, not replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    const std::string block(64 << 10, '\0');
    // Writes 64 KiB blocks until one falls short, then halves the size, 32 KiB, 16 KiB and so on
    // down to 1 byte, so even the last free byte is taken; a short write ends that size's loop.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {}
    }
    ::close(fd);
}

class DocumentE2E : public ::testing::Test {
protected:
    // Each instance gets a directory, and so a socket, of its own, while several may share one
    // document path.
    std::unique_ptr<RemoteProcess> start(const std::string& name, const std::string& document,
                                         const std::vector<std::string>& launcher = {}) {
        const std::string sub = dir_ + "/" + name;
        ::mkdir(sub.c_str(), 0700);
        return std::make_unique<RemoteProcess>(sub, std::vector<std::string>{"--document", document}, true, launcher);
    }

    // Runs the program in a mount namespace of its own after `setup` (shell commands).
    std::vector<std::string> in_mount_namespace(const std::string& setup) {
        EXPECT_EQ(::geteuid(), 0u) << "a mount namespace needs root (as CI runs)";
        EXPECT_TRUE(have("/usr/bin/unshare", "util-linux"));
        // The trailing "sh" becomes $0 of the inner shell, so "$@" is exactly the program and
        // arguments RemoteProcess appends; exec replaces the shell, keeping the pid RemoteProcess
        // watches. The EXPECTs only record a failure; the command is returned regardless.
        return {"unshare", "--mount", "--propagation", "private", "sh", "-c", setup + " && exec \"$@\"", "sh"};
    }

    std::string dir_ = testsupport::make_temp_dir("doc-e2e");
};

TEST_F(DocumentE2E, FirstProfilesSavedAtOnceInTwoProgramsBothSurvive) {
    // Six rounds, each on a new file; odd rounds start B 5, 15 or 25 ms after A, even rounds start
    // both together.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string document = dir_ + "/first-" + std::to_string(round) + ".sqlite3";
        auto a = start("a" + std::to_string(round), document);
        auto b = start("b" + std::to_string(round), document);
        // Sometimes at once, sometimes one after the other before the second hears of the first.
        std::thread from_a([&] { a->send(dispatch_line(upsert(ConnectionId::generate(), "From A"))); });
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
        std::thread from_b([&] { b->send(dispatch_line(upsert(ConnectionId::generate(), "From B"))); });
        from_a.join();
        from_b.join();
        const std::set<std::string> both = {"From A", "From B"};
        EXPECT_TRUE(eventually([&] { return profile_names(*a) == both; })) << "first instance";
        EXPECT_TRUE(eventually([&] { return profile_names(*b) == both; })) << "second instance";
        // Both instances end before the restart, so the third reads only what reached the file.
        a.reset();
        b.reset();
        auto again = start("again" + std::to_string(round), document);
        EXPECT_EQ(profile_names(*again), both) << "after a restart";
    }
}

TEST_F(DocumentE2E, TwoSampleProgramsOnANewDocumentEndWithTheEightSamples) {
    testsupport::ScopedEnv sample("ORVI_REMOTE_SAMPLE", "1");
    testsupport::ScopedEnv no_live("REMOTE_LIVE_SESSIONS", nullptr);
    const std::string document = dir_ + "/sample.sqlite3";
    std::unique_ptr<RemoteProcess> a, b;
    // Starting both on separate threads makes them open the new document at about the same time;
    // the check wants exactly eight ids, identical in both, so the samples are not added twice.
    std::thread start_a([&] { a = start("sample-a", document); });
    std::thread start_b([&] { b = start("sample-b", document); });
    start_a.join();
    start_b.join();
    EXPECT_TRUE(eventually([&] { return profile_ids(*a).size() == 8 && profile_ids(*b) == profile_ids(*a); }))
        << profile_ids(*a).size() << " and " << profile_ids(*b).size();
}

TEST_F(DocumentE2E, ABurstOfEditsInOneProgramReachesTheOtherWithoutAFurtherWrite) {
    const std::string document = dir_ + "/burst.sqlite3";
    auto a = start("a", document);
    auto b = start("b", document);
    const ConnectionId id = ConnectionId::generate();
    a->send(dispatch_line(upsert(id, "start")));
    ASSERT_TRUE(eventually([&] { return profile_names(*b) == std::set<std::string>{"start"}; }));
    // Five bursts of 40 renames; only each burst's last name must show in b, and nothing is
    // written after it to prompt b.
    for (int burst = 0; burst < 5; ++burst) {
        std::string last;
        for (int i = 0; i < 40; ++i) {
            last = "burst " + std::to_string(burst) + "." + std::to_string(i);
            a->send(dispatch_line(action::RenameConnection{id, last}));
        }
        EXPECT_TRUE(eventually([&] { return profile_names(*b) == std::set<std::string>{last}; })) << last;
    }
}

TEST_F(DocumentE2E, AProgramKilledInTheMiddleOfEditsLosesNothingAcknowledged) {
    const std::string document = dir_ + "/killed.sqlite3";
    // The fixed seed repeats the kill delays each run: 200 + rng() % 400 gives 200 to 599 ms after
    // the first acknowledgement.
    std::mt19937 rng(7);
    std::set<std::string> acknowledged;
    for (int round = 0; round < 3; ++round) {
        auto victim = start("victim" + std::to_string(round), document);
        std::atomic<bool> stop{false};
        std::vector<std::string> mine;
        std::atomic<int> acknowledged_here{0};
        // An id is kept only after a reply holding "ok":true, so mine lists acknowledged edits
        // only; a timeout or "<closed>" after the kill ends the loop. mine is read only after
        // join, so it needs no lock.
        std::thread editor([&] {
            while (!stop) {
                const ConnectionId id = ConnectionId::generate();
                const std::string reply = victim->send_raw(dispatch_line(upsert(id, "edit")), 10s);
                if (reply.find("\"ok\":true") == std::string::npos) break;
                mine.push_back(id.to_string());
                ++acknowledged_here;
            }
        });
        // A loaded machine may take long over the first edit; the kill lands among later ones.
        (void)eventually([&] { return acknowledged_here > 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + rng() % 400));
        victim->kill_now();
        // Setting stop after the kill only matters if the editor was between requests; otherwise
        // the closed socket already ended it.
        stop = true;
        editor.join();
        ASSERT_FALSE(mine.empty()) << "no edit was acknowledged before the kill";
        acknowledged.insert(mine.begin(), mine.end());
    }
    // A fresh instance on the same file must list every acknowledged id from all three rounds;
    // edits left unanswered may or may not be there.
    auto after = start("after", document);
    const std::set<std::string> stored = profile_ids(*after);
    for (const std::string& id : acknowledged) EXPECT_TRUE(stored.contains(id)) << id;
}

// Saves through the form and through the control socket, both refused; what the user sees.
void expect_saves_refused(RemoteProcess& remote, const std::string& cause) {
    // Requires a document holding exactly one profile, "Kept". The form save must leave the notice
    // with the name in curly quotes, the form still open and the profiles unchanged; the same save
    // by dispatch must fail with the cause in its error.
    auto opened = remote.send(invoke("remote.connections", "new"));
    ASSERT_EQ(text_of(opened, "result"), "success");
    for (const auto& [field, text] : {std::pair{"name", "Lab"}, std::pair{"host", "lab.example"}}) {
        ASSERT_TRUE(remote.send(a11y(std::string("remote.field:") + field, "set-text", text))["ok"].GetBool());
    }
    ASSERT_TRUE(remote.send(a11y("remote.form.save", "press"))["ok"].GetBool());
    EXPECT_EQ(state_text(remote, "notice"), "\u201cLab\u201d could not be saved: " + cause + ".");
    EXPECT_EQ(state_text(remote, "view"), "NewForm") << "the form keeps what was typed";
    EXPECT_EQ(profile_names(remote), std::set<std::string>{"Kept"});

    auto reply = remote.send(dispatch_line(upsert(ConnectionId::generate(), "Scripted")));
    EXPECT_FALSE(reply["ok"].GetBool());
    EXPECT_NE(text_of(reply, "error").find(cause), std::string::npos) << text_of(reply, "error");
    EXPECT_EQ(profile_names(remote), std::set<std::string>{"Kept"});
}

TEST_F(DocumentE2E, AReadOnlyDocumentSaysSoAndSavesNothing) {
    const std::string document = dir_ + "/read-only.sqlite3";
    {
        // The inner scope ends the writer before the file is read back or reopened.
        auto writer = start("writer", document);
        writer->send(dispatch_line(upsert(ConnectionId::generate(), "Kept")));
    }
    const std::string before = file_bytes(document);
    // The file is bind-mounted onto itself and remounted read-only only inside the reader's
    // namespace; the test still sees it writable, so a later byte comparison would reveal any
    // write.
    auto reader = start("reader", document,
                        in_mount_namespace("mount --bind " + document + " " + document +
                                           " && mount -o remount,ro,bind " + document + " " + document));
    EXPECT_EQ(state_text(*reader, "notice"), kReadOnlyDocumentNotice);
    EXPECT_EQ(profile_names(*reader), std::set<std::string>{"Kept"});
    expect_saves_refused(*reader, "the document file can only be read");
    // Ending the reader before comparing bytes lets anything it writes on exit show up.
    reader.reset();
    EXPECT_EQ(file_bytes(document), before);
    EXPECT_EQ(stored_names(document), std::set<std::string>{"Kept"});
}

TEST_F(DocumentE2E, AFullDiskKeepsTheDocumentAsItWasAndWritesNothingLater) {
    const std::string seed = dir_ + "/seed.sqlite3";
    {
        auto writer = start("writer", seed);
        writer->send(dispatch_line(upsert(ConnectionId::generate(), "Kept")));
    }
    const std::string disk = dir_ + "/disk";
    ::mkdir(disk.c_str(), 0700);
    const std::string document = disk + "/doc.sqlite3";
    // The seed is copied into a 4 MiB tmpfs mounted only in the program's namespace; its -wal file
    // is copied too when present, since SQLite may still hold the profile there.
    auto remote =
        start("full", document,
              in_mount_namespace("mount -t tmpfs -o size=4m tmpfs " + disk + " && cp " + seed + " " + document +
                                 " && { [ ! -f " + seed + "-wal ] || cp " + seed + "-wal " + document + "-wal; }"));
    // The disk as the program sees it, inside its namespace.
    const std::string seen = "/proc/" + std::to_string(remote->pid()) + "/root" + disk;
    // /proc/<pid>/root resolves the path inside the child's mount namespace, reaching a tmpfs the
    // test cannot otherwise see.
    fill_disk(seen + "/filler");
    expect_saves_refused(*remote, "the disk is full");

    // Freeing the space and then renaming checks that the refused saves did not leave the document
    // unable to write.
    std::filesystem::remove(seen + "/filler");
    const std::set<std::string> ids = profile_ids(*remote);
    ASSERT_EQ(ids.size(), 1u);
    const std::string id = *ids.begin();
    auto renamed = remote->send(dispatch_line(action::RenameConnection{*ConnectionId::parse(id), "Kept again"}));
    ASSERT_TRUE(renamed["ok"].GetBool()) << text_of(renamed, "error");
    EXPECT_EQ(profile_names(*remote), std::set<std::string>{"Kept again"});
    // What the disk holds: the rename, and nothing of the saves that failed.
    for (const char* suffix : {"", "-wal"}) {
        // Database and -wal are copied out while the program runs, because the tmpfs exists only
        // in its namespace.
        std::filesystem::copy_file(seen + "/doc.sqlite3" + suffix, dir_ + "/copy.sqlite3" + suffix);
    }
    remote.reset();
    EXPECT_EQ(stored_names(dir_ + "/copy.sqlite3"), std::set<std::string>{"Kept again"});
}

}  // namespace
}  // namespace remote
