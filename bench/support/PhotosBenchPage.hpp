#pragma once

// The real Photos page over the in-process test server for benchmarks: two accounts, one with
// 10,000 photos and one with 1,000, each with a thumbnail, and one window's page composed as the
// window composes it, 8 columns in an 800 × 600 window; and what benchmarks of any grid of
// thumbnails share: the fling, the first screen's frames, a range dragged onto the bottom edge.
// Programs that include it link the test support and the QML module's plugin.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "photos/ui/ImmersiveIdlePresenter.hpp"
#include "photos/ui/PhotosRootModel.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "share-model/ui/ShareViewModel.hpp"
#include "support/BareThumbnailGrid.hpp"
#include "support/BestOfRuns.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "support/ShareModelBenchServices.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::bench {

using namespace kestrune::testing;

inline constexpr int columns = BareThumbnailGrid::columns;
inline const std::string largeAccount = "acct-10000";
inline const std::string smallAccount = "acct-1000";

// A thumbnail as a server sends one: 400 × 300, decoded whole (about 470 KB), so that a fling
// through 10,000 of them meets the byte budget before the count budget.
inline std::shared_ptr<const std::string> jpeg(QColor color) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return std::make_shared<const std::string>(bytes.toStdString());
}

// Runs the event loop until `done` holds; false after `seconds`. The loop sleeps until an event
// comes, and a timer looks again every few milliseconds for what changes without one (a worker's
// count): the form of processEvents with a time limit never sleeps, and would spin the main
// thread against the work it waits for.
inline bool waitUntil(const std::function<bool()>& done, int seconds = 120) {
    QDeadlineTimer deadline(std::chrono::seconds{seconds});
    QTimer look;
    look.setInterval(5);
    look.start();
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The server and the process-wide pieces a window's sharing model needs. Worlds derive from it and
// fill the libraries in their constructors.
struct ServerBenchWorld {
    // `model` signed in as `account`, its own first work done.
    void signIn(ShareViewModel& model, const std::string& account) {
        share.vault.save(server.sessionCookie(server.signIn(account)));
        model.restoreSavedSession();
        waitUntil([&] { return model.isConnected() && !model.isBusy() && !model.hasRunningWork(); });
    }
    // A window's restoration in a folder of its own, bound and active for `account`.
    std::unique_ptr<SceneRestorationModel> restoration(const std::string& folder, const std::string& account) {
        auto made = std::make_unique<SceneRestorationModel>(roots.root() / folder);
        made->restoration().bind("bench");
        made->restoration().activate(account);
        return made;
    }

    RedirectedRoots roots;
    ZorvaneTestServer server;
    ZorvaneAccountLibraries libraries{server};
    ZorvanePreviewRoutes previews{server};
    ShareModelBenchServices share{server, roots.root() / "defaults.json"};
};

// Two accounts, one with 10,000 photos and one with 1,000, each photo with a thumbnail; the
// pictures repeat, their items do not.
struct World : ServerBenchWorld {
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
};

inline World& world() {
    static World shared;
    return shared;
}

inline const QByteArray pageQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property PhotosRootModel page
    width: 800
    height: 600
    visible: true
    PhotosRootView {
        anchors.fill: parent
        viewModel: window.page
    }
}
)";

inline QQuickItem* findNamed(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findNamed(child, name)) return found;
    }
    return nullptr;
}

// Drops the previews of earlier runs, in memory and on disk.
inline void clearPreviewCaches() {
    try {
        ZorvaneSharePreviewImages::shared().clearPreviewCaches();
    } catch (const std::exception&) {
    }
}

// A grid's highest offset, its first row under the top margin, and its lowest, its last row above
// the bottom margin.
inline double gridTop(const QQuickItem* view) {
    return view->property("originY").toDouble() - view->property("topMargin").toDouble();
}
inline double gridBottom(const QQuickItem* view) {
    return view->property("originY").toDouble() + view->property("contentHeight").toDouble() +
           view->property("bottomMargin").toDouble() - view->height();
}

// Moves a grid to `target` at the bare grid's pace, `onTick` after each step; the main thread's
// gaps over the whole way.
inline MainThreadStallProbe::Report flingTo(QQuickItem* view, const std::function<double()>& target,
                                            const std::function<void()>& onTick) {
    const auto at = [view] { return view->property("contentY").toDouble(); };
    QTimer flinger;
    flinger.setInterval(BareThumbnailGrid::tickMilliseconds);
    QObject::connect(&flinger, &QTimer::timeout, [&] {
        const double to = target();
        const double y = at();
        view->setProperty("contentY", y < to ? std::min(to, y + BareThumbnailGrid::stepPerTick)
                                             : std::max(to, y - BareThumbnailGrid::stepPerTick));
        if (onTick) onTick();
    });
    flinger.start();
    MainThreadStallProbe probe;
    const auto report = probe.measureWhile([&] { return std::abs(at() - target()) <= 0.5; });
    flinger.stop();
    return report;
}

// The cells of `view` whose names start with `cellPrefix` that the window shows, each with
// whether its picture is drawn. The cells lie in the view's content, or in the rows there of a
// view of rows; a row the view keeps for reuse is hidden, and its cells with it.
inline std::vector<bool> visibleCellsShowingPictures(const QQuickWindow* window, const QQuickItem* view,
                                                     const QString& cellPrefix) {
    std::vector<bool> cells;
    if (!window || !view) return cells;
    auto* content = view->property("contentItem").value<QQuickItem*>();
    const QRectF shown(0, 0, window->width(), window->height());
    const auto take = [&](QQuickItem* cell) {
        if (!cell->isVisible() || !cell->objectName().startsWith(cellPrefix)) return false;
        if (cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())).intersects(shown)) {
            QQuickItem* image = findNamed(cell, QStringLiteral("mediaThumbnail.image"));
            cells.push_back(image && image->isVisible());
        }
        return true;
    };
    for (QQuickItem* child : content->childItems()) {
        if (take(child) || !child->isVisible()) continue;
        for (QQuickItem* cell : child->childItems()) take(cell);
    }
    return cells;
}
inline bool allShown(const std::vector<bool>& cells) {
    return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](bool shown) { return shown; });
}

// The frames from a page applying its items to the first frame in which every visible cell shows
// its picture, and the milliseconds to that frame on screen. Each frame's state is settled once
// it has animated; the complete one counts when swapped.
class FirstScreenFrames {
public:
    FirstScreenFrames(QQuickWindow* window, std::function<std::vector<bool>()> visibleCells)
        : visibleCells_(std::move(visibleCells)) {
        QObject::connect(window, &QQuickWindow::afterAnimating, &context_, [this] {
            if (!applied_ || complete_) return;
            ++frames_;
            const auto cells = visibleCells_();
            complete_ = allShown(cells);
            cells_ = cells.size();
        });
        QObject::connect(window, &QQuickWindow::frameSwapped, &context_, [this] {
            if (!complete_ || drawn_) return;
            drawn_ = true;
            milliseconds_ =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - appliedAt_).count();
        });
    }
    // The page applied its items; only the first call counts.
    void itemsApplied() {
        if (applied_) return;
        applied_ = true;
        appliedAt_ = std::chrono::steady_clock::now();
    }
    bool drawn() const { return drawn_; }
    int frames() const { return frames_; }
    double milliseconds() const { return milliseconds_; }
    std::size_t cells() const { return cells_; }

private:
    std::function<std::vector<bool>()> visibleCells_;
    // Ends the connections with the counter.
    QObject context_;
    bool applied_ = false;
    bool complete_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point appliedAt_;
    int frames_ = 0;
    double milliseconds_ = 0;
    std::size_t cells_ = 0;
};

// What a grid's fling measured.
struct FlingFigures {
    MainThreadStallProbe::Report stalls;
    int threadsBefore = 0;
    int peakThreads = 0;
    std::int64_t peakThumbnailBytes = 0;

    // A step of the fling: the process's threads and the decoded thumbnails' bytes.
    void sample() {
        peakThreads = std::max(peakThreads, processThreadCount());
        peakThumbnailBytes = std::max(peakThumbnailBytes, ZorvaneSharePreviewImages::shared().thumbnailBytes());
    }
    void count(benchmark::State& state) const {
        state.counters["stall_p50_ms"] = stalls.p50Ms;
        state.counters["stall_p99_ms"] = stalls.p99Ms;
        state.counters["stall_worst_ms"] = stalls.worstMs;
        state.counters["main_cpu_ms"] = stalls.cpuMs;
        state.counters["threads_before"] = threadsBefore;
        state.counters["threads_peak"] = peakThreads;
        state.counters["thumbnail_bytes_peak"] = double(peakThumbnailBytes);
    }
};

// The first screens of several runs: the slowest one's frames, milliseconds and cells, and the
// frames of each.
struct FirstScreenRuns {
    int frames = 0;
    double milliseconds = 0;
    std::size_t cells = 0;
    std::vector<int> eachRun;

    void add(const FirstScreenFrames& run) {
        eachRun.push_back(run.frames());
        if (run.frames() < frames) return;
        frames = run.frames();
        milliseconds = run.milliseconds();
        cells = run.cells();
    }
    void count(benchmark::State& state) const {
        state.counters["frames"] = frames;
        state.counters["first_screen_ms"] = milliseconds;
        state.counters["visible_cells"] = double(cells);
    }
    void print() const {
        if (eachRun.empty()) return;
        std::printf("first screen from the disk cache, slowest run: %d frames (goal <= 2), %.1f ms, %zu cells; "
                    "frames of each run:",
                    frames, milliseconds, cells);
        for (const int each : eachRun) std::printf(" %d", each);
        std::printf("\n");
    }
};

inline void sendMouse(QQuickWindow* window, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, at, window->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// The mouse pressed on `first`, moved sideways onto `rowEnd`, then down near the window's bottom
// edge, in small steps as a hand moves, and left pressed there; returns where it is held.
inline QPointF dragOntoBottomEdge(QQuickWindow* window, const QQuickItem* first, const QQuickItem* rowEnd) {
    const auto centre = [](const QQuickItem* cell) {
        return cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2));
    };
    const QPointF start = centre(first);
    const QPointF across = centre(rowEnd);
    sendMouse(window, QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i) sendMouse(window, QEvent::MouseMove, start + (across - start) * (i / 10.0), Qt::LeftButton);
    const QPointF held(across.x(), window->height() - 4);
    for (int i = 1; i <= 10; ++i) sendMouse(window, QEvent::MouseMove, across + (held - across) * (i / 10.0), Qt::LeftButton);
    return held;
}

// A selection's writes over a drag, the frames, and the most writes between two frames.
struct SelectionWrites {
    std::size_t writes = 0;
    std::size_t frames = 0;
    int most = 0;
};

// Counts a selection's writes while it lives.
class WritesPerFrame {
public:
    template <class Model, class Signal>
    WritesPerFrame(QQuickWindow* window, Model* model, Signal changed) {
        QObject::connect(model, changed, &context_, [this] {
            ++counts_.writes;
            counts_.most = std::max(counts_.most, int(++thisFrame_));
        });
        QObject::connect(window, &QQuickWindow::frameSwapped, &context_, [this] {
            ++counts_.frames;
            thisFrame_ = 0;
        });
    }
    const SelectionWrites& counts() const { return counts_; }

private:
    QObject context_;
    SelectionWrites counts_;
    std::size_t thisFrame_ = 0;
};

// Lets go of a range held at `held` and waits for the model to end it; how many are selected.
template <class Model>
std::size_t releaseRange(QQuickWindow* window, QPointF held, const Model& model) {
    sendMouse(window, QEvent::MouseButtonRelease, held, Qt::NoButton);
    waitUntil([&] { return !model.selectionDragActive(); }, 10);
    return model.selected().size();
}

// One window's Photos page for an account, composed as the window composes it: the sharing model
// signed in, a restoration of its own (8 columns, nothing else kept), the viewer that opens
// nothing, and the page's model on the event loop's delayed steps.
class PhotosPage {
public:
    PhotosPage(ServerBenchWorld& world, const std::string& account)
        : model_(world.share.services),
          restoration_(world.roots.root() / ("restoration-" + std::to_string(++pages_))),
          defaults_(world.roots.root() / "page-defaults.json") {
        world.signIn(model_, account);
        restoration_.restoration().bind("bench");
        restoration_.restoration().activate(account);
        restoration_.restoration().update(account, [](SceneSnapshot& snapshot) { snapshot.photoColumns = columns; });
        page_ = std::make_unique<PhotosRootModel>(model_, restoration_, presenter_, defaults_);
        engine_.addImportPath(QStringLiteral("qrc:/"));
    }
    ~PhotosPage() {
        window_.reset();
        bench::waitForPreviewWorkToEnd();
    }

    PhotosRootModel& page() { return *page_; }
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
    // The page opens at the newest item, the last: true once its cell shows whole; false after 30 s.
    bool waitForNewest() const {
        const QString newest = QStringLiteral("photos.cell.") + QString::fromStdString(page_->items().back().id);
        return waitUntil([&] {
            QQuickItem* view = grid();
            QQuickItem* cell = view ? findNamed(view, newest) : nullptr;
            return cell && cell->isVisible() &&
                   cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())).bottom() <= view->height() + 0.5;
        }, 30);
    }
    // The grid's highest offset: its first row under the top margin.
    double top() const { return gridTop(grid()); }
    // From the newest item to the oldest at the bare grid's pace, `onTick` after each step; the
    // main thread's gaps over the whole way.
    MainThreadStallProbe::Report flingToTop(const std::function<void()>& onTick) {
        return flingTo(grid(), [this] { return top(); }, onTick);
    }
    // Shown, loaded with `count` items and at the newest; else what went wrong.
    std::string open(std::size_t count) {
        if (std::string error = show(); !error.empty()) return error;
        if (!waitForFirstFrame() || !load() || page_->items().size() != count) return "the library did not load";
        if (!waitForNewest()) return "the page did not open at the newest item";
        return {};
    }

    // The cells the window shows, each with whether its picture is drawn.
    std::vector<bool> visibleCellsShowingPictures() const {
        return bench::visibleCellsShowingPictures(window(), grid(), QStringLiteral("photos.cell."));
    }

private:
    static inline int pages_ = 0;
    ShareViewModel model_;
    SceneRestorationModel restoration_;
    ImmersiveIdlePresenter presenter_;
    UserDefaults defaults_;
    std::unique_ptr<PhotosRootModel> page_;
    QQmlEngine engine_;
    std::unique_ptr<QObject> window_;
};

}  // namespace kestrune::bench
