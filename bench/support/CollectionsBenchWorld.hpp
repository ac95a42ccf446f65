#pragma once

// What the Collections benchmarks share: the in-process test server with per-account libraries
// and preview routes, a window's sharing model signed in to it, and a window made from QML around
// one view model. Programs that include it link the test support and the QML module's plugin.
#include "collections/ui/CollectionsRootModel.hpp"
#include "collections/ui/LibraryMapModel.hpp"
#include "photos/ui/ImmersiveIdlePresenter.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "share-model/ui/ShareViewModel.hpp"
#include "support/PhotosBenchPage.hpp"

#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::bench {

// The server and the process-wide pieces a window's sharing model needs; worlds derive from it.
using CollectionsBenchWorld = ServerBenchWorld;

// A shown window made from `qml`, a Window whose required property `viewModel` gets `viewModel`.
class CollectionsBenchWindow {
public:
    CollectionsBenchWindow(const QByteArray& qml, const QString& name, QObject* viewModel) {
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine_);
        component.setData(qml, QUrl(QStringLiteral("qrc:/KestruneBench/") + name + QStringLiteral(".qml")));
        root_.reset(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}}));
        window_ = qobject_cast<QQuickWindow*>(root_.get());
        if (!window_) error_ = component.errorString().toStdString();
    }
    // The views go before their window, while what they bind to is still there.
    ~CollectionsBenchWindow() {
        if (window_) qDeleteAll(window_->contentItem()->childItems());
    }
    // Null when the QML did not make a window; error() says why.
    QQuickWindow* window() const { return window_; }
    const std::string& error() const { return error_; }
    QQuickItem* find(const QString& objectName) const {
        return window_ ? findNamed(window_->contentItem(), objectName) : nullptr;
    }

private:
    QQmlEngine engine_;
    std::unique_ptr<QObject> root_;
    QQuickWindow* window_ = nullptr;
    std::string error_;
};

// The map page of a window signed in to `world` as `account`, with `region` as its stored region:
// the sharing model, the window's restoration, the Collections page and its map model.
struct MapBenchPage {
    MapBenchPage(ServerBenchWorld& world, const std::string& account, std::vector<double> region)
        : MapBenchPage(
              world.share.services, [&](ShareViewModel& signingIn) { world.signIn(signingIn, account); },
              world.restoration("restoration", account), account, std::move(region)) {}
    // The same over any server: `signIn` signs the model in as `account`; `restoration` is bound
    // and active for it.
    MapBenchPage(ShareServices& services, const std::function<void(ShareViewModel&)>& signIn,
                 std::unique_ptr<SceneRestorationModel> windowRestoration, const std::string& account,
                 std::vector<double> region)
        : model(services), restoration(std::move(windowRestoration)) {
        signIn(model);
        restoration->restoration().update(account, [&](SceneSnapshot& snapshot) { snapshot.mapRegion = region; });
        page = std::make_unique<CollectionsRootModel>(model, *restoration, presenter, &steps);
        map = page->makeMapModel(&owner);
    }

    ShareViewModel model;
    std::unique_ptr<SceneRestorationModel> restoration;
    ImmersiveIdlePresenter presenter;
    QtDelayedStepScheduler steps;
    std::unique_ptr<CollectionsRootModel> page;
    // Owns the map model, which goes before its page.
    QObject owner;
    LibraryMapModel* map = nullptr;
};

// The library map alone in an 800 × 600 window, for CollectionsBenchWindow.
inline const QByteArray mapWindowQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property LibraryMapModel viewModel
    width: 800
    height: 600
    visible: true
    LibraryMapView {
        anchors.fill: parent
        viewModel: window.viewModel
    }
}
)";

// Moves a Flickable from where it is to its far end along `axis` in about `milliseconds` of 16 ms
// steps, `onStep` after each, and returns once there. The end is read at every step: a list learns
// its length as it makes its rows.
inline void scrollToEnd(QQuickItem* view, Qt::Orientation axis, const std::function<void()>& onStep,
                        int milliseconds = 5000) {
    const bool across = axis == Qt::Horizontal;
    const char* offset = across ? "contentX" : "contentY";
    const auto end = [&] {
        return across ? view->property("originX").toDouble() + view->property("contentWidth").toDouble() +
                            view->property("rightMargin").toDouble() - view->width()
                      : view->property("originY").toDouble() + view->property("contentHeight").toDouble() +
                            view->property("bottomMargin").toDouble() - view->height();
    };
    const auto at = [&] { return view->property(offset).toDouble(); };
    const double step = std::max((end() - at()) / (milliseconds / 16.0), 1.0);
    QTimer scroller;
    scroller.setTimerType(Qt::PreciseTimer);
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, &scroller, [&] {
        view->setProperty(offset, std::min(end(), at() + step));
        if (onStep) onStep();
    });
    scroller.start();
    waitUntil([&] {
        if (onStep) onStep();
        return at() >= end() - 0.5;
    });
}

// A benchmark of a program that draws views: its name, its run and how often it runs.
struct DrawingBenchmark {
    const char* name;
    std::function<void(benchmark::State&)> run;
    int iterations;
};

// The program's main for benchmarks that draw views: offscreen unless a display is given (run it
// under xvfb-run to draw through a real window system), the views' preview pool running,
// `benchmarks` registered in their order, and `summary` printed after the table.
inline int runDrawingBenchmarks(int argc, char** argv, const std::vector<DrawingBenchmark>& benchmarks,
                                const std::function<void()>& summary) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    ZorvaneSharePreviewViewLoads previewLoads;
    benchmark::Initialize(&argc, argv);
    for (const DrawingBenchmark& registered : benchmarks) {
        benchmark::RegisterBenchmark(registered.name, registered.run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(registered.iterations);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
inline int runDrawingBenchmark(int argc, char** argv, const char* name, void (*run)(benchmark::State&),
                               int iterations, const std::function<void()>& summary) {
    return runDrawingBenchmarks(argc, argv, {{name, run, iterations}}, summary);
}

}  // namespace kestrune::bench
