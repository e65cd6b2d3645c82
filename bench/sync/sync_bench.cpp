// Costs of the sync folder: importing 10,000 changes from another replica's files into a bare
// document and into a document file, and a look at a folder where nothing changed.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/common/temp_dir.h"
#include "host/document/document_store.h"
#include "host/sync/folder_reader.h"
#include "host/sync/folder_writer.h"

namespace {

using bench::TempDir;

// The folder is written under `writer_id` and read under `reader_id`, two different ids.
const host::ReplicaId writer_id{1};
const host::ReplicaId reader_id{2};

// A folder holding `changes` one-field edits of another replica.
std::string filled_folder(const TempDir& dir, int changes) {
    const std::string folder = dir.path + "/shared";
    std::filesystem::create_directories(folder);
    host::Document doc;
    for (int i = 0; i < changes; ++i) {
        // Keys cycle through 100 names, so 10,000 edits write each key 100 times. Each put is
        // committed on its own because the import benchmarks require one applied change per pass
        // of this loop.
        if (!doc.put(host::ObjId::root(), "k" + std::to_string(i % 100), std::int64_t{i}).ok()) std::abort();
        if (!doc.commit()) std::abort();
    }
    // The lock file sits beside the shared folder, not inside it.
    host::FolderWriter writer(folder, writer_id, dir.path + "/lock");
    // Aborting here keeps a benchmark from ever timing an empty folder.
    if (!writer.append(doc.changes())) std::abort();
    return folder;
}

void BM_ImportIntoDocument(benchmark::State& state) {
    TempDir dir;
    const std::string folder = filled_folder(dir, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh document and reader each iteration make every round import all changes from
        // scratch, with their construction inside the timed loop.
        host::Document doc;
        host::FolderReader reader(folder, reader_id);
        const auto applied = reader.read_folder([&](host::ByteView change) { return doc.apply_change(change); });
        // A count other than the argument aborts the run instead of reporting the time of a
        // partial import.
        if (applied != static_cast<std::size_t>(state.range(0))) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportIntoDocument)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ImportIntoDocumentFile(benchmark::State& state) {
    TempDir dir;
    const std::string folder = filled_folder(dir, static_cast<int>(state.range(0)));
    // `round` gives each iteration its own database file, so none starts from a file that already
    // holds the changes.
    int round = 0;
    for (auto _ : state) {
        auto store = host::DocumentStore::open(dir.path + "/doc" + std::to_string(round++) + ".sqlite3");
        if (!store) std::abort();
        host::FolderReader reader(folder, reader_id);
        const auto applied = reader.read_folder([&](host::ByteView change) { return store->import_change(change); });
        // `keep_imports` runs inside the timed loop, so its cost is counted too.
        if (applied != static_cast<std::size_t>(state.range(0)) || !store->keep_imports()) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportIntoDocumentFile)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_LookAtAnUnchangedFolder(benchmark::State& state) {
    TempDir dir;
    // The first `read_folder` outside the loop takes the 1,000 changes, so the timed calls look
    // again at a folder that has not changed since.
    const std::string folder = filled_folder(dir, 1'000);
    host::Document doc;
    host::FolderReader reader(folder, reader_id);
    const auto sink = [&](host::ByteView change) { return doc.apply_change(change); };
    reader.read_folder(sink);
    // The result is kept alive only so the call cannot be optimised away; it is not checked.
    for (auto _ : state) benchmark::DoNotOptimize(reader.read_folder(sink));
}
BENCHMARK(BM_LookAtAnUnchangedFolder)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
