// The preview beside a grid cell's menu, for an item whose presentation preview is in memory: from
// its appearance (the view made) to the first frame that shows that picture in a box of its shape.
// It counts the frames swapped up to and including that one (goal: 1) and the time it took. Run it
// on a real GL display (xvfb-run) to draw as the desktop draws; offscreen draws in software.
#include "support/ViewerBenchWorld.hpp"
#include "viewer/ui/LibraryContextMediaPreviewModel.hpp"

#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using namespace kestrune;
using namespace kestrune::bench;
using Clock = std::chrono::steady_clock;

// The preview of `item`, made while `shown`, over a grey stand-in for the grid.
constexpr const char* previewWindowQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property ShareViewModel shareModel
    property var item: ({})
    property bool shown: false
    visible: true
    color: "#8a8a8a"
    Loader {
        x: 40
        y: 40
        active: window.shown
        sourceComponent: LibraryContextMediaPreview {
            item: window.item
            shareViewModel: window.shareModel
        }
    }
}
)";

void previewToFirstFrame(benchmark::State& state) {
    ViewerBenchWorld world;
    std::vector<ZorvaneShareItem> items;
    for (int i = 0; i < 20; ++i) {
        const std::string id = "p" + std::to_string(i);
        ZorvaneShareItem item = world.addFile(id, id + ".jpg", "image/jpeg", "never fetched: memory has the preview");
        // Shapes from a panorama to a tall picture.
        QImage preview(768, 320 + 40 * i, QImage::Format_RGB32);
        preview.fill(QColor::fromHsv(i * 17 % 360, 180, 200));
        world.cachePreview(item, preview);
        items.push_back(std::move(item));
    }
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(QByteArray(previewWindowQml), QUrl(QStringLiteral("qrc:/KestruneBench/ContextPreview.qml")));
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{"shareModel", QVariant::fromValue(&world.model)}}));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    window->resize(1280, 800);
    runUntil([&] { return window->isExposed(); });

    std::vector<double> frames;
    std::vector<double> milliseconds;
    int round = 0;
    for (auto _ : state) {
        const ZorvaneShareItem& item = items[static_cast<std::size_t>(round++ % 20)];
        int swapped = 0;
        std::optional<int> shownAt;
        Clock::time_point shown;
        // Read when the frame is done: what the frame just swapped was drawn from.
        QMetaObject::Connection connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            ++swapped;
            if (shownAt) return;
            QQuickItem* view = findItem(window->contentItem(), QStringLiteral("contextPreview"));
            auto* model = view ? view->property("viewModel").value<LibraryContextMediaPreviewModel*>() : nullptr;
            if (model && model->cachedImage()->hasImage() && view->size() == model->previewSize() &&
                model->cachedAspectRatio()) {
                shownAt = swapped;
                shown = Clock::now();
            }
        });
        const Clock::time_point start = Clock::now();
        root->setProperty("item", QVariant::fromValue(item));
        root->setProperty("shown", true);
        const bool done = runUntil([&] { return shownAt.has_value(); }, 30);
        QObject::disconnect(connection);
        if (!done) {
            state.SkipWithError("the cached preview never reached the screen");
            return;
        }
        frames.push_back(*shownAt);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
        state.PauseTiming();
        root->setProperty("shown", false);
        runUntil([&] { return findItem(window->contentItem(), QStringLiteral("contextPreview")) == nullptr; });
        state.ResumeTiming();
    }
    state.counters["frames_median"] = median(frames);
    state.counters["frames_worst"] = percentile(frames, 1.0);
    state.counters["ms_median"] = median(milliseconds);
    state.counters["ms_worst"] = percentile(milliseconds, 1.0);
    std::printf("context preview: frames to the cached picture median %.0f, worst %.0f (goal <= 1)\n", median(frames),
                percentile(frames, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runViewerBenchmarks(argc, argv, [] {
        benchmark::RegisterBenchmark("context_preview_to_first_cached_frame", previewToFirstFrame)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
    });
}
