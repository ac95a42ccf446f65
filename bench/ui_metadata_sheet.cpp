// The metadata sheet of a large local archive, opened as the viewer opens it: with the staging the
// viewer already made, so nothing is staged again. It measures the main thread's worst gap while
// the sheet verifies and reads (goal: at most 16 ms), and the sheet's time against a bare
// VessaReader::verify of the same file in the same run (goal: bare ÷ sheet at least 0.9).
// Size: KESTRUNE_BENCH_ARCHIVE_MIB (default 1024); KESTRUNE_BENCH_ITERATIONS (default 3) runs of
// each, taking turns; the best of each counts. Files live under the cache root and go at the end.
#include "archive/VessaPlaybackExtractor.hpp"
#include "archive/VessaReader.hpp"
#include "archive/VessaWriter.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"
#include "viewer/ui/ZorvaneShareMetadataModel.hpp"

#include "support/BestOfRuns.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "support/PseudoRandomFile.hpp"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;
using namespace kestrune;
using namespace kestrune::bench;
using SteadyClock = std::chrono::steady_clock;

namespace {

struct Fixture {
    fs::path root;
    fs::path archive;
    VessaPlaybackResources staged;
    double bestBare = 0;
    double bestSheet = 0;
    MainThreadStallProbe::Report worst;
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void prepare(std::uint64_t videoBytes) {
    Fixture& f = fixture();
    f.root = DirectoryRoots::shared().cacheHome() / ("bench-metadata-sheet-" + Uuid::random().toString());
    fs::create_directories(f.root);
    QImage picture(1024, 768, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(QString::fromStdString((f.root / "photo.jpg").string()), "JPEG");
    {
        FileDescriptor video = createExclusive(f.root / "video.mov");
        writePseudoRandomBytes(video.get(), f.root / "video.mov", videoBytes, 7);
    }
    VessaArchiveInput input;
    input.photo = {VessaResourceRole::photo, "photo", "IMG_0001.JPG", "public.jpeg", f.root / "photo.jpg"};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_0001.MOV", "com.apple.quicktime-movie",
                         f.root / "video.mov"};
    f.archive = f.root / "IMG_0001.vessa";
    writeVessaArchive(input, f.archive);
    fs::remove(f.root / "video.mov");
    // What the viewer staged when it showed the archive.
    f.staged = VessaPlaybackExtractor::extract(f.archive);
}

// One iteration: the bare verify, then the sheet, so both meet the same page cache.
void sheetAgainstBareVerify(benchmark::State& state) {
    Fixture& f = fixture();
    ZorvaneShareItem item;
    item.id = "v1";
    item.kind = "file";
    item.name = "IMG_0001.vessa";
    for (auto _ : state) {
        auto start = SteadyClock::now();
        benchmark::DoNotOptimize(VessaReader(f.archive).verify());
        const double bare = std::chrono::duration<double>(SteadyClock::now() - start).count();

        ZorvaneShareMetadataModel sheet;
        sheet.setItem(item);
        sheet.setLocalURL(f.archive);
        sheet.setVessaResources(f.staged);
        MainThreadStallProbe probe;
        start = SteadyClock::now();
        sheet.componentComplete();
        const MainThreadStallProbe::Report report = probe.measureWhile([&] { return !sheet.isReadingLocal(); });
        const double read = std::chrono::duration<double>(SteadyClock::now() - start).count();
        if (sheet.errorMessage() || sheet.sections()->count() < 4) {
            state.SkipWithError("the sheet did not list the archive");
            return;
        }
        f.bestBare = f.bestBare == 0 ? bare : std::min(f.bestBare, bare);
        f.bestSheet = f.bestSheet == 0 ? read : std::min(f.bestSheet, read);
        if (report.worstMs > f.worst.worstMs) f.worst = report;
    }
    state.counters["bare_s"] = f.bestBare;
    state.counters["sheet_s"] = f.bestSheet;
    state.counters["bare_over_sheet"] = f.bestSheet > 0 ? f.bestBare / f.bestSheet : 0.0;
    state.counters["stall_p99_ms"] = f.worst.p99Ms;
    state.counters["stall_worst_ms"] = f.worst.worstMs;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::uint64_t mebibytes = envNumber("KESTRUNE_BENCH_ARCHIVE_MIB", 1024);
    const auto iterations = static_cast<benchmark::IterationCount>(envNumber("KESTRUNE_BENCH_ITERATIONS", 3));
    prepare(mebibytes << 20);
    benchmark::RegisterBenchmark("metadata_sheet_against_bare_verify", sheetAgainstBareVerify)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Fixture& f = fixture();
    std::printf("archive %llu MiB: bare verify %.3f s, sheet %.3f s, bare / sheet %.3f (goal >= 0.9); "
                "main thread while reading: p99 %.2f ms, worst %.2f ms (goal <= 16)\n",
                static_cast<unsigned long long>(mebibytes), f.bestBare, f.bestSheet,
                f.bestSheet > 0 ? f.bestBare / f.bestSheet : 0.0, f.worst.p99Ms, f.worst.worstMs);
    std::error_code ignored;
    fs::remove_all(f.root, ignored);
    fs::remove_all(f.staged.photoURL.parent_path(), ignored);
    return 0;
}
