// Two programs with documents of their own and one shared sync folder, as two devices see it
// when a sync engine keeps the folder alike (here it simply is one folder): edits, concurrent
// edits, deletes, a restart, and remote files that go away or arrive damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "actions/action_codec.h"
#include "e2e_support.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

namespace fs = std::filesystem;
using namespace testing;

void dispatch(RemoteProcess& remote, const RemoteAction& action) {
    auto reply = remote.send(dispatch_line(action));
    ASSERT_TRUE(reply.HasMember("ok") && reply["ok"].GetBool()) << dispatch_line(action);
}

action::UpsertConnection upsert(const ConnectionId& id, const std::string& name) {
    return {id, name, "10.0.0.7", 22, "ops", ConnectionKind::Ssh, AuthMethod::Password, ""};
}

// Every profile as the program reports it, one canonical line each.
std::string profiles(RemoteProcess& remote) {
    auto reply = remote.send(R"({"cmd":"profiles"})");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    reply["profiles"].Accept(writer);
    return buffer.GetString();
}

std::set<std::string> names(RemoteProcess& remote) {
    std::set<std::string> out;
    auto reply = remote.send(R"({"cmd":"profiles"})");
    for (const auto& p : reply["profiles"].GetArray()) out.insert(text_of(p, "name"));
    return out;
}

// The line under the list heading, as the next frame draws it; a screen reader reads the same
// line where it is drawn.
std::string list_sync_line(RemoteProcess& remote) {
    remote.send(R"({"cmd":"frame"})");
    auto reply = remote.send(R"({"cmd":"list"})");
    const auto& line = reply["list"]["sync_line"];
    const std::string drawn = line.IsString() ? line.GetString() : "<none>";
    const std::optional<AccessRead> node = find_node(remote, "remote.list.sync");
    EXPECT_EQ(node ? node->label : "<none>", drawn);
    if (node) {
        EXPECT_TRUE(node->bounds && node->bounds->height() > 0);
    }
    return drawn;
}

rapidjson::Document host_sync(RemoteProcess& remote) {
    auto reply = remote.send(R"({"cmd":"host"})");
    rapidjson::Document sync;
    sync.CopyFrom(reply["host"]["sync"], sync.GetAllocator());
    return sync;
}

class SyncE2E : public ::testing::Test {
protected:
    std::unique_ptr<RemoteProcess> start(const std::string& name, std::vector<std::string> extra = {}) {
        const std::string sub = dir_ + "/" + name + "-" + std::to_string(++starts_);
        ::mkdir(sub.c_str(), 0700);
        std::vector<std::string> args{"--document", dir_ + "/" + name + ".sqlite3"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<RemoteProcess>(sub, args);
    }
    bool converged(RemoteProcess& a, RemoteProcess& b) {
        return eventually([&] { return profiles(a) == profiles(b); });
    }

    std::string dir_ = testsupport::make_temp_dir("sync-e2e");
    std::string folder_ = dir_ + "/shared";
    int starts_ = 0;
};

TEST_F(SyncE2E, EditsConcurrentEditsAndDeletesConvergeAndARestartCatchesUp) {
    auto a = start("a", {"--sync-folder", folder_});
    auto b = start("b", {"--sync-folder", folder_});
    const ConnectionId from_a = ConnectionId::generate();
    const ConnectionId from_b = ConnectionId::generate();

    // The first profile of each, made at once: both documents create their profile list.
    std::thread on_a([&] { dispatch(*a, upsert(from_a, "Build server")); });
    std::thread on_b([&] { dispatch(*b, upsert(from_b, "Mail relay")); });
    on_a.join();
    on_b.join();
    const std::set<std::string> both{"Build server", "Mail relay"};
    EXPECT_TRUE(eventually([&] { return names(*a) == both && names(*b) == both; }));

    // One profile edited on both sides while they cannot see each other (B runs with
    // synchronisation off): a favourite on one side, and one name edited in two places.
    b.reset();
    b = start("b", {"--sync-folder", ""});
    dispatch(*b, action::RenameConnection{from_a, "Build server 2"});
    dispatch(*a, action::SetFavorite{from_b, true});
    dispatch(*a, action::RenameConnection{from_a, "Main build server"});
    b.reset();
    b = start("b", {"--sync-folder", folder_});
    EXPECT_TRUE(converged(*a, *b)) << profiles(*a) << "\n" << profiles(*b);
    EXPECT_TRUE(eventually([&] {
        return names(*b) == std::set<std::string>{"Main build server 2", "Mail relay"};
    })) << profiles(*b);
    EXPECT_NE(profiles(*b).find("\"favorite\":true"), std::string::npos) << profiles(*b);

    dispatch(*b, action::DeleteConnection{from_b});
    EXPECT_TRUE(eventually([&] { return names(*a) == std::set<std::string>{"Main build server 2"}; }));

    const auto seen = host_sync(*a);
    EXPECT_EQ(text_of(seen, "folder"), folder_);
    ASSERT_EQ(seen["replicas"].Size(), 1u);
    EXPECT_EQ(text_of(seen["replicas"][0], "id"), text_of(host_sync(*b), "replica"));
    EXPECT_GT(seen["replicas"][0]["last_change_ms"].GetInt64(), 0);
    EXPECT_GE(seen["imported"].GetUint64(), 3u);  // B's upsert, rename and delete
    EXPECT_EQ(seen["refused"].Size(), 0u);
    EXPECT_TRUE(seen["problem"].IsNull());
    EXPECT_EQ(list_sync_line(*a), "Synced with 1 device");

    // B is away while A edits; A restarts without the option (it is kept with its document),
    // then B comes back and catches up.
    b.reset();
    dispatch(*a, upsert(ConnectionId::generate(), "Added while B was away"));
    a.reset();
    a = start("a");
    EXPECT_EQ(text_of(host_sync(*a), "folder"), folder_);
    dispatch(*a, action::RenameConnection{from_a, "Renamed after the restart"});
    b = start("b");
    EXPECT_EQ(names(*b), (std::set<std::string>{"Renamed after the restart", "Added while B was away"}));
    EXPECT_TRUE(converged(*a, *b));
}

TEST_F(SyncE2E, RemoteFilesThatGoAwayOrArriveDamagedTakeNothingAway) {
    auto a = start("a", {"--sync-folder", folder_});
    auto b = start("b", {"--sync-folder", folder_});
    dispatch(*a, upsert(ConnectionId::generate(), "Kept"));
    ASSERT_TRUE(eventually([&] { return names(*b) == std::set<std::string>{"Kept"}; }));
    EXPECT_EQ(list_sync_line(*b), "Synced with 1 device");  // read before the problem, which leaves the list alike
    const std::string a_replica = text_of(host_sync(*a), "replica");
    a.reset();

    const std::string a_file = folder_ + "/" + a_replica + ".0000.odoc";
    ASSERT_TRUE(fs::exists(a_file));
    fs::remove(a_file);
    { std::ofstream(folder_ + "/" + a_replica + ".0001.odoc") << "not a change file"; }
    EXPECT_TRUE(eventually([&] { return host_sync(*b)["refused"].Size() == 1; }));
    const auto seen = host_sync(*b);
    EXPECT_EQ(text_of(seen["refused"][0], "file"), a_replica + ".0001.odoc");
    EXPECT_NE(text_of(seen, "problem").find("it is not a change file of this program"), std::string::npos);
    EXPECT_EQ(list_sync_line(*b), text_of(seen, "problem"));
    EXPECT_EQ(names(*b), std::set<std::string>{"Kept"});

    b.reset();
    b = start("b");
    EXPECT_EQ(names(*b), std::set<std::string>{"Kept"});
}

TEST_F(SyncE2E, AnEmptyOptionTurnsSynchronisationOff) {
    start("a", {"--sync-folder", folder_}).reset();
    auto a = start("a", {"--sync-folder", ""});
    EXPECT_TRUE(host_sync(*a).IsNull());
    EXPECT_EQ(list_sync_line(*a), "<none>");
}

}  // namespace
}  // namespace remote
