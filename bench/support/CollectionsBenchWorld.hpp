#pragma once

// What the Collections benchmarks share: the in-process test server with per-account libraries
// and preview routes, a window's sharing model signed in to it, and a window made from QML around
// one view model. Programs that include it link the test support and the QML module's plugin.
#include "restoration/ui/IOSSceneRestorationModel.hpp"
#include "share-model/ui/IOSShareViewModel.hpp"
#include "support/PhotosBenchPage.hpp"

#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <functional>

#include <memory>
#include <string>

namespace kestrune::bench {

// The server and the process-wide pieces a window's sharing model needs. Worlds derive from it and
// fill the libraries in their constructors.
struct CollectionsBenchWorld {
    // `model` signed in as `account`, its own first work done.
    void signIn(IOSShareViewModel& model, const std::string& account) {
        share.vault.save(server.sessionCookie(server.signIn(account)));
        model.restoreSavedSession();
        waitUntil([&] { return model.isConnected() && !model.isBusy() && !model.hasRunningWork(); });
    }
    // A window's restoration in a folder of its own, bound and active for `account`.
    std::unique_ptr<IOSSceneRestorationModel> restoration(const std::string& folder, const std::string& account) {
        auto made = std::make_unique<IOSSceneRestorationModel>(roots.root() / folder);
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

// The program's main for a benchmark that draws views: offscreen unless a display is given (run it
// under xvfb-run to draw through a real window system), the views' preview pool running, `run`
// registered for `iterations`, and `summary` printed after the table.
inline int runDrawingBenchmark(int argc, char** argv, const char* name, void (*run)(benchmark::State&),
                               int iterations, const std::function<void()>& summary) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    ZorvaneSharePreviewViewLoads previewLoads;
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}

}  // namespace kestrune::bench
