// Costs of the host's document: a committed change, a read of 1,000 profile maps, and the time
// to open files holding 1,000 to 100,000 changes.
#include <benchmark/benchmark.h>

#include <map>

#include "bench/common/temp_dir.h"
#include "host/document/document_store.h"
#include "host/document/text_diff.h"

namespace {

using host::ObjId;
using host::ObjType;

using bench::TempDir;

// Any open failure aborts the benchmark. The options default to a value-initialised StoreOptions.
host::DocumentStore open_or_die(const std::string& path, host::StoreOptions options = {}) {
    auto store = host::DocumentStore::open(path, options);
    if (!store) std::abort();
    return std::move(store).value();
}

std::string profile_key(std::size_t i) {
    char key[40];
    // Writes i as eight hex digits in front of a fixed suffix: 26 gives
    // "0000001a-0000-4000-8000-000000000000". Each i below 2^32 therefore gets its own key.
    std::snprintf(key, sizeof key, "%08zx-0000-4000-8000-000000000000", i);
    return key;
}

// A profile as the connections document lays it out: a name text and nine scalars.
ObjId write_profile(host::Document& doc, ObjId connections, std::size_t i) {
    const ObjId profile = doc.put_object(connections, profile_key(i), ObjType::Map).value();
    // The name is a text object filled by a diffed splice; the other nine fields are plain values
    // put directly.
    const ObjId name = doc.put_object(profile, "name", ObjType::Text).value();
    (void)host::splice_text_diffed(doc, name, "Server " + std::to_string(i));
    (void)doc.put(profile, "host", std::string("10.0.0.") + std::to_string(i % 250));
    (void)doc.put(profile, "port", std::int64_t{22});
    (void)doc.put(profile, "user", std::string("admin"));
    (void)doc.put(profile, "kind", std::string("SSH"));
    (void)doc.put(profile, "auth", std::string("Password"));
    (void)doc.put(profile, "last_used", std::string("Never"));
    (void)doc.put(profile, "presence", std::string("unknown"));
    (void)doc.put(profile, "group", std::string("Lab"));
    (void)doc.put(profile, "favorite", false);
    // Returned so callers can edit this profile later, as file_with_changes does.
    return profile;
}

void BM_CommitChange(benchmark::State& state) {
    TempDir dir;
    host::StoreOptions options;
    // range(0) selects the mode: 1 commits with a sync each time, 0 without. The label below names
    // each mode.
    options.sync_each_commit = state.range(0) != 0;
    auto store = open_or_die(dir.path + "/document.sqlite3", options);
    host::Document& doc = store.document();
    const ObjId connections = doc.put_object(ObjId::root(), "connections", ObjType::Map).value();
    // The profile is created and committed before timing, so each iteration commits only one port
    // change.
    const ObjId profile = write_profile(doc, connections, 0);
    (void)store.commit();
    std::int64_t port = 0;
    for (auto _ : state) {
        (void)doc.put(profile, "port", ++port);
        if (!store.commit().value()) std::abort();
    }
    state.SetLabel(options.sync_each_commit ? "synchronous=FULL" : "synchronous=NORMAL");
}
BENCHMARK(BM_CommitChange)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_Read1000Maps(benchmark::State& state) {
    host::Document doc;
    const ObjId connections = doc.put_object(ObjId::root(), "connections", ObjType::Map).value();
    // The document is built in memory without a store, so only reads from the document are timed.
    for (std::size_t i = 0; i < 1000; ++i) write_profile(doc, connections, i);
    doc.commit();
    for (auto _ : state) {
        std::size_t total = 0;
        // Each iteration walks from the root: connections, each profile key, the profile's name
        // text and its nine fields.
        const auto root_value = doc.get(ObjId::root(), "connections");
        const ObjId map = std::get<host::ObjRef>(*root_value).id;
        for (const std::string& key : doc.keys(map)) {
            const auto profile_value = doc.get(map, key);
            const ObjId profile = std::get<host::ObjRef>(*profile_value).id;
            const auto name_value = doc.get(profile, "name");
            // The name lengths and present fields are summed into total, so none of the reads can
            // be discarded.
            total += doc.text(std::get<host::ObjRef>(*name_value).id)->size();
            for (const char* field :
                 {"host", "port", "user", "kind", "auth", "last_used", "presence", "group", "favorite"}) {
                total += doc.get(profile, field).has_value();
            }
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Read1000Maps)->Unit(benchmark::kMicrosecond);

// Files are built once per size: 200 profiles, then edits spread over them, one per change.
const std::string& file_with_changes(std::size_t changes) {
    // Both are static, so each file is built once per size and reused by every run of BM_Open with
    // that size.
    static TempDir dir;
    static std::map<std::size_t, std::string> files;
    // try_emplace separates a size seen before, whose path is returned at once, from a new one,
    // which is built below.
    auto [it, created] = files.try_emplace(changes, dir.path + "/" + std::to_string(changes) + ".sqlite3");
    if (!created) return it->second;
    host::StoreOptions fast;
    // The file is built without a sync on each commit; BM_Open then opens it with default options.
    fast.sync_each_commit = false;
    auto store = open_or_die(it->second, fast);
    host::Document& doc = store.document();
    const ObjId connections = doc.put_object(ObjId::root(), "connections", ObjType::Map).value();
    (void)store.commit();
    std::vector<ObjId> profiles;
    // The commit of the empty connections map plus one commit per step from 1 to changes - 1 gives
    // `changes` commits: 1000 gives 1 + 999.
    for (std::size_t i = 1; i < changes; ++i) {
        // The first 200 steps each add a profile. Each later step picks profile i mod 200,
        // renaming it when i is a multiple of 5 and otherwise setting its port: i = 205 renames
        // index 5, and i = 206 sets the port of index 6.
        if (profiles.size() < 200) {
            profiles.push_back(write_profile(doc, connections, i));
        } else {
            const ObjId profile = profiles[i % profiles.size()];
            if (i % 5 == 0) {
                const auto name = doc.get(profile, "name");
                (void)host::splice_text_diffed(doc, std::get<host::ObjRef>(*name).id, "Server " + std::to_string(i));
            } else {
                (void)doc.put(profile, "port", static_cast<std::int64_t>(i));
            }
        }
        if (!store.commit().ok()) std::abort();
    }
    return it->second;
}

void BM_Open(benchmark::State& state) {
    // The file is built before the loop, so building it is never timed.
    const std::string& path = file_with_changes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto store = open_or_die(path);
        // operation_count is read so the open cannot be optimised away.
        benchmark::DoNotOptimize(store.document().operation_count());
    }
    state.counters["changes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Open)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
