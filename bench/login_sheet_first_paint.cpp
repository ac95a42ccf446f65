// The sign-in page in the real web engine, offscreen, against the in-process test server:
// (a) the engine start, that is making the process's profile; (b) opening the login view until
// its load finished and (c) until the first grabbed frame shows page content, with the engine
// already running; (d) the proportional set size of the whole process tree (this process and
// the engine's helpers) with the view open and after it closed.
// Goals: first paint at most 0.5 s with the engine running; PSS at most 200 MiB with the page.
#include "sign-in/ui/ZorvaneLoginWebEngine.hpp"
#include "sign-in/ui/ZorvaneShareLoginView.hpp"
#include "support/ZorvaneLoginPage.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "support/ui/WebEngineTesting.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;

namespace {

constexpr const char* scaffold = R"QML(
import QtQuick
import Kestrune.Ui
Window {
    id: root
    required property ZorvaneShareLoginView viewModel
    width: 800
    height: 600
    ZorvaneShareLoginWebView { anchors.fill: parent; viewModel: root.viewModel }
}
)QML";

struct World {
    ZorvaneTestServer server;
    ZorvaneLoginPage page{server};
    World() { trustInWebEngine(server.http()); }
};

World& world() {
    static auto* made = new World;
    return *made;
}

// PSS in MiB of this process and every process below it.
double processTreePssMiB() {
    std::map<int, int> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // The field after the command's closing parenthesis: state, then the parent.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) parents[pid] = fields[1].toInt();
    }
    std::set<int> tree{int(::getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (tree.count(parent) && tree.insert(pid).second) grew = true;
        }
    }
    double kib = 0;
    for (int pid : tree) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:")) kib += line.mid(4).trimmed().split(' ').front().toDouble();
        }
    }
    return kib / 1024.0;
}

void engineStart(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!ZorvaneLoginWebEngine::profile()) {
            state.SkipWithError(ZorvaneLoginWebEngine::startFailure().toStdString().c_str());
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["engine_start_s"] = double(timer.nsecsElapsed()) / 1e9;
    }
}

void openLoginView(benchmark::State& state) {
    World& w = world();
    const QUrl url(QString::fromStdString(w.server.http().url("/login").toString()));
    double loadSum = 0;
    double paintSum = 0;
    double pssWithView = 0;
    for (auto _ : state) {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(scaffold, QUrl(QStringLiteral("qrc:/KestruneBench/Scaffold.qml")));
        ZorvaneShareLoginView view(url, std::string("ada"), std::string(HttpsTestServer::originHost));
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&view)}}));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        window->show();
        QObject* webView = nullptr;
        for (QQuickItem* child : window->contentItem()->childItems()) {
            if (child->objectName() == QStringLiteral("loginWebView")) webView = child;
        }
        auto* recorder = new WebViewRecorder(webView);
        if (!pumpUntil([&] { return recorder->succeededLoads >= 1; })) {
            state.SkipWithError("the login page did not load");
            return;
        }
        const double loaded = double(timer.nsecsElapsed()) / 1e9;
        if (!pumpUntil([&] { return !isBlank(window->grabWindow()); })) {
            state.SkipWithError("the login page never painted");
            return;
        }
        const double painted = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(painted);
        loadSum += loaded;
        paintSum += painted;
        pssWithView = processTreePssMiB();
        view.deactivate();
    }
    const double runs = double(state.iterations());
    state.counters["load_finished_s"] = loadSum / runs;
    state.counters["first_paint_s"] = paintSum / runs;
    state.counters["pss_with_view_mib"] = pssWithView;
    // The view's renderer process ends a little after the view; let the engine settle.
    QElapsedTimer settle;
    settle.start();
    pumpUntil([&] { return settle.elapsed() > 2000; }, std::chrono::seconds(5));
    state.counters["pss_after_close_mib"] = processTreePssMiB();
}

}  // namespace

int main(int argc, char** argv) {
    WebEngineTestProcess process(argc, argv);
    if (!process.isValid()) {
        std::fprintf(stderr, "The web engine's home could not be prepared (is certutil installed?)\n");
        return 1;
    }
    QGuiApplication app(process.argc(), process.argv());
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("engine_start", engineStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("open_login_view", openLoginView)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
