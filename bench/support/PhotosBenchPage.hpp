#pragma once

// The real Photos page over the in-process test server for benchmarks: two accounts, one with
// 10,000 photos and one with 1,000, each with a thumbnail, and one window's page composed as the
// window composes it, 8 columns in an 800 × 600 window. Programs that include it link the test
// support and the QML module's plugin.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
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
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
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

inline World& world() {
    static World shared;
    return shared;
}

// Runs the event loop until `done` holds; false after `seconds`.
inline bool waitUntil(const std::function<bool()>& done, int seconds = 120) {
    QDeadlineTimer deadline(std::chrono::seconds{seconds});
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline const QByteArray pageQml = R"(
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

inline QQuickItem* findNamed(QQuickItem* item, const QString& name) {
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
    double top() const {
        QQuickItem* view = grid();
        return view->property("originY").toDouble() - view->property("topMargin").toDouble();
    }
    // From the newest item to the oldest at the bare grid's pace, `onTick` after each step; the
    // main thread's gaps over the whole way.
    MainThreadStallProbe::Report flingToTop(const std::function<void()>& onTick) {
        QQuickItem* view = grid();
        QTimer flinger;
        flinger.setInterval(BareThumbnailGrid::tickMilliseconds);
        QObject::connect(&flinger, &QTimer::timeout, [&] {
            const double y = std::max(top(), view->property("contentY").toDouble() - BareThumbnailGrid::stepPerTick);
            view->setProperty("contentY", y);
            if (onTick) onTick();
        });
        flinger.start();
        MainThreadStallProbe probe;
        const auto report = probe.measureWhile([&] { return view->property("contentY").toDouble() <= top() + 0.5; });
        flinger.stop();
        return report;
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

}  // namespace kestrune::bench
