// The library map over 300, 3,000 and 30,000 clusters, all of them in an 800 × 600 view, beside
// the same map with no cluster as the reference of the same run. Each count runs in a process of
// its own, so that its resident set is its own: it shows the map over the in-process test server
// (each cluster's item with a 400 × 300 thumbnail, as the development server makes them), waits
// until every marker shows its picture, then drags the map for a second and zooms in and out once,
// each move left to rest. The clusters' answer goes through the server and the client twice
// before: its text and records cost the same with or without a window. Measured from the window's
// making on: the growth of the resident set, at its highest and at the end (goal: below 64 MiB),
// of it the decoded thumbnails in the picture cache (under that cache's own budget), the
// main-thread gaps once the window is made (goal: worst <= 50 ms) and the marker views.
// Run under xvfb-run to draw through a real window system; offscreen otherwise.
#include "collections/IOSLibraryMapRegion.hpp"
#include "collections/WorldOutlineStore.hpp"
#include "collections/ui/IOSCollectionsRootModel.hpp"
#include "collections/ui/IOSLibraryMapCanvas.hpp"
#include "collections/ui/IOSLibraryMapModel.hpp"
#include "photos/ui/IOSImmersiveIdlePresenter.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "support/BestOfRuns.hpp"
#include "support/CollectionsBenchWorld.hpp"
#include "support/WindowPointer.hpp"

#include <QProcess>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

const std::string account = "acct-markers";
const char* const childFlag = "--clusters=";

// `count` clusters on a grid inside the stored region (43°–51° N, 2°–18° E), each with an item
// of its own; counts from 1 to 500 in a scattered order.
struct MarkersWorld : CollectionsBenchWorld {
    explicit MarkersWorld(int count) {
        server.addAccount(account, account);
        libraries.addSpace(account, "vault", "Vault", "owner");
        ZorvaneLibraryServerState& library = libraries.library(account);
        std::vector<std::shared_ptr<const std::string>> pictures;
        for (int i = 0; i < 16; ++i) pictures.push_back(jpeg(QColor::fromHsv((i * 47) % 360, 200, 220)));
        const int columns = std::max(1, int(std::ceil(std::sqrt(count * 2.0))));
        const int rows = std::max(1, (count + columns - 1) / columns);
        for (int number = 0; number < count; ++number) {
            const std::string id = std::to_string(number);
            library.addItem("vault", {{"id", "i" + id}, {"kind", "file"}, {"name", "i" + id + ".jpg"},
                                      {"mime", "image/jpeg"}, {"size", 1000}, {"preview_revision", 1}});
            const auto& picture = pictures[std::size_t(number) % pictures.size()];
            previews.setPreview("i" + id, picture, picture);
            const int row = number / columns;
            const int column = number % columns;
            library.addCluster("c-" + id, 43.5 + row * (7.0 / rows), 2.5 + column * (15.0 / columns),
                               1 + (number * 37) % 500, "i" + id);
        }
    }
};

struct Figures {
    double peakGrowthMiB = 0;
    double endGrowthMiB = 0;
    double worstGapMs = 0;
    double p99GapMs = 0;
    int views = 0;
    int shown = 0;
    // The decoded thumbnails held in the picture cache at the end, under its own budget.
    double pictureMiB = 0;
};

// The marker views below the canvas, and whether each shown one shows its picture.
struct MarkerViews {
    int views = 0;
    int shown = 0;
    bool allPictures = true;
};
MarkerViews markerViews(QQuickItem* canvas) {
    MarkerViews found;
    for (QQuickItem* child : canvas->childItems()) {
        if (!child->objectName().startsWith(QStringLiteral("map.marker."))) continue;
        ++found.views;
        if (!child->isVisible()) continue;
        ++found.shown;
        QQuickItem* image = findNamed(child, QStringLiteral("mediaThumbnail.image"));
        found.allPictures = found.allPictures && image && image->isVisible();
    }
    return found;
}

// One count in this process; prints its figures on one line for the parent.
int runChild(int argc, char** argv, int count) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    ZorvaneSharePreviewViewLoads previewLoads;
    const auto outline = std::filesystem::path(KESTRUNE_EXECUTABLE).parent_path() / "world-outline.bin";
    if (std::filesystem::exists(outline)) WorldOutlineStore::setShared(std::make_shared<WorldOutlineStore>(outline));

    MarkersWorld world(count);
    MapBenchPage page(world, account, {47, 10, 8, 16});
    IOSShareViewModel& model = page.model;
    IOSLibraryMapModel* map = page.map;

    // The answer's way through the server and the client, twice: what its text and records take
    // is the same with or without a window, and the allocator keeps it for the window's loads.
    for (int warm = 0; warm < 2; ++warm) {
        const auto request = IOSLibraryMapRegion::request(MapRegion{47, 10, 8, 16});
        bool answered = false;
        model.loadLibraryMap(request.north, request.south, request.east, request.west, request.zoom,
                             [&](ShareResult<std::vector<ZorvaneLibraryMapCluster>> result) {
                                 answered = result.value && int(result.value->size()) == count;
                             });
        if (!waitUntil([&] { return answered; })) {
            std::fprintf(stderr, "the clusters were not answered\n");
            return 1;
        }
    }

    const double before = residentMiB();
    double peak = before;
    Figures figures;
    auto shown = std::make_unique<CollectionsBenchWindow>(mapWindowQml, QStringLiteral("MapMarkers"), map);
    // Once the window is made: making its views is the same for every count.
    MainThreadStallProbe probe;
    probe.start();
    QQuickWindow* window = shown->window();
    auto* canvas = window ? qobject_cast<IOSLibraryMapCanvas*>(shown->find(QStringLiteral("map.canvas"))) : nullptr;
    if (!canvas) {
        std::fprintf(stderr, "the map did not show: %s\n", shown->error().c_str());
        return 1;
    }
    const auto sample = [&] {
        peak = std::max(peak, residentMiB());
        const MarkerViews views = markerViews(canvas);
        figures.views = std::max(figures.views, views.views);
        figures.shown = std::max(figures.shown, views.shown);
    };
    const auto rested = [&] {
        sample();
        return map->didFitInitial() && !map->settling() && !model.hasRunningWork() && !map->markers()->making() &&
               canvas->ready() && canvas->rastersInFlight() == 0 && markerViews(canvas).allPictures;
    };
    bool ok = waitUntil(rested);

    WindowPointer pointer(*window);
    const auto pause = [&](int milliseconds) {
        const QDeadlineTimer until(milliseconds);
        waitUntil([&] {
            sample();
            return until.hasExpired();
        });
    };
    const QPointF centre(400, 300);
    pointer.mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton);
    for (int step = 1; step <= 60; ++step) {
        pointer.mouse(QEvent::MouseMove, centre + QPointF(-2.0 * step, 1.0 * step), Qt::LeftButton);
        pause(16);
    }
    pointer.mouse(QEvent::MouseButtonRelease, centre + QPointF(-120, 60), Qt::NoButton);
    ok = ok && waitUntil(rested);
    for (const int notches : {1, -1}) {
        pointer.wheel(centre, notches);
        ok = ok && waitUntil(rested);
    }
    const auto stalls = probe.stop();
    figures.worstGapMs = stalls.worstMs;
    figures.p99GapMs = stalls.p99Ms;
    figures.peakGrowthMiB = peak - before;
    figures.endGrowthMiB = residentMiB() - before;
    figures.pictureMiB = double(ZorvaneSharePreviewImages::shared().thumbnailBytes()) / (1024.0 * 1024.0);
    shown.reset();
    WorldOutlineStore::setShared(nullptr);
    if (!ok) {
        std::fprintf(stderr, "the map did not come to rest\n");
        return 1;
    }
    std::printf("figures %.1f %.1f %.2f %.2f %d %d %.1f\n", figures.peakGrowthMiB, figures.endGrowthMiB,
                figures.worstGapMs, figures.p99GapMs, figures.views, figures.shown, figures.pictureMiB);
    return 0;
}

std::map<int, Figures> results;
std::string program;

void showClusters(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromStdString(program), {QString::fromStdString(childFlag + std::to_string(count))});
        if (!child.waitForFinished(600'000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        std::istringstream line(child.readAllStandardOutput().toStdString());
        std::string word;
        Figures figures;
        line >> word >> figures.peakGrowthMiB >> figures.endGrowthMiB >> figures.worstGapMs >> figures.p99GapMs >>
            figures.views >> figures.shown >> figures.pictureMiB;
        if (word != "figures") {
            state.SkipWithError("the measuring process printed no figures");
            return;
        }
        results[count] = figures;
        state.counters["rss_growth_peak_MiB"] = figures.peakGrowthMiB;
        state.counters["stall_worst_ms"] = figures.worstGapMs;
        state.counters["marker_views"] = figures.views;
    }
}

void printSummary() {
    if (!results.count(0)) return;
    const Figures& reference = results.at(0);
    std::printf("\nThe map shown, dragged for a second and zoomed in and out, each count in a process of its own:\n");
    std::printf("%8s %22s %14s %18s %13s %14s\n", "clusters", "RSS growth peak/end", "of it pictures",
                "worst gap (p99)", "marker views", "markers shown");
    for (const auto& [count, figures] : results) {
        std::printf("%8d %13.1f / %5.1f MiB %10.1f MiB %10.1f (%4.1f) ms %13d %14d%s\n", count,
                    figures.peakGrowthMiB, figures.endGrowthMiB, figures.pictureMiB, figures.worstGapMs,
                    figures.p99GapMs, figures.views, figures.shown, count == 0 ? "  (reference: no cluster)" : "");
    }
    std::printf("goals: RSS growth below 64 MiB, worst gap <= 50 ms at every count; the reference grew %.1f MiB "
                "with a worst gap of %.1f ms\n",
                reference.peakGrowthMiB, reference.worstGapMs);
    std::printf("%s\n", loadAverageText().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], childFlag, std::strlen(childFlag)) == 0) {
            return runChild(argc, argv, std::atoi(argv[index] + std::strlen(childFlag)));
        }
    }
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    program = QCoreApplication::applicationFilePath().toStdString();
    for (const int count : {0, 300, 3000, 30000}) {
        benchmark::RegisterBenchmark("show_clusters", showClusters)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
