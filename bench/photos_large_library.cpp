// The real Photos page of a library of 100,000 photos against one of 10,000 in the same run, each
// over the in-process test server, 8 columns in an 800 × 600 window:
// - sign-in to the first screen: from restoring the saved session to the first frame in which every
//   visible cell shows its thumbnail (goal: 100,000 ≤ 1.5 × 10,000), beside the same photos request
//   made by a bare client (its transfer and its decode; the server's answers are made before);
// - the list's memory: the resident memory the loaded page added, freed memory given back first
//   (goal: 100,000 adds at most 80 MiB more than 10,000);
// - the fling: from the newest item up through 10,000 items' rows at the bare grid's pace (the same
//   distance for both; goal: p99 within 1.2 × the 10,000 case);
// - a sort change, the album filter applied and taken off: until the page shows the new list;
// - selection: selection mode on, all selected, a tap that takes one out and puts it back, a
//   drag's one-row write, all deselected (goal for the tap and the write: within 1.2 × the 10,000
//   case; the others touch every item).
// Over every step, the main thread's longest gap (goal: none above 50 ms). Printed at the end with
// the machine's load average. Offscreen unless QT_QPA_PLATFORM says otherwise.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "platform/concurrency/AllocatorTuning.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "support/PhotosBenchPage.hpp"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

constexpr std::size_t smallCount = 10000;
constexpr std::size_t largeCount = 100000;
// Every tenth photo is in the album the filter picks.
constexpr std::size_t albumEvery = 10;

std::string accountOf(std::size_t count) { return "acct-" + std::to_string(count); }
std::string albumOf(std::size_t count) { return "album-" + std::to_string(count); }

// Two accounts, one with 10,000 photos and one with 100,000, each with a personal album holding
// every tenth photo; capture order and saved order differ, so that a sort change reorders.
struct LargeWorld : ServerBenchWorld {
    LargeWorld() {
        std::vector<std::shared_ptr<const std::string>> pictures;
        for (int i = 0; i < 64; ++i) pictures.push_back(jpeg(QColor::fromHsv((i * 47) % 360, 200, 220)));
        for (const std::size_t count : {smallCount, largeCount}) {
            const std::string account = accountOf(count);
            const std::string space = "s-" + account;
            server.addAccount(account, account);
            libraries.addSpace(account, space, "Photos", "owner");
            auto& library = libraries.library(account);
            library.setPersonalVault(space, albumOf(count));
            library.addPersonalAlbum(albumOf(count), "Every tenth");
            const std::string prefix = count == smallCount ? "q" : "p";
            for (std::size_t i = 0; i < count; ++i) {
                const std::string id = prefix + std::to_string(i);
                library.addItem(space, {{"id", id},
                                        {"kind", "file"},
                                        {"name", "IMG_" + std::to_string(10000 + i) + ".JPG"},
                                        {"mime", "image/jpeg"},
                                        {"media_type", "still"},
                                        {"size", 2'000'000 + std::int64_t(i)},
                                        {"preview_revision", 1},
                                        {"capture_time", 1'600'000'000'000 + std::int64_t(i) * 1000},
                                        {"created_at", 1'700'000'000 + std::int64_t((i * 7919) % count)}});
                if (i % albumEvery == 0) library.addItemToPersonalAlbum(albumOf(count), id);
                previews.setPreview(id, pictures[i % pictures.size()], pictures[i % pictures.size()]);
            }
        }
        // The photos list as a server that keeps its answers ready serves it: each distinct
        // request is answered by the library once, then from memory, so that the figures are the
        // client's and not the test server's making of 100,000 records.
        server.authenticatedRoute("GET", "/api/library/photos",
                                  [this](const ZorvaneTestServer::Session& session, const TestRequest& request,
                                         TestResponse& response) {
                                      const std::string key = session.accountID + "?" + request.query;
                                      std::shared_ptr<const std::string> body;
                                      {
                                          std::lock_guard lock(answersMutex);
                                          auto& kept = answers[key];
                                          if (!kept) {
                                              LibraryRequest asked;
                                              asked.method = "GET";
                                              asked.target = request.path + "?" + request.query;
                                              asked.signedIn = true;
                                              const auto answer = libraries.library(session.accountID).handle(asked);
                                              if (!answer || answer->status != 200) {
                                                  response.setText("no answer", "text/plain", 500);
                                                  return;
                                              }
                                              kept = std::make_shared<const std::string>(answer->body);
                                          }
                                          body = kept;
                                      }
                                      response.setText(*body, "application/json");
                                  });
    }

    std::mutex answersMutex;
    std::map<std::string, std::shared_ptr<const std::string>> answers;
};

LargeWorld& largeWorld() {
    static LargeWorld shared;
    return shared;
}

std::int64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

// Gives freed memory back to the system, so that resident memory counts what is kept.
std::int64_t keptResidentBytes() {
    malloc_trim(0);
    return residentBytes();
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One step's time and the main thread's gaps over it.
struct Step {
    double ms = 0;
    MainThreadStallProbe::Report stalls;
};

struct Figures {
    double bareRequestMs = 0;
    // The sharing model's own first work (its spaces' overview reads every space's items).
    double signInMs = 0;
    Step firstScreen;
    double listBytes = 0;
    double flingDistance = 0;
    MainThreadStallProbe::Report fling;
    Step sortChange;
    Step albumFilter;
    Step albumFilterOff;
    Step selectMode;
    Step selectAll;
    Step tapOut;
    Step tapIn;
    Step dragWrite;
    Step deselectAll;
};

std::map<std::size_t, Figures> figures;

// The photos request as the page makes it, by a bare client on this thread: the server's answer,
// its transfer and its decode.
double bareRequestMs(LargeWorld& w, const std::string& account, std::size_t count) {
    w.share.vault.save(w.server.sessionCookie(w.server.signIn(account)));
    QueueMainExecutor executor;
    ZorvaneShareClient client({w.server.settings(), w.server.sessionConfiguration(), w.share.vault,
                               w.share.sharedCookies, w.share.webView, executor, SystemClock::shared()});
    client.connect(ZorvaneShareSessionSource::saved());
    // The answers the page asks for, made ready before anything is measured.
    client.libraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all, {});
    client.libraryPhotos(ZorvaneLibrarySort::saved, ZorvaneLibraryMediaFilter::all, {});
    client.libraryPhotos(ZorvaneLibrarySort::saved, ZorvaneLibraryMediaFilter::all, {"p:" + albumOf(count)});
    const auto begin = std::chrono::steady_clock::now();
    const auto page = client.libraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all, {});
    const double ms = millisecondsSince(begin);
    executor.drain();
    if (page.items.size() != count) throw std::runtime_error("the bare request did not list every photo");
    return ms;
}

// Runs the event loop until `done` holds, sleeping between events (a running probe's ticks wake
// it), so that the main thread's CPU time is the page's own; false after `seconds`.
template <class Done>
bool sleepUntil(Done&& done, int seconds = 120) {
    QDeadlineTimer deadline(std::chrono::seconds{seconds});
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs `change` and the event loop until `done` holds: the time and the main thread's gaps.
template <class Change, class Done>
Step measureStep(Change&& change, Done&& done) {
    Step step;
    MainThreadStallProbe probe;
    probe.start();
    const auto begin = std::chrono::steady_clock::now();
    change();
    sleepUntil(done);
    step.ms = millisecondsSince(begin);
    step.stalls = probe.stop();
    return step;
}

// The page loaded anew after `change`: its list replaced and every visible cell drawn.
template <class Change>
Step reloadStep(PhotosPage& page, Change&& change) {
    bool replaced = false;
    QObject context;
    QObject::connect(&page.page(), &PhotosRootModel::itemsChanged, &context, [&] { replaced = true; });
    return measureStep(change, [&] {
        return replaced && !page.page().loading() && allShown(page.visibleCellsShowingPictures());
    });
}

// A selection change and the frame that shows it.
template <class Change>
Step selectionStep(PhotosPage& page, Change&& change) {
    bool drawn = false;
    QObject context;
    return measureStep(
        [&] {
            change();
            QObject::connect(page.window(), &QQuickWindow::frameSwapped, &context, [&] { drawn = true; });
            page.window()->requestUpdate();
        },
        [&] { return drawn; });
}

void runLibrary(benchmark::State& state, std::size_t count) {
    LargeWorld& w = largeWorld();
    Figures run;
    for (auto _ : state) {
        const std::string account = accountOf(count);
        try {
            run.bareRequestMs = bareRequestMs(w, account, count);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        clearPreviewCaches();
        ZorvaneSharePreviewImages::shared().handleMemoryWarning();
        const std::int64_t before = keptResidentBytes();

        // Sign-in to the first screen, as a window does it: the session restored, the page in its
        // sized window, then its items.
        std::unique_ptr<PhotosPage> made;
        MainThreadStallProbe signInProbe;
        signInProbe.start();
        const auto signInBegin = std::chrono::steady_clock::now();
        made = std::make_unique<PhotosPage>(w, account);
        run.signInMs = millisecondsSince(signInBegin);
        PhotosPage& page = *made;
        if (const std::string error = page.show(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        page.page().appear();
        if (!sleepUntil([&] {
                return !page.page().loading() && page.page().items().size() == count &&
                       allShown(page.visibleCellsShowingPictures());
            })) {
            state.SkipWithError("the first screen never showed every picture");
            return;
        }
        run.firstScreen.ms = millisecondsSince(signInBegin);
        run.firstScreen.stalls = signInProbe.stop();
        if (!page.waitForNewest()) {
            state.SkipWithError("the page did not open at the newest item");
            return;
        }
        waitUntil([&] { return !page.page().loading(); });
        run.listBytes = double(keptResidentBytes() - before);

        // The fling: 10,000 items' rows up from the newest, the same way for both lists.
        QQuickItem* grid = page.grid();
        const double from = grid->property("contentY").toDouble();
        if (figures.empty() || figures.begin()->second.flingDistance <= 0) {
            run.flingDistance = from - page.top();
        } else {
            run.flingDistance = figures.begin()->second.flingDistance;
        }
        const double to = std::max(page.top(), from - run.flingDistance);
        run.fling = flingTo(grid, [to] { return to; }, {});
        grid->setProperty("contentY", from);
        waitUntil([&] { return allShown(page.visibleCellsShowingPictures()); }, 30);

        // A sort change, then the album filter on and off, each until the new list is drawn.
        run.sortChange = reloadStep(page, [&] { page.page().chooseSort(ZorvaneLibrarySort::saved); });
        run.albumFilter = reloadStep(page, [&] { page.page().applyAlbumFilter(QStringList{QString::fromStdString("p:" + albumOf(count))}); });
        if (page.page().items().size() != count / albumEvery) {
            state.SkipWithError("the album filter did not apply");
            return;
        }
        run.albumFilterOff = reloadStep(page, [&] { page.page().applyAlbumFilter(QStringList{}); });
        if (page.page().items().size() != count) {
            state.SkipWithError("the album filter did not come off");
            return;
        }

        // Selection over the whole list, and one item's and one row's change with all selected.
        PhotosRootModel& model = page.page();
        run.selectMode = selectionStep(page, [&] { model.setSelecting(true); });
        std::set<std::string> all;
        for (const auto& item : model.items()) all.insert(all.end(), item.id);
        const QString tapped = QString::fromStdString(model.items()[count / 2].id);
        run.selectAll = selectionStep(page, [&] { model.setSelected(all); });
        run.tapOut = selectionStep(page, [&] { model.tapItem(tapped); });
        run.tapIn = selectionStep(page, [&] { model.tapItem(tapped); });
        PhotoRangeSelection::Change row;
        for (std::size_t i = 0; i < std::size_t(columns); ++i) row.toDeselect.insert(model.items()[i].id);
        run.dragWrite = selectionStep(page, [&] { model.applySelectionChange(row); });
        run.deselectAll = selectionStep(page, [&] { model.setSelected({}); });
        if (!model.selected().empty()) {
            state.SkipWithError("the selection did not empty");
            return;
        }
        made.reset();
    }
    state.counters["first_screen_ms"] = run.firstScreen.ms;
    state.counters["list_mib"] = run.listBytes / 1048576.0;
    state.counters["fling_p99_ms"] = run.fling.p99Ms;
    figures[count] = run;
}

// What the first page of a process makes once (the QML types, the scene graph, the fonts) is made
// before either library is measured, so that neither pays for it.
void warmUp() {
    LargeWorld& w = largeWorld();
    PhotosPage page(w, accountOf(smallCount));
    if (!page.show().empty()) return;
    page.page().appear();
    waitUntil([&] { return !page.page().loading() && allShown(page.visibleCellsShowingPictures()); });
}

double worstOf(const Figures& f) {
    double worst = 0;
    for (const Step* step : {&f.firstScreen, &f.sortChange, &f.albumFilter, &f.albumFilterOff, &f.selectMode, &f.selectAll, &f.tapOut,
                             &f.tapIn, &f.dragWrite, &f.deselectAll}) {
        worst = std::max(worst, step->stalls.worstMs);
    }
    return std::max(worst, f.fling.worstMs);
}

void printSummary() {
    const auto small = figures.find(smallCount);
    const auto large = figures.find(largeCount);
    std::printf("\nplatform: %s; %s\n", qPrintable(QGuiApplication::platformName()), loadAverageText().c_str());
    if (small == figures.end() || large == figures.end()) return;
    const Figures& s = small->second;
    const Figures& l = large->second;
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("                          10,000      100,000    ratio\n");
    std::printf("bare photos request    %9.1f ms %9.1f ms %6.2f (reference)\n", s.bareRequestMs, l.bareRequestMs,
                ratio(l.bareRequestMs, s.bareRequestMs));
    std::printf("sign-in to first screen%9.1f ms %9.1f ms %6.2f (goal <= 1.5); worst gap %.1f / %.1f ms\n",
                s.firstScreen.ms, l.firstScreen.ms, ratio(l.firstScreen.ms, s.firstScreen.ms),
                s.firstScreen.stalls.worstMs, l.firstScreen.stalls.worstMs);
    std::printf("  of which the model's sign-in %5.1f ms %9.1f ms %6.2f\n", s.signInMs, l.signInMs,
                ratio(l.signInMs, s.signInMs));
    std::printf("  the page, sign-in done %7.1f ms %9.1f ms %6.2f\n", s.firstScreen.ms - s.signInMs,
                l.firstScreen.ms - l.signInMs, ratio(l.firstScreen.ms - l.signInMs, s.firstScreen.ms - s.signInMs));
    std::printf("list's resident memory %9.1f MiB%8.1f MiB  +%.1f MiB (goal <= +80)\n", s.listBytes / 1048576.0,
                l.listBytes / 1048576.0, (l.listBytes - s.listBytes) / 1048576.0);
    std::printf("fling p99 (%.0f px)    %9.2f ms %9.2f ms %6.2f (goal <= 1.2); worst %.2f / %.2f ms\n", l.flingDistance,
                s.fling.p99Ms, l.fling.p99Ms, ratio(l.fling.p99Ms, s.fling.p99Ms), s.fling.worstMs, l.fling.worstMs);
    std::printf("  main-thread CPU      %9.0f ms %9.0f ms %6.2f\n", s.fling.cpuMs, l.fling.cpuMs,
                ratio(l.fling.cpuMs, s.fling.cpuMs));
    const auto step = [&](const char* what, const Step& a, const Step& b, const char* goal) {
        std::printf("%-22s %9.1f ms %9.1f ms %6.2f%s; main-thread CPU %.1f / %.1f ms; worst gap %.1f / %.1f ms\n", what,
                    a.ms, b.ms, ratio(b.ms, a.ms), goal, a.stalls.cpuMs, b.stalls.cpuMs, a.stalls.worstMs,
                    b.stalls.worstMs);
    };
    step("sort change", s.sortChange, l.sortChange, "");
    step("album filter on", s.albumFilter, l.albumFilter, "");
    step("album filter off", s.albumFilterOff, l.albumFilterOff, "");
    step("selection mode on", s.selectMode, l.selectMode, "");
    step("select all", s.selectAll, l.selectAll, "");
    step("tap one out", s.tapOut, l.tapOut, " (goal <= 1.2)");
    step("tap one in", s.tapIn, l.tapIn, " (goal <= 1.2)");
    step("drag's one-row write", s.dragWrite, l.dragWrite, " (goal <= 1.2)");
    step("deselect all", s.deselectAll, l.deselectAll, "");
    std::printf("longest main-thread gap of any step: %.1f / %.1f ms (goal <= 50)\n", worstOf(s), worstOf(l));
}

}  // namespace

int main(int argc, char** argv) {
    // The allocator as the program sets it up: the list's memory is what the program would keep.
    tuneAllocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ZorvaneSharePreviewViewLoads previewLoads;
    benchmark::Initialize(&argc, argv);
    warmUp();
    // The smaller library first: the larger one's fling covers the same distance.
    benchmark::RegisterBenchmark("library_10000", [](benchmark::State& s) { runLibrary(s, smallCount); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("library_100000", [](benchmark::State& s) { runLibrary(s, largeCount); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
