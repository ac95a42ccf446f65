// The Collections page, its real view built afresh for each run in one 800 × 600 window that
// lives through the whole program (so the window's shaders are made once, in an untimed first run,
// and no timed run waits for the GL driver), loading a large library from the in-process test server,
// signed in as a window is: 200 personal albums with items, 100 spaces, 120 recent items, 500
// people, 50 links and 1,000 map clusters; the albums' items have thumbnails, so the tiles draw
// their covers. One sharing model per benchmark, signed in once and warmed by an untimed run: its
// client is warm, as a window's is when the page is opened again.
// - load_page_200 / load_page_20: from the page coming on screen (its first load starts) to the
//   four fields stored and to the first frame drawn after, and on through the covers and the map,
//   then the album strip scrolled from its first tile to its last in about five seconds; the
//   main-thread gaps through the load and the covers, and through the scroll (goals for each:
//   p99 <= 16 ms, worst <= 50 ms), and the peak of the process's threads (goal: 20 and 200
//   albums within 2 of each other).
// - In each run, on the same client, as references: the page's five calls made bare at once on
//   workers, just before the page (goal: fields stored <= 1.1 × these, fastest runs of each, and
//   the first frame after within one frame); and after the page its cover requests made bare,
//   as many at once as the page asks for (goal: the page's covers <= 2 × these), and one at a time.
// Run under xvfb-run to draw through a real window system; offscreen otherwise.
#include "collections/PersonalAlbumCoverLoad.hpp"
#include "collections/ui/CollectionsRootModel.hpp"
#include "photos/ui/ImmersiveIdlePresenter.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "support/BareThumbnailGrid.hpp"
#include "support/BestOfRuns.hpp"
#include "support/CollectionsBenchWorld.hpp"
#include "support/MainThreadStallProbe.hpp"

#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

using Clock = std::chrono::steady_clock;

const std::string large = "acct-albums-200";
const std::string small = "acct-albums-20";
// How many cover requests the page has on their way at once, for the bare reference.
constexpr std::size_t coversAtOnce = PersonalAlbumCoverLoad::inFlightLimit;
// One frame at 60 Hz.
constexpr double frameMs = 1000.0 / 60.0;

struct LoadWorld : CollectionsBenchWorld {
    LoadWorld() {
        std::vector<std::shared_ptr<const std::string>> pictures;
        for (int i = 0; i < 16; ++i) pictures.push_back(jpeg(QColor::fromHsv((i * 47) % 360, 200, 220)));
        const auto addLibrary = [&](const std::string& account, int albums) {
            server.addAccount(account, account);
            ZorvaneLibraryServerState& library = libraries.library(account);
            libraries.addSpace(account, "vault", "Vault", "owner");
            library.setPersonalVault("vault", "album-0");
            for (int i = 0; i < 100; ++i) {
                libraries.addSpace(account, "space-" + std::to_string(i), "Space " + std::to_string(i),
                                   i % 3 ? "editor" : "owner", i % 4 ? "gallery" : "files");
            }
            for (int i = 0; i < 600; ++i) {
                const std::string id = "i" + std::to_string(i);
                library.addItem("vault", {{"id", id}, {"kind", "file"}, {"name", id + ".jpg"}, {"mime", "image/jpeg"},
                                          {"preview_revision", 1}, {"created_at", 1700000000 + i}});
                previews.setPreview(id, pictures[std::size_t(i) % pictures.size()],
                                    pictures[std::size_t(i) % pictures.size()]);
            }
            for (int a = 0; a < albums; ++a) {
                const std::string id = "album-" + std::to_string(a);
                library.addPersonalAlbum(id, "Album " + std::to_string(a));
                for (int k = 0; k < 3; ++k) library.addItemToPersonalAlbum(id, "i" + std::to_string((a * 3 + k) % 600));
            }
            for (int p = 0; p < 500; ++p) {
                library.addPerson({{"id", "person-" + std::to_string(p)}, {"pinned", p % 50 == 0 ? 1 : 0},
                                   {"face_count", 3}, {"name", "Person " + std::to_string(p)}});
            }
            for (int l = 0; l < 50; ++l) library.addDownloadLink("Link " + std::to_string(l), {"i" + std::to_string(l)});
            for (int c = 0; c < 1000; ++c) {
                library.addCluster("c-" + std::to_string(c), -60 + (c % 120), -170 + (c % 340), 1 + c % 9,
                                   "i" + std::to_string(c % 600));
            }
            library.setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", true},
                                    {"people_mode", "cloud"}});
        };
        addLibrary(large, 200);
        addLibrary(small, 20);
    }
};

LoadWorld& loadWorld() {
    static LoadWorld shared;
    return shared;
}

const QByteArray kWindow = R"(
import QtQuick

Window {
    width: 800
    height: 600
    visible: true
}
)";

// Hidden until the benchmark starts the clock: showing it starts the first load.
const QByteArray kPage = R"(
import QtQuick
import Kestrune.Ui

CollectionsRootView {
    objectName: "bench.page"
    visible: false
}
)";

// The one window, and the page view each run builds in it and drops again.
class PageWindow {
public:
    PageWindow() : pageComponent_(&engine_) {
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent window(&engine_);
        window.setData(kWindow, QUrl(QStringLiteral("qrc:/KestruneBench/CollectionsWindow.qml")));
        root_.reset(window.create());
        window_ = qobject_cast<QQuickWindow*>(root_.get());
        if (!window_) error_ = window.errorString().toStdString();
        pageComponent_.setData(kPage, QUrl(QStringLiteral("qrc:/KestruneBench/CollectionsPage.qml")));
    }
    ~PageWindow() { drop(); }

    const std::string& error() const { return error_; }
    QQuickWindow* window() const { return window_; }
    QQuickItem* find(const QString& objectName) const {
        return window_ ? findNamed(window_->contentItem(), objectName) : nullptr;
    }
    // The page's view for `page`, hidden, filling the window; null when it cannot be made (error()).
    QQuickItem* build(CollectionsRootModel& page) {
        drop();
        if (!window_) return nullptr;
        std::unique_ptr<QObject> made(
            pageComponent_.createWithInitialProperties({{"viewModel", QVariant::fromValue(&page)}}));
        view_ = qobject_cast<QQuickItem*>(made.get());
        if (!view_) {
            error_ = pageComponent_.errorString().toStdString();
            return nullptr;
        }
        made.release();
        view_->setParentItem(window_->contentItem());
        view_->setSize(window_->contentItem()->size());
        return view_;
    }
    // The view goes before its page model, and what it dropped with deleteLater with it.
    void drop() {
        delete std::exchange(view_, nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool waitForFrame() {
        if (!window_) return false;
        bool drawn = false;
        const QMetaObject::Connection connection =
            QObject::connect(window_, &QQuickWindow::frameSwapped, window_, [&] { drawn = true; });
        window_->update();
        const bool done = waitUntil([&] { return drawn; });
        QObject::disconnect(connection);
        return done;
    }

private:
    QQmlEngine engine_;
    QQmlComponent pageComponent_;
    std::unique_ptr<QObject> root_;
    QQuickWindow* window_ = nullptr;
    QQuickItem* view_ = nullptr;
    std::string error_;
};

// Made by the first run, which is not timed; gone before the application (printSummary).
std::unique_ptr<PageWindow> pageWindow;

struct RunFigures {
    double listMs = 0;
    double shownMs = 0;
    double coversMs = 0;
    double allMs = 0;
    double stripMs = 0;
    double stripWidth = 0;
    // The references on the same client in the same run.
    double bareFiveMs = 0;
    double bareCoversMs = 0;
    double bareCoversOneByOneMs = 0;
    // The main thread's gaps through the load and the covers, then through the strip's scroll.
    MainThreadStallProbe::Report loadStalls;
    MainThreadStallProbe::Report stripStalls;
    int peakThreads = 0;
};

struct LoadFigures {
    // The run that took longest to its covers and map, for the gaps and threads.
    RunFigures worst;
    // Each side's fastest run, for the ratios.
    double bestListMs = 0;
    double bestShownMs = 0;
    double bestCoversMs = 0;
    double bestBareFiveMs = 0;
    double bestBareCoversMs = 0;
    double bestBareCoversOneByOneMs = 0;
    // The slowest first frame after the fields were stored.
    double worstFrameAfterMs = 0;
    int runs = 0;

    void add(const RunFigures& run) {
        const auto best = [](double& kept, double value) { kept = kept == 0 ? value : std::min(kept, value); };
        best(bestListMs, run.listMs);
        best(bestShownMs, run.shownMs);
        best(bestCoversMs, run.coversMs);
        best(bestBareFiveMs, run.bareFiveMs);
        best(bestBareCoversMs, run.bareCoversMs);
        best(bestBareCoversOneByOneMs, run.bareCoversOneByOneMs);
        worstFrameAfterMs = std::max(worstFrameAfterMs, run.shownMs - run.listMs);
        if (runs++ == 0 || run.allMs >= worst.allMs) worst = run;
    }
};
std::map<std::string, LoadFigures> figures;

double since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The page's five calls, made bare at once on workers.
double bareFive(ZorvaneShareClient& client) {
    const Clock::time_point start = Clock::now();
    auto spaces = std::async(std::launch::async, [&] { return client.spaces().size(); });
    auto bootstrap = std::async(std::launch::async, [&] { return client.libraryBootstrap().personalAlbums.size(); });
    auto links = std::async(std::launch::async, [&] { return client.downloadLinks().size(); });
    auto recent = std::async(std::launch::async, [&] { return client.recentUploads(120).size(); });
    auto people = std::async(std::launch::async, [&] { return client.people().people.size(); });
    const std::size_t total = spaces.get() + bootstrap.get() + links.get() + recent.get() + people.get();
    benchmark::DoNotOptimize(total);
    return since(start, Clock::now());
}

// The covers' requests for `albums`, made bare, `atOnce` workers taking the next album in turn.
double bareCovers(ZorvaneShareClient& client, const std::vector<std::string>& albums, std::size_t atOnce) {
    std::atomic<std::size_t> next{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::future<std::size_t>> workers;
    for (std::size_t i = 0; i < atOnce; ++i) {
        workers.push_back(std::async(std::launch::async, [&] {
            std::size_t items = 0;
            for (std::size_t at = next++; at < albums.size(); at = next++) items += client.personalAlbumItems(albums[at]).size();
            return items;
        }));
    }
    std::size_t total = 0;
    for (auto& worker : workers) total += worker.get();
    benchmark::DoNotOptimize(total);
    return since(start, Clock::now());
}

// One page built in the window, loaded, its strip scrolled, dropped; the references beside it.
// False with `error` when the page could not be measured.
bool runPage(ShareViewModel& model, const std::string& account, std::size_t albums, const std::string& name,
             RunFigures& run, std::string& error) {
    LoadWorld& w = loadWorld();
    if (!pageWindow) pageWindow = std::make_unique<PageWindow>();
    PageWindow& shown = *pageWindow;
    if (!shown.window()) {
        error = shown.error();
        return false;
    }
    clearPreviewCaches();
    waitUntil([&] { return !model.hasRunningWork() && !model.isBusy(); });
    run.bareFiveMs = bareFive(model.client());

    const auto restoration = w.restoration("restoration-" + name, account);
    ImmersiveIdlePresenter presenter;
    CollectionsRootModel page(model, *restoration, presenter);
    // However the run ends, the view goes before the page it shows.
    struct Dropping {
        PageWindow& window;
        ~Dropping() { window.drop(); }
    } dropping{shown};
    QQuickItem* view = shown.build(page);
    if (!view) {
        error = "the page has no view: " + shown.error();
        return false;
    }
    shown.waitForFrame();

    Clock::time_point stored;
    Clock::time_point listShown;
    Clock::time_point coversStored;
    // The fields are stored in one step: the first change is the list's.
    QObject::connect(&page, &CollectionsRootModel::libraryChanged, &page, [&] {
        if (stored == Clock::time_point()) stored = Clock::now();
    });
    QObject::connect(&page, &CollectionsRootModel::coversChanged, &page, [&] {
        if (stored != Clock::time_point() && coversStored == Clock::time_point()) coversStored = Clock::now();
    });
    QObject::connect(shown.window(), &QQuickWindow::frameSwapped, &page, [&] {
        if (stored != Clock::time_point() && listShown == Clock::time_point()) listShown = Clock::now();
    });
    const auto sample = [&] { run.peakThreads = std::max(run.peakThreads, bench::processThreadCount()); };
    MainThreadStallProbe loadProbe;
    loadProbe.start();
    const Clock::time_point start = Clock::now();
    view->setVisible(true);
    waitUntil([&] {
        sample();
        return page.state().bootstrap && !page.loading() && page.state().personalAlbumCovers.size() == albums &&
               listShown != Clock::time_point() && !model.hasRunningWork() && !model.isBusy();
    });
    const Clock::time_point loaded = Clock::now();
    run.loadStalls = loadProbe.stop();
    if (!page.state().bootstrap || page.state().people.people.size() != 500 ||
        page.state().personalAlbumCovers.size() != albums) {
        error = "the library did not load";
        return false;
    }
    QQuickItem* strip = shown.find(QStringLiteral("collections.albums"));
    if (!strip || !strip->isVisible()) {
        error = "the album strip is not shown";
        return false;
    }
    // The album strip end to end, its covers loading as they come into view.
    run.stripWidth = strip->property("contentWidth").toDouble();
    MainThreadStallProbe stripProbe;
    stripProbe.start();
    scrollToEnd(strip, Qt::Horizontal, sample);
    run.stripMs = since(loaded, Clock::now());
    run.stripStalls = stripProbe.stop();

    std::vector<std::string> coverAlbums;
    for (const auto& album : page.state().bootstrap->personalAlbums) {
        if (album.itemCount > 0) coverAlbums.push_back(album.id);
    }
    shown.drop();
    waitForPreviewWorkToEnd();
    shown.waitForFrame();

    run.listMs = since(start, stored);
    run.shownMs = since(start, listShown);
    run.coversMs = since(stored, coversStored);
    run.allMs = since(start, loaded);
    waitUntil([&] { return !model.hasRunningWork() && !model.isBusy(); });
    run.bareCoversMs = bareCovers(model.client(), coverAlbums, coversAtOnce);
    run.bareCoversOneByOneMs = bareCovers(model.client(), coverAlbums, 1);
    return true;
}

void loadPage(benchmark::State& state, const std::string& account, std::size_t albums, const std::string& name) {
    LoadWorld& w = loadWorld();
    ShareViewModel model(w.share.services);
    w.signIn(model, account);
    std::string error;
    // A first run warms the client, and in the program's first benchmark makes the window's
    // shaders: not timed.
    RunFigures warming;
    if (!runPage(model, account, albums, name, warming, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    LoadFigures load;
    for (auto _ : state) {
        RunFigures run;
        if (!runPage(model, account, albums, name, run, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        load.add(run);
    }
    const RunFigures& worst = load.worst;
    state.counters["list_best_ms"] = load.bestListMs;
    state.counters["shown_best_ms"] = load.bestShownMs;
    state.counters["bare_five_best_ms"] = load.bestBareFiveMs;
    state.counters["frame_after_worst_ms"] = load.worstFrameAfterMs;
    state.counters["covers_best_ms"] = load.bestCoversMs;
    state.counters["bare_covers_best_ms"] = load.bestBareCoversMs;
    state.counters["with_covers_ms"] = worst.allMs;
    state.counters["strip_ms"] = worst.stripMs;
    state.counters["load_stall_p99_ms"] = worst.loadStalls.p99Ms;
    state.counters["load_stall_worst_ms"] = worst.loadStalls.worstMs;
    state.counters["strip_stall_p99_ms"] = worst.stripStalls.p99Ms;
    state.counters["strip_stall_worst_ms"] = worst.stripStalls.worstMs;
    state.counters["threads_peak"] = worst.peakThreads;
    figures[name] = load;
}

void printSummary() {
    pageWindow.reset();
    std::printf("\nplatform: %s; %s\n", qPrintable(QGuiApplication::platformName()), loadAverageText().c_str());
    for (const auto& [name, load] : figures) {
        const RunFigures& worst = load.worst;
        std::printf("Collections load, %s albums, %d runs:\n", name.c_str(), load.runs);
        std::printf("  fields stored after %.1f ms against the bare client's five calls' %.1f ms (fastest runs): "
                    "%.2f (goal <= 1.1); the first frame after them, slowest run: %.1f ms (goal <= one frame, "
                    "%.1f ms)\n",
                    load.bestListMs, load.bestBareFiveMs, load.bestListMs / load.bestBareFiveMs,
                    load.worstFrameAfterMs, frameMs);
        std::printf("  covers stored %.1f ms after the fields against the same requests made bare, %zu at once, "
                    "%.1f ms (fastest runs): %.2f (goal <= 2); bare one at a time: %.1f ms\n",
                    load.bestCoversMs, coversAtOnce, load.bestBareCoversMs, load.bestCoversMs / load.bestBareCoversMs,
                    load.bestBareCoversOneByOneMs);
        std::printf("  slowest run: covers and map done after %.1f ms; the strip (%.0f wide) scrolled end to end in "
                    "%.0f ms\n",
                    worst.allMs, worst.stripWidth, worst.stripMs);
        std::printf("  main-thread gaps (goals: p99 <= 16 ms, worst <= 50 ms) through the load and the covers: p50 "
                    "%.2f, p99 %.2f, worst %.2f ms; through the strip's scroll: p50 %.2f, p99 %.2f, worst %.2f ms\n",
                    worst.loadStalls.p50Ms, worst.loadStalls.p99Ms, worst.loadStalls.worstMs, worst.stripStalls.p50Ms,
                    worst.stripStalls.p99Ms, worst.stripStalls.worstMs);
    }
    const auto page = figures.find("200");
    const auto few = figures.find("20");
    if (page != figures.end() && few != figures.end()) {
        std::printf("peak threads: 20 albums %d, 200 albums %d (goal: within 2)\n", few->second.worst.peakThreads,
                    page->second.worst.peakThreads);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return runDrawingBenchmarks(
        argc, argv,
        {{"load_page_20", [](benchmark::State& s) { loadPage(s, small, 20, "20"); }, 5},
         {"load_page_200", [](benchmark::State& s) { loadPage(s, large, 200, "200"); }, 5}},
        printSummary);
}
