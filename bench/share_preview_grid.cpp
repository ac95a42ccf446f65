// A grid of 10,000 media thumbnails scrolled from top to bottom offscreen, a window's sharing model
// signed in to the in-process test server, with the thumbnail prefetcher called around the top
// visible cell as a grid does. Prints the main-thread stall probe's p50, p99 and worst gap (goals:
// p99 ≤ 16 ms, worst ≤ 50 ms), the peak number of the process's threads (bounded by the pools,
// not by the cells) and the thumbnails in memory afterwards; the same scroll signed out gives the
// cells' own cost for comparison.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "media-cache/ui/ZorvaneThumbnailPrefetcher.hpp"
#include "platform/concurrency/Clock.hpp"
#include "share-model/ui/IOSShareViewModel.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "support/ShareModelBenchServices.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using kestrune::bench::MainThreadStallProbe;

namespace {

constexpr int itemCount = 10000;
constexpr int columns = 8;
constexpr int cell = 100;

std::string jpeg(QColor color) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
}

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return 0;
}

struct World {
    World() {
        server.addAccount("acct-1", "Ada");
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        for (int i = 0; i < itemCount; ++i) {
            const std::string id = "g" + std::to_string(i);
            const std::string bytes = jpeg(QColor::fromHsv((i * 47) % 360, 200, 220));
            previews.setPreview(id, bytes, bytes);
            ZorvaneShareItem item;
            item.id = id;
            item.kind = "file";
            item.name = id + ".jpg";
            item.size = 1000;
            items.push_back(item);
            maps.append(QVariantMap{{"id", QString::fromStdString(id)}, {"kind", "file"},
                                    {"name", QString::fromStdString(id + ".jpg")}, {"size", 1000}});
        }
    }

    RedirectedRoots roots;
    ZorvaneTestServer server;
    ZorvaneAccountLibraries libraries{server};
    ZorvanePreviewRoutes previews{server};
    std::vector<ZorvaneShareItem> items;
    QVariantList maps;
    bench::ShareModelBenchServices share{server, roots.root() / "defaults.json"};
};

const QByteArray gridQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property IOSShareViewModel viewModel
    required property var items
    width: 800
    height: 600
    visible: true
    Loader {
        anchors.fill: parent
        active: window.viewModel !== null
        sourceComponent: GridView {
            objectName: "grid"
            cellWidth: 100
            cellHeight: 100
            model: window.items
            delegate: ZorvaneShareMediaThumbnail {
                required property var modelData
                width: 100
                height: 100
                shareViewModel: window.viewModel
                item: modelData
                backgroundColor: "#202020"
            }
        }
    }
}
)";

QQuickItem* findGrid(QQuickItem* item) {
    if (item->objectName() == QLatin1String("grid")) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findGrid(child)) return found;
    }
    return nullptr;
}

void scrollGrid(benchmark::State& state, bool signedIn) {
    static World world;
    MainThreadStallProbe::Report worst;
    int peakThreads = 0;
    int baselineThreads = 0;
    for (auto _ : state) {
        try {
            ZorvaneSharePreviewImages::shared().clearPreviewCaches();
        } catch (const std::exception&) {
        }
        IOSShareViewModel model(world.share.services);
        if (signedIn) {
            world.share.vault.save(world.server.sessionCookie(world.server.signIn("acct-1")));
            model.restoreSavedSession();
            while (!model.isConnected() || model.isBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        baselineThreads = threadCount();

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(gridQml, QUrl(QStringLiteral("qrc:/KestruneBench/Grid.qml")));
        std::unique_ptr<QObject> root(component.createWithInitialProperties(
            {{"viewModel", QVariant::fromValue(&model)}, {"items", world.maps}}));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        QQuickItem* grid = nullptr;
        while (!(grid = findGrid(window->contentItem()))) QCoreApplication::processEvents();

        const double end = double(itemCount / columns) * cell - 600;
        QTimer scroller;
        scroller.setInterval(16);
        QObject::connect(&scroller, &QTimer::timeout, [&] {
            const double y = std::min(end, grid->property("contentY").toDouble() + 300);
            grid->setProperty("contentY", y);
            const int top = std::min(itemCount - 1, int(y / cell) * columns);
            ZorvaneThumbnailPrefetcher::shared().prefetch(world.items[top].id, world.items, 24, &model);
            peakThreads = std::max(peakThreads, threadCount());
        });
        scroller.start();
        MainThreadStallProbe probe;
        const auto report = probe.measureWhile([&] { return grid->property("contentY").toDouble() >= end; });
        scroller.stop();
        if (report.worstMs > worst.worstMs) worst = report;
        root.reset();
        // The views' jobs and the prefetch end before the model goes.
        ZorvaneThumbnailPrefetcher::shared().prefetch(world.items[0].id, {world.items[0]}, 1, nullptr);
        while (ZorvaneThumbnailPrefetcher::shared().isRunning() ||
               ZorvaneSharePreviewViewLoads::pool().pendingJobs() != 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    state.counters["stall_p50_ms"] = worst.p50Ms;
    state.counters["stall_p99_ms"] = worst.p99Ms;
    state.counters["stall_worst_ms"] = worst.worstMs;
    state.counters["threads_before"] = baselineThreads;
    state.counters["threads_peak"] = peakThreads;
    state.counters["thumbnails_in_memory"] = double(ZorvaneSharePreviewImages::shared().thumbnailCount());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ZorvaneSharePreviewViewLoads previewLoads;
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("scroll_10000_thumbnails", [](benchmark::State& s) { scrollGrid(s, true); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    // The same scroll signed out: the cells and their placeholders alone, for comparison.
    benchmark::RegisterBenchmark("scroll_10000_placeholders", [](benchmark::State& s) { scrollGrid(s, false); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
