// The real Photos page, a window's sharing model signed in to the in-process test server, flung
// from the newest item to the oldest while its thumbnails load, 8 columns in an 800 × 600 window
// at the pace of the bare grid of share_preview_grid, which runs first in the same process:
// - fling_page_1000 / fling_page_10000: main-thread gaps p50, p99 and worst (goals: p99 ≤ 16 ms,
//   worst ≤ 50 ms), the main thread's CPU time over the fling, the peak of the process's threads
//   (goal: the same within 2 for both lists), the peak of the decoded thumbnails' bytes (goal:
//   within the thumbnail budget);
// - the page's gaps over the bare grid's (goal ≤ 1.25), printed at the end with the page's main-thread
//   CPU time over the bare grid's, which a loaded machine moves far less than the gaps;
// - first_screen_from_disk: the first screen's thumbnails in the disk cache and none in memory,
//   the frames from the page applying its items to the first frame in which every visible cell
//   shows its picture (goal ≤ 2), and the milliseconds. Run it with OpenGL on a virtual X server
//   through tests/support/ui/run-qt-program.sh --xvfb; without it, offscreen.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "photos/ui/IOSImmersiveIdlePresenter.hpp"
#include "photos/ui/IOSPhotosRootModel.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "restoration/ui/IOSSceneRestorationModel.hpp"
#include "share-model/ui/IOSShareViewModel.hpp"
#include "support/BareThumbnailGrid.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "support/ShareModelBenchServices.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using kestrune::bench::BareThumbnailGrid;
using kestrune::bench::MainThreadStallProbe;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int columns = BareThumbnailGrid::columns;
const std::string largeAccount = "acct-10000";
const std::string smallAccount = "acct-1000";

// A thumbnail as a server sends one: 400 × 300, decoded whole (about 470 KB), so that a fling
// through 10,000 of them meets the byte budget before the count budget.
std::shared_ptr<const std::string> jpeg(QColor color) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return std::make_shared<const std::string>(bytes.toStdString());
}

// Two accounts, one with 10,000 photos and one with 1,000, each photo with a thumbnail; the
// pictures repeat, their items do not.
struct World {
    World() {
        std::vector<std::shared_ptr<const std::string>> pictures;
        for (int i = 0; i < 64; ++i) pictures.push_back(jpeg(QColor::fromHsv((i * 47) % 360, 200, 220)));
        const auto addLibrary = [&](const std::string& account, const std::string& prefix, int count) {
            server.addAccount(account, account);
            libraries.addSpace(account, "s-" + account, "Photos", "owner");
            for (int i = 0; i < count; ++i) {
                const std::string id = prefix + std::to_string(i);
                libraries.library(account).addItem("s-" + account, {{"id", id},
                                                                    {"kind", "file"},
                                                                    {"name", id + ".jpg"},
                                                                    {"mime", "image/jpeg"},
                                                                    {"media_type", "still"},
                                                                    {"size", 1000 + i},
                                                                    {"preview_revision", 1},
                                                                    {"capture_time", 1'600'000'000 + i}});
                previews.setPreview(id, pictures[std::size_t(i) % pictures.size()],
                                    pictures[std::size_t(i) % pictures.size()]);
            }
        };
        addLibrary(largeAccount, "p", 10000);
        addLibrary(smallAccount, "q", 1000);
    }

    RedirectedRoots roots;
    ZorvaneTestServer server;
    ZorvaneAccountLibraries libraries{server};
    ZorvanePreviewRoutes previews{server};
    bench::ShareModelBenchServices share{server, roots.root() / "defaults.json"};
};

World& world() {
    static World shared;
    return shared;
}

// Runs the event loop until `done` holds; false after `seconds`.
bool waitUntil(const std::function<bool()>& done, int seconds = 120) {
    QDeadlineTimer deadline(std::chrono::seconds{seconds});
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

const QByteArray pageQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property IOSPhotosRootModel page
    width: 800
    height: 600
    visible: true
    IOSPhotosRootView {
        anchors.fill: parent
        viewModel: window.page
    }
}
)";

QQuickItem* findNamed(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findNamed(child, name)) return found;
    }
    return nullptr;
}

// One window's Photos page for an account, composed as the window composes it: the sharing model
// signed in, a restoration of its own (8 columns, nothing else kept), the viewer that opens
// nothing, and the page's model on the event loop's delayed steps.
class PhotosPage {
public:
    PhotosPage(World& world, const std::string& account)
        : model_(world.share.services),
          restoration_(world.roots.root() / ("restoration-" + std::to_string(++pages_))),
          defaults_(world.roots.root() / "page-defaults.json") {
        world.share.vault.save(world.server.sessionCookie(world.server.signIn(account)));
        model_.restoreSavedSession();
        waitUntil([&] { return model_.isConnected() && !model_.isBusy(); });
        restoration_.restoration().bind("bench");
        restoration_.restoration().activate(account);
        restoration_.restoration().update(account, [](IOSSceneSnapshot& snapshot) { snapshot.photoColumns = columns; });
        page_ = std::make_unique<IOSPhotosRootModel>(model_, restoration_, presenter_, defaults_);
        engine_.addImportPath(QStringLiteral("qrc:/"));
    }
    ~PhotosPage() {
        window_.reset();
        bench::waitForPreviewWorkToEnd();
    }

    IOSPhotosRootModel& page() { return *page_; }
    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(window_.get()); }
    QQuickItem* grid() const { return window() ? findNamed(window()->contentItem(), "photos.grid") : nullptr; }

    // The first load, to its end; false when it failed.
    bool load() {
        page_->appear();
        return waitUntil([&] { return !page_->loading() && !model_.hasRunningWork(); }) && !page_->hasError();
    }
    // The page in its window; the error text when it cannot be made.
    std::string show() {
        QQmlComponent component(&engine_);
        component.setData(pageQml, QUrl(QStringLiteral("qrc:/KestruneBench/PhotosPage.qml")));
        window_.reset(component.createWithInitialProperties({{"page", QVariant::fromValue(page_.get())}}));
        return window() ? std::string() : component.errorString().toStdString();
    }
    bool waitForFirstFrame() {
        bool drawn = false;
        QMetaObject::Connection connection =
            QObject::connect(window(), &QQuickWindow::frameSwapped, window(), [&] { drawn = true; });
        const bool done = waitUntil([&] { return drawn; });
        QObject::disconnect(connection);
        return done;
    }
    // The cells the window shows, each with whether its picture is drawn.
    std::vector<bool> visibleCellsShowingPictures() const {
        std::vector<bool> cells;
        QQuickItem* view = grid();
        if (!view) return cells;
        auto* content = view->property("contentItem").value<QQuickItem*>();
        const QRectF shown(0, 0, window()->width(), window()->height());
        for (QQuickItem* cell : content->childItems()) {
            if (!cell->isVisible() || !cell->objectName().startsWith(QLatin1String("photos.cell."))) continue;
            if (!cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())).intersects(shown)) continue;
            QQuickItem* image = findNamed(cell, QStringLiteral("mediaThumbnail.image"));
            cells.push_back(image && image->isVisible());
        }
        return cells;
    }

private:
    static inline int pages_ = 0;
    IOSShareViewModel model_;
    IOSSceneRestorationModel restoration_;
    IOSImmersiveIdlePresenter presenter_;
    UserDefaults defaults_;
    std::unique_ptr<IOSPhotosRootModel> page_;
    QQmlEngine engine_;
    std::unique_ptr<QObject> window_;
};

struct FlingFigures {
    MainThreadStallProbe::Report stalls;
    int threadsBefore = 0;
    int peakThreads = 0;
    std::int64_t peakThumbnailBytes = 0;
};
std::map<std::string, FlingFigures> figures;

void report(benchmark::State& state, const std::string& name, const FlingFigures& run) {
    state.counters["stall_p50_ms"] = run.stalls.p50Ms;
    state.counters["stall_p99_ms"] = run.stalls.p99Ms;
    state.counters["stall_worst_ms"] = run.stalls.worstMs;
    state.counters["main_cpu_ms"] = run.stalls.cpuMs;
    state.counters["threads_before"] = run.threadsBefore;
    state.counters["threads_peak"] = run.peakThreads;
    state.counters["thumbnail_bytes_peak"] = double(run.peakThumbnailBytes);
    figures[name] = run;
}

void clearPreviewCaches() {
    try {
        ZorvaneSharePreviewImages::shared().clearPreviewCaches();
    } catch (const std::exception&) {
    }
}

// share_preview_grid's scroll of 10,000 thumbnails, signed in to the large library.
void flingBareGrid(benchmark::State& state) {
    World& w = world();
    FlingFigures worst;
    for (auto _ : state) {
        clearPreviewCaches();
        IOSShareViewModel model(w.share.services);
        w.share.vault.save(w.server.sessionCookie(w.server.signIn(largeAccount)));
        model.restoreSavedSession();
        waitUntil([&] { return model.isConnected() && !model.isBusy(); });
        const std::vector<ZorvaneShareItem> items = [&] {
            IOSSceneRestorationModel restoration(w.roots.root() / "restoration-bare");
            restoration.restoration().bind("bench");
            restoration.restoration().activate(largeAccount);
            IOSImmersiveIdlePresenter presenter;
            UserDefaults defaults(w.roots.root() / "page-defaults.json");
            IOSPhotosRootModel page(model, restoration, presenter, defaults);
            page.appear();
            waitUntil([&] { return !page.loading() && !model.hasRunningWork(); });
            return page.items();
        }();
        try {
            const auto run = BareThumbnailGrid::scroll(model, items);
            if (run.stalls.worstMs >= worst.stalls.worstMs) {
                worst = {run.stalls, run.threadsBefore, run.peakThreads, run.peakThumbnailBytes};
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    report(state, "bare", worst);
}

void flingPage(benchmark::State& state, const std::string& account, std::size_t count, const std::string& name) {
    World& w = world();
    FlingFigures worst;
    for (auto _ : state) {
        clearPreviewCaches();
        PhotosPage page(w, account);
        // As a window builds it: the page in its sized window first, then its items.
        if (const std::string error = page.show(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (!page.waitForFirstFrame() || !page.load() || page.page().items().size() != count) {
            state.SkipWithError("the library did not load");
            return;
        }
        FlingFigures run;
        run.threadsBefore = bench::processThreadCount();
        QQuickItem* grid = nullptr;
        // The page opens at the newest item, the last.
        const QString newest = QStringLiteral("photos.cell.") + QString::fromStdString(page.page().items().back().id);
        const bool opened = waitUntil([&] {
            grid = page.grid();
            QQuickItem* cell = grid ? findNamed(grid, newest) : nullptr;
            return cell && cell->isVisible() &&
                   cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())).bottom() <= grid->height() + 0.5;
        }, 30);
        if (!opened) {
            state.SkipWithError("the page did not open at the newest item");
            return;
        }
        const auto top = [&] { return grid->property("originY").toDouble() - grid->property("topMargin").toDouble(); };
        QTimer flinger;
        flinger.setInterval(BareThumbnailGrid::tickMilliseconds);
        QObject::connect(&flinger, &QTimer::timeout, [&] {
            const double y = std::max(top(), grid->property("contentY").toDouble() - BareThumbnailGrid::stepPerTick);
            grid->setProperty("contentY", y);
            run.peakThreads = std::max(run.peakThreads, bench::processThreadCount());
            run.peakThumbnailBytes =
                std::max(run.peakThumbnailBytes, ZorvaneSharePreviewImages::shared().thumbnailBytes());
        });
        flinger.start();
        MainThreadStallProbe probe;
        run.stalls = probe.measureWhile([&] { return grid->property("contentY").toDouble() <= top() + 0.5; });
        flinger.stop();
        if (run.stalls.worstMs >= worst.stalls.worstMs) worst = run;
    }
    report(state, name, worst);
}

struct FirstScreen {
    int frames = 0;
    double milliseconds = 0;
    std::size_t cells = 0;
};
FirstScreen firstScreenWorst;
std::vector<int> firstScreenFrames;

void firstScreenFromDisk(benchmark::State& state) {
    World& w = world();
    clearPreviewCaches();
    {
        // A first visit puts the first screen's thumbnails (and the prefetcher's) in the disk cache.
        PhotosPage page(w, largeAccount);
        if (!page.show().empty() || !page.load() ||
            !waitUntil([&] {
                const auto cells = page.visibleCellsShowingPictures();
                return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](bool shown) { return shown; });
            })) {
            state.SkipWithError("the first visit did not show its thumbnails");
            return;
        }
    }
    for (auto _ : state) {
        ZorvaneSharePreviewImages::shared().handleMemoryWarning();
        PhotosPage page(w, largeAccount);
        if (const std::string error = page.show(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        QQuickWindow* window = page.window();
        if (!page.waitForFirstFrame()) {
            state.SkipWithError("the window drew no frame");
            return;
        }

        // Each frame's state is settled once it has animated; the complete one counts when swapped.
        bool applied = false;
        bool complete = false;
        bool completeDrawn = false;
        FirstScreen run;
        Clock::time_point appliedAt;
        QObject::connect(&page.page(), &IOSPhotosRootModel::itemsChanged, window, [&] {
            if (applied || page.page().items().empty()) return;
            applied = true;
            appliedAt = Clock::now();
        });
        QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] {
            if (!applied || complete) return;
            ++run.frames;
            const auto cells = page.visibleCellsShowingPictures();
            complete = !cells.empty() && std::all_of(cells.begin(), cells.end(), [](bool shown) { return shown; });
            run.cells = cells.size();
        });
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (!complete || completeDrawn) return;
            completeDrawn = true;
            run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - appliedAt).count();
        });
        page.page().appear();
        if (!waitUntil([&] { return completeDrawn; })) {
            state.SkipWithError("the first screen never showed every picture");
            return;
        }
        firstScreenFrames.push_back(run.frames);
        if (run.frames >= firstScreenWorst.frames) firstScreenWorst = run;
    }
    state.counters["frames"] = firstScreenWorst.frames;
    state.counters["first_screen_ms"] = firstScreenWorst.milliseconds;
    state.counters["visible_cells"] = double(firstScreenWorst.cells);
}

void printSummary() {
    const auto bare = figures.find("bare");
    const auto large = figures.find("10000");
    const auto small = figures.find("1000");
    std::printf("\nplatform: %s\n", qPrintable(QGuiApplication::platformName()));
    if (large != figures.end()) {
        const auto& page = large->second;
        std::printf("page fling, 10,000 items: gaps p50 %.2f ms, p99 %.2f ms (goal <= 16), worst %.2f ms (goal <= 50)\n",
                    page.stalls.p50Ms, page.stalls.p99Ms, page.stalls.worstMs);
        std::printf("thumbnail bytes at most %.1f MiB of the %.1f MiB budget\n",
                    double(page.peakThumbnailBytes) / 1048576.0,
                    double(ZorvaneSharePreviewImages::thumbnailBudget.bytes) / 1048576.0);
        if (bare != figures.end() && bare->second.stalls.p99Ms > 0) {
            const auto& grid = bare->second;
            std::printf("page / bare grid: p99 %.2f / %.2f ms = %.2f (goal <= 1.25); worst %.2f / %.2f ms = %.2f\n",
                        page.stalls.p99Ms, grid.stalls.p99Ms, page.stalls.p99Ms / grid.stalls.p99Ms,
                        page.stalls.worstMs, grid.stalls.worstMs, page.stalls.worstMs / grid.stalls.worstMs);
            if (grid.stalls.cpuMs > 0) {
                std::printf("page / bare grid: main-thread CPU over the fling %.0f / %.0f ms = %.2f\n",
                            page.stalls.cpuMs, grid.stalls.cpuMs, page.stalls.cpuMs / grid.stalls.cpuMs);
            }
        }
        if (small != figures.end()) {
            std::printf("peak threads: 1,000 items %d, 10,000 items %d (goal: within 2)\n", small->second.peakThreads,
                        page.peakThreads);
        }
    }
    if (firstScreenWorst.frames > 0) {
        std::printf("first screen from the disk cache, slowest run: %d frames (goal <= 2), %.1f ms, %zu cells; "
                    "frames of each run:",
                    firstScreenWorst.frames, firstScreenWorst.milliseconds, firstScreenWorst.cells);
        for (const int frames : firstScreenFrames) std::printf(" %d", frames);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ZorvaneSharePreviewViewLoads previewLoads;
    benchmark::Initialize(&argc, argv);
    // The bare grid first: the page's gaps are read against it.
    benchmark::RegisterBenchmark("fling_bare_grid_10000", flingBareGrid)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("fling_page_1000",
                                 [](benchmark::State& s) { flingPage(s, smallAccount, 1000, "1000"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("fling_page_10000",
                                 [](benchmark::State& s) { flingPage(s, largeAccount, 10000, "10000"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("first_screen_from_disk", firstScreenFromDisk)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
