// The offline map's first use on a freshly started page: the world outline's level is decoded and
// the picture painted on a worker while the main thread keeps its event loop running.
//   first_use_tile   a 138 px map tile at a coastal place (the intermediate level, 0.32°)
//   first_use_world  a 1920 × 1080 map of the whole world (the crude level)
// Each run starts cold: a new outline store (nothing decoded) and a new window. Printed: the
// decode and the painting alone, measured on this thread, as fractions of a 16 ms frame; and the
// p99 and worst main-thread gap (a MainThreadStallProbe ticking every 2 ms) from the window's
// first frame until the frame that shows the map. Goal: the worst gap stays at or under 50 ms.
#include "collections/MapDrawingRules.hpp"
#include "collections/WorldOutlineStore.hpp"
#include "collections/ui/LibraryMapCanvas.hpp"
#include "support/MainThreadStallProbe.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using namespace kestrune;
using kestrune::bench::MainThreadStallProbe;
using Clock = std::chrono::steady_clock;

constexpr double kFrameMs = 16;

std::filesystem::path outlineFile() {
    return std::filesystem::path(KESTRUNE_EXECUTABLE).parent_path() / "world-outline.bin";
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const QByteArray kScaffold = R"(
import QtQuick
import Kestrune.Ui

Window {
    required property real side
    required property real viewHeight
    required property real centreLatitude
    required property real centreLongitude
    required property real span
    required property real lonSpan
    width: side
    height: viewHeight
    visible: true
    LibraryMapCanvas {
        objectName: "map"
        anchors.fill: parent
        latitude: centreLatitude
        longitude: centreLongitude
        latitudeSpan: span
        longitudeSpan: lonSpan
        waterColor: Theme.mapWater
        graticuleColor: Theme.mapGraticule
        outlineColor: Theme.mapOutline
    }
}
)";

struct Scene {
    int width;
    int height;
    MapRegion region;
};

void firstUse(benchmark::State& state, const Scene& scene) {
    if (!std::filesystem::exists(outlineFile())) {
        state.SkipWithError("world-outline.bin is not built");
        return;
    }
    const std::size_t level = MapDrawingRules::outlineLevel(scene.region.latitudeSpan);
    double decodeMs = 0;
    double paintMs = 0;
    MainThreadStallProbe::Report worst;
    for (auto _ : state) {
        // The parts alone, cold, on this thread.
        state.PauseTiming();
        {
            WorldOutlineStore store(outlineFile());
            auto start = Clock::now();
            const auto decoded = store.level(level);
            decodeMs += msSince(start);
            start = Clock::now();
            const QImage image = LibraryMapCanvas::paint(scene.region, QSize(scene.width, scene.height), 1,
                                                            decoded.get(), LibraryMapCanvas::Colors{});
            paintMs += msSince(start);
            benchmark::DoNotOptimize(image.constBits());
        }
        WorldOutlineStore::setShared(std::make_shared<WorldOutlineStore>(outlineFile()));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kScaffold, QUrl(QStringLiteral("qrc:/KestruneBench/Outline.qml")));
        if (!component.isReady()) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        state.ResumeTiming();

        std::unique_ptr<QObject> window(component.createWithInitialProperties(
            {{"side", scene.width}, {"viewHeight", scene.height}, {"centreLatitude", scene.region.latitude},
             {"centreLongitude", scene.region.longitude}, {"span", scene.region.latitudeSpan},
             {"lonSpan", scene.region.longitudeSpan}}));
        if (!window) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        // Measured from the page's first frame: making and first drawing a window is not the map's.
        auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
        auto* map = window->findChild<QQuickItem*>(QStringLiteral("map"));
        bool drawn = false;
        // Until the frame that shows the map's picture, its texture upload included.
        bool shown = false;
        QObject::connect(quickWindow, &QQuickWindow::frameSwapped, quickWindow, [&] {
            drawn = true;
            if (map->property("ready").toBool()) shown = true;
        });
        while (!drawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        MainThreadStallProbe probe;
        const auto report = probe.measureWhile([&] { return shown; });
        if (report.worstMs > worst.worstMs) worst = report;
        state.PauseTiming();
        window.reset();
        WorldOutlineStore::setShared(nullptr);
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["decode_frames"] = decodeMs / runs / kFrameMs;
    state.counters["paint_frames"] = paintMs / runs / kFrameMs;
    state.counters["stall_p99_ms"] = worst.p99Ms;
    state.counters["stall_worst_ms"] = worst.worstMs;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    benchmark::Initialize(&argc, argv);
    const Scene tile{138, 138, {36.0, -5.6, 0.32, 0.32}};
    const Scene world{1920, 1080, {0, 0, 180, 360}};
    benchmark::RegisterBenchmark("first_use_tile", [&](benchmark::State& s) { firstUse(s, tile); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("first_use_world", [&](benchmark::State& s) { firstUse(s, world); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
