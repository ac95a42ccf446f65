// The workspace view model's long work as the window sees it: a MainThreadStallProbe ticks every
// 2 ms while the work runs and reports the p50, p99 and worst gap between ticks.
//   pair_run_1gib: a pair task (an 8 MiB photo and a 1 GiB movie with one content identifier)
//     scanned, then packed into the output folder, with the archive tab and its task sheet live in
//     an offscreen window; reports throughput and the growth of the process's peak resident
//     memory. pair_run_1gib_model_only runs the same with no view loaded. write_archive_alone packs the same files with the archive
//     service and nothing else, for the throughput ratio (vs_writer_alone, printed by each pair run;
//     write_archive_alone runs first); the run also puts the archive into the output folder, which
//     here shares the file system of the run's own folder. The probe's loop keeps the main thread
//     busy, so pair_run_1gib_unprobed measures the throughput with an ordinary wait.
//   archive_scan_2000: a folder tree of 2,000 small archives scanned until the task waits for
//     confirmation.
// Goals (reported, never asserted): p99 <= 16 ms, worst <= 50 ms, throughput >= 0.8 of the
// archive service alone, peak memory growth < 64 MiB.
#include "../tests/support/LivePhotoFixtures.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "vessa/ui/VessaPageModel.hpp"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using namespace kestrune;
using namespace kestrune::testing;
using kestrune::bench::MainThreadStallProbe;
namespace fs = std::filesystem;

constexpr off_t kPhotoBytes = 8 << 20;
constexpr off_t kMovieMedia = off_t(1) << 30;
constexpr int kArchives = 2000;

// write_archive_alone's throughput, once it ran.
double writerAloneMiBPerSecond = 0;

// No previews are asked for here.
class NoImages final : public PhotoImageManager {
public:
    RequestID requestImage(const PhotoAsset&, QSize, ResultHandler) override { return 0; }
    void cancelImageRequest(RequestID) override {}
};

void writeAt(int fd, const Bytes& bytes, off_t offset) {
    if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("write failed");
    }
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("write failed");
}

// Bytes that do not compress or repeat in short runs.
Bytes noise(std::size_t count) {
    Bytes bytes(count);
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

// ftyp, wide, a large mdat of real (non-sparse) bytes, then the movie box with the identifier.
void writeMovie(const fs::path& path, const std::string& identifier) {
    MovieRecipe recipe;
    recipe.items.emplace_back("com.apple.quicktime.content.identifier", identifier);
    recipe.layout = MovieRecipe::Layout::MoovFirst;
    recipe.mediaBytes = 0;
    Bytes moov = quickTimeMovie(recipe);
    // Drop the empty mdat (the guard also spares GCC's sanitizer build a false -Warray-bounds).
    if (moov.size() >= 8) moov.resize(moov.size() - 8);
    Bytes head = box("ftyp", Bytes{'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '});
    fixture_detail::append(head, box("wide", {}));
    fixture_detail::put32(head, static_cast<std::uint32_t>(8 + kMovieMedia));
    fixture_detail::append(head, std::string("mdat"));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    writeAt(fd, head, 0);
    const Bytes chunk = noise(8 << 20);
    for (off_t at = 0; at < kMovieMedia; at += static_cast<off_t>(chunk.size())) {
        writeAt(fd, chunk, static_cast<off_t>(head.size()) + at);
    }
    writeAt(fd, moov, static_cast<off_t>(head.size()) + kMovieMedia);
    ::close(fd);
}

void writePhoto(const fs::path& path, const std::string& identifier) {
    StillRecipe recipe = livePhotoStill(identifier, std::string("2025:05:26 09:27:06"));
    recipe.pictureBytes = static_cast<std::size_t>(kPhotoBytes);
    const Bytes bytes = heicStill(recipe);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    writeAt(fd, bytes, 0);
    ::close(fd);
}

double peakResidentMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return 0;
}

struct Workspace {
    Workspace() : root(fs::temp_directory_path() / ("kestrune-bench-" + Uuid::random().toString())) {
        fs::create_directories(root);
        DirectoryRoots::shared().redirect(root / "roots");
    }
    ~Workspace() {
        DirectoryRoots::shared().reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

const std::pair<fs::path, fs::path>& largePair(const fs::path& folder) {
    static const std::pair<fs::path, fs::path> pair = [&] {
        fs::create_directories(folder);
        const std::string identifier = Uuid::random().toString();
        writePhoto(folder / "IMG_0001.HEIC", identifier);
        writeMovie(folder / "IMG_0001.MOV", identifier);
        return std::pair{folder / "IMG_0001.HEIC", folder / "IMG_0001.MOV"};
    }();
    return pair;
}

Workspace& workspace() {
    static Workspace shared;
    return shared;
}

// The archive tab over `model` in a window of its own, drawn once; its task sheet opens with the
// task.
const char* const kHomeWindow = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property VessaPageModel viewModel
    width: 760
    height: 600
    visible: true

    VessaHomeView {
        anchors.fill: parent
        viewModel: window.viewModel
    }
})";

struct LiveHome {
    explicit LiveHome(VessaPageModel& model) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        VessaPageModel::installImageProvider(engine);
        QQmlComponent component(&engine);
        component.setData(kHomeWindow, QUrl(QStringLiteral("qrc:/KestruneBench/Home.qml")));
        object.reset(component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&model)}}));
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        if (!window) throw std::runtime_error(component.errorString().toStdString());
        bool drawn = false;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
        while (!drawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
};

void pairRun(benchmark::State& state, bool probed, bool withViews = false) {
    const auto& [photo, movie] = largePair(workspace().root / "sources");
    const double bytes = static_cast<double>(fs::file_size(photo) + fs::file_size(movie));
    FolderPhotoLibrary library(workspace().root / "library");
    NoImages images;
    MainThreadStallProbe::Report worst;
    double seconds = 0;
    const double residentBefore = peakResidentMiB("VmRSS:");
    for (auto _ : state) {
        const fs::path output = workspace().root / ("Out-" + Uuid::random().toString());
        fs::create_directories(output);
        VessaPageModel model(library, images);
        model.setHandOffInterval(0);
        model.chooseOutputFolder(output, false);
        std::unique_ptr<LiveHome> home;
        if (withViews) {
            try {
                home = std::make_unique<LiveHome>(model);
            } catch (const std::exception& error) {
                state.SkipWithError(error.what());
                return;
            }
        }
        const auto begin = std::chrono::steady_clock::now();
        model.scanPairs({photo, movie}, false, FinderPairingMode::metadata);
        const auto finished = [&] {
            const auto& task = model.currentTask();
            if (task && task->stage == VessaTaskStage::confirm && !model.hasOperation()) model.startTask();
            return task && task->stage == VessaTaskStage::done;
        };
        MainThreadStallProbe::Report report;
        if (probed) {
            MainThreadStallProbe probe;
            report = probe.measureWhile(finished);
        } else {
            // The probe keeps the main thread turning; this waits the way the application does.
            QEventLoop loop;
            QObject::connect(&model, &VessaPageModel::taskChanged, &loop, [&] {
                if (finished()) loop.quit();
            });
            if (!finished()) loop.exec();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (model.currentTask()->succeeded != 1) state.SkipWithError("the pair was not packed");
        if (report.worstMs > worst.worstMs) worst = report;
        std::error_code ignored;
        fs::remove_all(output, ignored);
    }
    if (probed) {
        state.counters["stall_p50_ms"] = worst.p50Ms;
        state.counters["stall_p99_ms"] = worst.p99Ms;
        state.counters["stall_worst_ms"] = worst.worstMs;
    }
    const double throughput = bytes / (1 << 20) / (seconds / static_cast<double>(state.iterations()));
    state.counters["MiB_per_s"] = throughput;
    if (writerAloneMiBPerSecond > 0) state.counters["vs_writer_alone"] = throughput / writerAloneMiBPerSecond;
    state.counters["peak_rss_growth_MiB"] = peakResidentMiB("VmHWM:") - residentBefore;
}

void writeArchiveAlone(benchmark::State& state) {
    const auto& [photo, movie] = largePair(workspace().root / "sources");
    const double bytes = static_cast<double>(fs::file_size(photo) + fs::file_size(movie));
    double seconds = 0;
    for (auto _ : state) {
        const fs::path destination = workspace().root / ("alone-" + Uuid::random().toString() + ".vessa");
        VessaArchiveInput input;
        input.photo = {VessaResourceRole::photo, "photo", "IMG_0001.HEIC", "public.heic", photo};
        input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_0001.MOV",
                             "com.apple.quicktime-movie", movie};
        QueueMainExecutor main;
        const auto begin = std::chrono::steady_clock::now();
        RoundTripCoordinator::writeArchive(input, destination, main, nullptr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        fs::remove(destination);
    }
    writerAloneMiBPerSecond = bytes / (1 << 20) / (seconds / static_cast<double>(state.iterations()));
    state.counters["MiB_per_s"] = writerAloneMiBPerSecond;
}

const fs::path& archiveTree() {
    static const fs::path folder = [] {
        const fs::path made = workspace().root / "tree";
        const fs::path sources = workspace().root / "small-sources";
        fs::create_directories(sources);
        const std::string identifier = Uuid::random().toString();
        writeFile(sources / "IMG.HEIC", heicStill(livePhotoStill(identifier)));
        writeFile(sources / "IMG.MOV", livePhotoMovie(identifier, std::nullopt, 4096));
        VessaArchiveInput input;
        input.photo = {VessaResourceRole::photo, "photo", "IMG.HEIC", "public.heic", sources / "IMG.HEIC"};
        input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG.MOV", "com.apple.quicktime-movie",
                             sources / "IMG.MOV"};
        QueueMainExecutor main;
        const fs::path first = sources / "first.vessa";
        RoundTripCoordinator::writeArchive(input, first, main, nullptr);
        for (int i = 0; i < kArchives; ++i) {
            const fs::path sub = made / ("day-" + std::to_string(i / 50)) / ("roll-" + std::to_string(i % 5));
            fs::create_directories(sub);
            fs::copy_file(first, sub / ("IMG_" + std::to_string(i) + ".vessa"));
        }
        return made;
    }();
    return folder;
}

void archiveScan(benchmark::State& state) {
    const fs::path& tree = archiveTree();
    FolderPhotoLibrary library(workspace().root / "library");
    NoImages images;
    MainThreadStallProbe::Report worst;
    double seconds = 0;
    for (auto _ : state) {
        VessaPageModel model(library, images);
        const auto begin = std::chrono::steady_clock::now();
        model.scanVessaFolder(tree);
        MainThreadStallProbe probe;
        const auto report = probe.measureWhile([&] {
            return model.currentTask() && model.currentTask()->stage != VessaTaskStage::preparing;
        });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (model.currentTask()->itemCount != kArchives) state.SkipWithError("not every archive was found");
        if (report.worstMs > worst.worstMs) worst = report;
    }
    state.counters["time_to_confirm_ms"] = seconds * 1000 / static_cast<double>(state.iterations());
    state.counters["stall_p99_ms"] = worst.p99Ms;
    state.counters["stall_worst_ms"] = worst.worstMs;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("write_archive_alone", writeArchiveAlone)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RegisterBenchmark("pair_run_1gib", [](benchmark::State& s) { pairRun(s, true, true); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RegisterBenchmark("pair_run_1gib_model_only", [](benchmark::State& s) { pairRun(s, true); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RegisterBenchmark("pair_run_1gib_unprobed", [](benchmark::State& s) { pairRun(s, false); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RegisterBenchmark("archive_scan_2000", archiveScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
