// The export intent while a window is on screen: a Live Photo whose movie is 1 GiB (sparse on
// disk) exported through KestruneIntentService, with a MainThreadStallProbe ticking every 2 ms.
//   archive_live_photo_alone: RoundTripCoordinator::archiveLivePhoto on the same Live Photo and
//     nothing else, for the ratio (runs first).
//   intent_export_1gib: the intent, from the call to its answer, with the program's window shown;
//     reports the main thread's gaps and vs_archive_alone (the call's time over the archiver's),
//     and the gaps of the same window left idle for 3 s first (idle_stall_*), the machine's share.
// Goals (reported, never asserted): p99 <= 16 ms, worst <= 50 ms, vs_archive_alone <= 1.1.
#include "../tests/support/LivePhotoFixtures.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/ui/KestruneApplication.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "support/ShareModelBenchServices.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using namespace kestrune;
using namespace kestrune::testing;
using kestrune::bench::MainThreadStallProbe;
namespace fs = std::filesystem;

constexpr off_t kMovieMedia = off_t(1) << 30;

// archive_live_photo_alone's time per run, once it ran.
double archiveAloneSeconds = 0;

void writeAt(int fd, const Bytes& bytes, off_t offset) {
    if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("write failed");
    }
}

// ftyp, wide, a 1 GiB mdat left as a hole, then the movie box with the identifier.
void writeMovie(const fs::path& path, const std::string& identifier) {
    MovieRecipe recipe;
    recipe.items.emplace_back("com.apple.quicktime.content.identifier", identifier);
    recipe.layout = MovieRecipe::Layout::MoovFirst;
    recipe.mediaBytes = 0;
    Bytes moov = quickTimeMovie(recipe);
    if (moov.size() >= 8) moov.resize(moov.size() - 8);  // without its empty mdat
    Bytes head = box("ftyp", Bytes{'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '});
    fixture_detail::append(head, box("wide", {}));
    fixture_detail::put32(head, static_cast<std::uint32_t>(8 + kMovieMedia));
    fixture_detail::append(head, std::string("mdat"));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the movie");
    writeAt(fd, head, 0);
    writeAt(fd, moov, static_cast<off_t>(head.size()) + kMovieMedia);
    ::close(fd);
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the photo");
    writeAt(fd, bytes, 0);
    ::close(fd);
}

// A scratch folder and a library holding one Live Photo with the 1 GiB movie, made once.
struct Setup {
    Setup() {
        char pattern[] = "/tmp/kestrune-intent-export-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("no scratch folder");
        root = pattern;
        const fs::path sources = root / "sources";
        fs::create_directories(sources);
        fs::create_directories(root / "library");
        const std::string identifier = Uuid::random().toString();
        writeBytes(sources / "IMG_0001.HEIC", heicStill(livePhotoStill(identifier, std::string("2025:05:26 09:27:06"))));
        writeMovie(sources / "IMG_0001.MOV", identifier);
        library.emplace(root / "library");
        AssetCreationRequest request;
        request.resources = {
            {AssetResourceType::photo, sources / "IMG_0001.HEIC", "IMG_0001.HEIC", "public.heic"},
            {AssetResourceType::pairedVideo, sources / "IMG_0001.MOV", "IMG_0001.MOV", "com.apple.quicktime-movie"}};
        assetID = library->createAsset(request);
        fs::remove_all(sources);
    }
    ~Setup() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    std::optional<FolderPhotoLibrary> library;
    std::string assetID;
};

Setup& setup() {
    static Setup made;
    return made;
}

void archiveAlone(benchmark::State& state) {
    Setup& made = setup();
    double seconds = 0;
    for (auto _ : state) {
        const fs::path destination = made.root / ("alone-" + Uuid::random().toString() + ".vessa");
        QueueMainExecutor main;
        const auto begin = std::chrono::steady_clock::now();
        RoundTripCoordinator::archiveLivePhoto(*made.library, made.assetID, destination, main, [](double) {});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        fs::remove(destination);
    }
    archiveAloneSeconds = seconds / static_cast<double>(state.iterations());
}

void intentExport(benchmark::State& state) {
    Setup& made = setup();
    ZorvaneTestServer server;
    bench::ShareModelBenchServices share(server, made.root / "defaults.json");
    KestruneIntentNavigation intents;
    KestruneLivePhotoContext context(SystemClock::shared());
    const fs::path exports = made.root / "IntentExports";
    KestruneIntentService service({share.services, [&made]() -> PhotoLibrary& { return *made.library; },
                                   [] { return false; }, intents, context, exports});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    KestruneApplication application(engine, {made.root / "SceneWindows.json", made.root / "restoration", &intents,
                                             nullptr, &*made.library, &share.services});
    if (!application.openWindow()) {
        state.SkipWithError(application.loadErrors().toStdString().c_str());
        return;
    }
    application.serve(service);
    QQuickWindow* window = application.window(0);
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
    while (!drawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    // The same window with nothing to do, for how much of the gaps the machine's load accounts.
    MainThreadStallProbe idleProbe;
    const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const auto idle = idleProbe.measureWhile([&] { return std::chrono::steady_clock::now() >= idleUntil; });

    MainThreadStallProbe::Report worst;
    double seconds = 0;
    for (auto _ : state) {
        // Shown on a window of no one's, so that no window opens the archive afterwards.
        context.update(KestruneLivePhotoEntity{made.assetID, "IMG_0001.HEIC", {}}, "bench-scene");
        std::optional<KestruneIntentService::Outcome> outcome;
        const auto begin = std::chrono::steady_clock::now();
        service.perform(KestruneIntentService::Method::exportLivePhoto, {},
                        [&outcome](const KestruneIntentService::Outcome& answer) { outcome = answer; });
        MainThreadStallProbe probe;
        const auto report = probe.measureWhile([&] { return outcome.has_value(); });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!outcome->errorName.isEmpty()) {
            state.SkipWithError(outcome->message.toStdString().c_str());
            break;
        }
        if (report.worstMs > worst.worstMs) worst = report;
        fs::remove(outcome->values.value(1).toString().toStdString());
        intents.setRequest(std::nullopt);
    }
    const double perCall = seconds / static_cast<double>(state.iterations());
    state.counters["stall_p50_ms"] = worst.p50Ms;
    state.counters["stall_p99_ms"] = worst.p99Ms;
    state.counters["stall_worst_ms"] = worst.worstMs;
    state.counters["idle_stall_p99_ms"] = idle.p99Ms;
    state.counters["idle_stall_worst_ms"] = idle.worstMs;
    state.counters["call_s"] = perCall;
    if (archiveAloneSeconds > 0) {
        state.counters["archive_alone_s"] = archiveAloneSeconds;
        state.counters["vs_archive_alone"] = perCall / archiveAloneSeconds;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("archive_live_photo_alone", archiveAlone)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RegisterBenchmark("intent_export_1gib", intentExport)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
