// A grid of 10,000 media thumbnails scrolled from top to bottom offscreen, a window's sharing model
// signed in to the in-process test server, with the thumbnail prefetcher called around the top
// visible cell as a grid does. Prints the main-thread stall probe's p50, p99 and worst gap (goals:
// p99 ≤ 16 ms, worst ≤ 50 ms), the peak number of the process's threads (bounded by the pools,
// not by the cells) and the thumbnails in memory afterwards; the same scroll signed out gives the
// cells' own cost for comparison.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "share-model/ui/ShareViewModel.hpp"
#include "support/BareThumbnailGrid.hpp"
#include "support/ShareModelBenchServices.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <string>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using kestrune::bench::BareThumbnailGrid;

namespace {

constexpr int itemCount = 10000;

std::string jpeg(QColor color) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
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
        }
    }

    RedirectedRoots roots;
    ZorvaneTestServer server;
    ZorvaneAccountLibraries libraries{server};
    ZorvanePreviewRoutes previews{server};
    std::vector<ZorvaneShareItem> items;
    bench::ShareModelBenchServices share{server, roots.root() / "defaults.json"};
};

void scrollGrid(benchmark::State& state, bool signedIn) {
    static World world;
    BareThumbnailGrid::Run worst;
    for (auto _ : state) {
        try {
            ZorvaneSharePreviewImages::shared().clearPreviewCaches();
        } catch (const std::exception&) {
        }
        ShareViewModel model(world.share.services);
        if (signedIn) {
            world.share.vault.save(world.server.sessionCookie(world.server.signIn("acct-1")));
            model.restoreSavedSession();
            while (!model.isConnected() || model.isBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        try {
            const auto run = BareThumbnailGrid::scroll(model, world.items);
            if (run.stalls.worstMs >= worst.stalls.worstMs) worst = run;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    state.counters["stall_p50_ms"] = worst.stalls.p50Ms;
    state.counters["stall_p99_ms"] = worst.stalls.p99Ms;
    state.counters["stall_worst_ms"] = worst.stalls.worstMs;
    state.counters["threads_before"] = worst.threadsBefore;
    state.counters["threads_peak"] = worst.peakThreads;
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
