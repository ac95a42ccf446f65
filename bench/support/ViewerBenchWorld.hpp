#pragma once

// The full-screen viewer over the in-process test server for benchmarks: one account whose items
// have real bytes on the server (originals, and streams on the media route), a window's sharing
// model signed in to it, and the window's viewer layer over the real presenter, restoration and
// delayed steps, in a window of its own. Programs that include it link the test support and the
// QML module's plugin.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "platform/concurrency/AllocatorTuning.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "restoration/SceneRestoration.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "share-model/ui/ShareViewModel.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "support/ShareModelBenchServices.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneMetadataMediaRoute.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "viewer/ui/ImmersiveLayerModel.hpp"
#include "viewer/ui/ImmersivePageController.hpp"
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::bench {

// One press of → on `window`, as the keyboard pages the viewer.
inline void pressRight(QWindow* window) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

inline const std::string viewerAccount = "acct-1";
inline const std::string viewerSpace = "s-1";

// Runs the event loop until `done` holds; false after `seconds`.
inline bool runUntil(const std::function<bool()>& done, int seconds = 120) {
    QDeadlineTimer deadline(std::chrono::seconds{seconds});
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The value below which a share `p` of `values` lies (0 for none).
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(p * double(values.size())));
    return values[std::min(at == 0 ? 0 : at - 1, values.size() - 1)];
}

inline double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Bytes of the regular files below `root`, at any depth.
inline std::uintmax_t bytesBelow(const std::filesystem::path& root) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) total += it->file_size(error);
    }
    return total;
}

inline std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The server with one signed-in account, its originals behind the download route and its videos
// also streaming from the media route; items are added per program.
struct ViewerBenchWorld {
    ViewerBenchWorld() {
        // The signed stream address names no port: the media host's 443 goes to the server.
        share.services.sessionConfiguration.connectTo = {std::string(testing::HttpsTestServer::mediaHost) +
                                                         ":443:127.0.0.1:" + std::to_string(server.http().port())};
        server.addAccount(viewerAccount, viewerAccount);
        libraries.addSpace(viewerAccount, viewerSpace, "Photos", "owner");
        share.vault.save(server.sessionCookie(server.signIn(viewerAccount)));
        model.restoreSavedSession();
        runUntil([&] { return model.isConnected() && !model.isBusy(); });
    }

    // An item whose original is `bytes`; a video's also streams from the media route.
    ZorvaneShareItem addFile(const std::string& id, const std::string& name, const std::string& mime, std::string bytes) {
        nlohmann::json record = {{"id", id},     {"kind", "file"},         {"name", name},
                                 {"mime", mime}, {"size", bytes.size()}, {"preview_revision", 1}};
        libraries.library(viewerAccount).addItem(viewerSpace, record);
        libraries.library(viewerAccount).setItemContent(id, server.contentStore().addBytes(bytes));
        if (mime.starts_with("video/")) media.setOriginal(id, std::move(bytes));
        return ZorvaneShareItem::fromJson(record, "item");
    }
    // Puts `preview` in memory as the item's presentation preview, as the grid leaves it.
    void cachePreview(const ZorvaneShareItem& item, const QImage& preview) {
        ZorvaneSharePreviewImages::shared().insert(preview, presentationPreviewCacheKey(item, viewerAccount));
    }
    // A JPEG item whose original is `bytes`, with a plain presentation preview of `hue` in memory.
    ZorvaneShareItem addPhotoWithPreview(const std::string& id, const std::string& name, std::string bytes, int hue) {
        ZorvaneShareItem item = addFile(id, name, "image/jpeg", std::move(bytes));
        QImage preview(768, 576, QImage::Format_RGB32);
        preview.fill(QColor::fromHsv(hue % 360, 180, 200));
        cachePreview(item, preview);
        return item;
    }

    testing::RedirectedRoots roots;
    testing::ZorvaneTestServer server;
    testing::ZorvaneAccountLibraries libraries{server};
    testing::ZorvaneMetadataMediaRoute media{server.http()};
    testing::ZorvaneDownloadRoutes downloads{server, libraries.library(viewerAccount)};
    ShareModelBenchServices share{server, roots.root() / "defaults.json"};
    ShareViewModel model{share.services};
};

inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// The window's content: the viewer layer, whole.
inline constexpr const char* viewerLayerQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property ImmersiveLayerModel layerModel
    visible: true
    color: "#4a6f8a"
    ImmersiveLayer {
        anchors.fill: parent
        viewModel: window.layerModel
    }
}
)";

// A window of `size` with the viewer layer (or `qml`, a Window taking the layer's model as
// `layerModel`) over a grey stand-in for the grid, on the real presenter and delayed steps, ready
// to open viewers.
class ViewerBenchWindow {
public:
    ViewerBenchWindow(ViewerBenchWorld& world, QSize size, const char* qml = viewerLayerQml)
        : restoration_(world.roots.root() / "restoration") {
        restoration_.bind("bench");
        restoration_.activate(viewerAccount);
        layer_.setShareModel(&world.model);
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine_);
        component.setData(QByteArray(qml), QUrl(QStringLiteral("qrc:/KestruneBench/ViewerLayer.qml")));
        window_.reset(component.createWithInitialProperties({{"layerModel", QVariant::fromValue(&layer_)}}));
        if (!window()) {
            error_ = component.errorString().toStdString();
            return;
        }
        window()->resize(size);
        // Keys go to the active window's focus item, the viewer's pages once they open.
        window()->requestActivate();
    }
    ~ViewerBenchWindow() {
        presenter_.reset();
        window_.reset();
    }

    // Empty when the window was made.
    const std::string& error() const { return error_; }
    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(window_.get()); }
    ImmersiveViewerPresenter& presenter() { return presenter_; }

    // Opens `itemID` among `items` from a cell at `cell` (window coordinates; empty: no flight).
    void open(std::vector<ZorvaneShareItem> items, const std::string& itemID, QRectF cell) {
        ImmersivePresenting::OpenRequest request;
        request.scope = "photos";
        request.items = std::move(items);
        request.itemID = itemID;
        request.fallbackRect = cell;
        request.fromRestoration = cell.isEmpty();
        presenter_.open(std::move(request));
    }
    // The page controller of the viewer on screen, once the layer made it.
    ImmersivePageController* controller() const {
        QQuickItem* found = window() ? findItem(window()->contentItem(), QStringLiteral("immersive.controller")) : nullptr;
        return qobject_cast<ImmersivePageController*>(found);
    }
    // Opens `items` at the first, flying from a cell, and waits until that page's original is in:
    // the viewer's page controller, or nullptr when it did not get there.
    ImmersivePageController* openWithFirstOriginal(const std::vector<ZorvaneShareItem>& items) {
        open(items, items.front().id, QRectF(40, 40, 120, 120));
        ImmersivePageController* shown = nullptr;
        if (!runUntil([&] { return (shown = controller()) && shown->openingCompleted(); }) ||
            !runUntil([&] { return shown->loader()->localURL().has_value() && !shown->loader()->isLoading(); })) {
            return nullptr;
        }
        return shown;
    }

    struct PagedRun {
        MainThreadStallProbe::Report stalls;
        // The viewer showed the last page with its original before the time ran out.
        bool reached = false;
    };
    // One → every 300 ms, `pages` times, as a reader pages on; the main thread is measured until
    // `shown` has the last page's original in, or three minutes pass. `tick` runs every 300 ms.
    PagedRun pageForward(ImmersivePageController& shown, int pages, const std::function<void()>& tick = {}) {
        int paged = 0;
        QTimer pager;
        pager.setInterval(300);
        QObject::connect(&pager, &QTimer::timeout, [&] {
            if (tick) tick();
            if (paged == pages) return;
            pressRight(window());
            ++paged;
        });
        const auto lastPageIn = [&] {
            return shown.index() == pages && !shown.loader()->isLoading() && shown.loader()->localURL().has_value();
        };
        pager.start();
        MainThreadStallProbe probe;
        const QDeadlineTimer deadline(std::chrono::minutes(3));
        PagedRun run;
        run.stalls = probe.measureWhile([&] { return deadline.hasExpired() || (paged == pages && lastPageIn()); });
        pager.stop();
        run.reached = shown.index() == pages && shown.loader()->localURL().has_value();
        return run;
    }
    // Closes every viewer at once, as a sign-out does.
    void closeAll() {
        presenter_.reset();
        runUntil([&] { return controller() == nullptr; });
    }

private:
    QtDelayedStepScheduler steps_;
    ImmersiveViewerPresenter presenter_{steps_};
    SceneRestoration restoration_;
    ImmersiveLayerModel layer_{presenter_, restoration_, steps_};
    QQmlEngine engine_;
    std::unique_ptr<QObject> window_;
    std::string error_;
};

// A benchmark program's main: the allocator tuned as the program tunes it (its resident memory is
// measured), the application (offscreen without a display), the Fusion style, then the benchmarks
// `registerAll` registers.
inline int runViewerBenchmarks(int argc, char** argv, const std::function<void()>& registerAll) {
    tuneAllocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kestrune::bench
