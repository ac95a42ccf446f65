// Saving and loading a window's snapshot file: a snapshot just under the 64 KiB cap (many grid
// positions, viewed items and drafts), saved atomically (temporary file, write, fsync, rename,
// fsync of the folder) and loaded back. The windows load on the main thread but save through the
// snapshot writer, so the main thread's share of a window's save (encoding and queueing, with the
// writer busy on the previous one) is measured beside the whole save. The encoding and decoding
// alone are measured too, so that what the two fsyncs of a save cost shows as the difference. The
// folder lies in the system's temporary directory.
#include "restoration/SceneSnapshotStore.hpp"
#include "restoration/SceneSnapshotWriter.hpp"
#include "platform/crypto/Uuid.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using namespace kestrune;
namespace fs = std::filesystem;

const std::string sceneKey = "3F6A2C1E-9B4D-4E7F-8A15-C2D3E4F50617";
const std::string accountID = "bench-account";

// The largest snapshot of this shape whose file stays under the cap: entries are added until
// the next one would cross it.
SceneSnapshot nearlyFullSnapshot() {
    SceneSnapshot snapshot = SceneSnapshot::initial(accountID, RestorationSection::photos);
    snapshot.collectionPath = {CollectionRoute::personalAlbum("album-0001"), CollectionRoute::map()};
    snapshot.mapRegion = std::vector<double>{48.8566, 2.3522, 0.25, 0.25};
    for (int i = 0;; ++i) {
        SceneSnapshot next = snapshot;
        const std::string n = std::to_string(i);
        next.gridAnchors["album:p:album-" + n] = "item-" + Uuid::random().toString();
        next.viewedItems["album:s:space-" + n] = "item-" + Uuid::random().toString();
        next.drafts["album.rename." + n] = "Summer trip to the coast, day " + n;
        if (next.encoded().size() > SceneSnapshotStore::maxFileBytes - 512) return snapshot;
        snapshot = std::move(next);
    }
}

struct Folder {
    Folder() : path(fs::temp_directory_path() / ("kestrune-bench-" + Uuid::random().toString())) {}
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void BM_SnapshotSave(benchmark::State& state) {
    Folder folder;
    const SceneSnapshotStore store(folder.path);
    const SceneSnapshot snapshot = nearlyFullSnapshot();
    for (auto _ : state) store.save(snapshot, sceneKey);
    state.counters["file_bytes"] = double(fs::file_size(store.fileURL(sceneKey)));
}

void BM_SnapshotSaveSoon(benchmark::State& state) {
    Folder folder;
    const SceneSnapshotStore store(folder.path);
    const SceneSnapshot snapshot = nearlyFullSnapshot();
    for (auto _ : state) store.saveSoon(snapshot, sceneKey);
    SceneSnapshotWriter::shared().finishAll();
    state.counters["file_bytes"] = double(fs::file_size(store.fileURL(sceneKey)));
}

void BM_SnapshotLoad(benchmark::State& state) {
    Folder folder;
    const SceneSnapshotStore store(folder.path);
    store.save(nearlyFullSnapshot(), sceneKey);
    for (auto _ : state) {
        auto loaded = store.load(sceneKey, accountID);
        if (!loaded) throw std::runtime_error("the snapshot did not load");
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["file_bytes"] = double(fs::file_size(store.fileURL(sceneKey)));
}

void BM_SnapshotEncode(benchmark::State& state) {
    const SceneSnapshot snapshot = nearlyFullSnapshot();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = snapshot.encoded();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["text_bytes"] = double(bytes);
}

void BM_SnapshotDecode(benchmark::State& state) {
    const std::string text = nearlyFullSnapshot().encoded();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (auto _ : state) {
        auto snapshot = SceneSnapshot::decode(bytes);
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["text_bytes"] = double(text.size());
}

}  // namespace

BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotSaveSoon)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotDecode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
