// The viewer's 50-page run with its whole chrome and capture header, against the bare pages in the
// same run: paging through 50 photos on the loopback server, one → every 300 ms, each page
// downloading its original (whose embedded date the header reads) and decoding it off the main
// thread. It prints the main thread's stall p99 and worst for both, and the ratio of the p99s.
// Goals: no gap over 16 ms with the chrome, and its p99 within 1.1 × the bare viewer's.
#include "support/MainThreadStallProbe.hpp"
#include "support/ViewerBenchWorld.hpp"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using namespace kestrune;
using namespace kestrune::bench;

constexpr int kPages = 50;

// The layer's viewers with their pages only: no chrome, no header, no sheets.
constexpr const char* bareViewerQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property ImmersiveLayerModel layerModel
    visible: true
    color: "#4a6f8a"
    Repeater {
        model: window.layerModel
        delegate: ImmersivePageHost {
            required property PhotosImmersiveViewerModel viewer
            width: window.width
            height: window.height
            context: viewer.context
        }
    }
}
)";

// A phone-sized JPEG original, 4032 × 3024, in a gradient of its own.
std::string photoOriginal(int hue) {
    QImage image(4032, 3024, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor::fromHsv(hue % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 120, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes.toStdString();
}

// Pages through `items` in a window made with `qml`; the stalls while it does, or none when the
// viewer did not reach the last page with its original.
std::optional<MainThreadStallProbe::Report> pageThrough(ViewerBenchWorld& world, const std::vector<ZorvaneShareItem>& items,
                                                        const char* qml) {
    ViewerBenchWindow window(world, QSize(1280, 800), qml);
    if (!window.error().empty()) {
        std::fprintf(stderr, "%s\n", window.error().c_str());
        return std::nullopt;
    }
    runUntil([&] { return window.window()->isExposed(); });
    ImmersivePageController* controller = window.openWithFirstOriginal(items);
    if (!controller) {
        std::fprintf(stderr, "the viewer did not open with its first original\n");
        return std::nullopt;
    }
    const auto run = window.pageForward(*controller, kPages);
    window.closeAll();
    if (!run.reached) return std::nullopt;
    return run.stalls;
}

void chromeAgainstBare(benchmark::State& state) {
    ViewerBenchWorld world;
    std::vector<ZorvaneShareItem> items;
    std::vector<std::string> originals;
    for (int hue = 0; hue < 4; ++hue) originals.push_back(photoOriginal(hue * 90));
    for (int i = 0; i <= kPages; ++i) {
        items.push_back(world.addPhotoWithPreview("p" + std::to_string(i), "IMG_" + std::to_string(2000 + i) + ".JPG",
                                                  originals[static_cast<std::size_t>(i) % originals.size()], i * 11));
    }
    for (auto _ : state) {
        const auto full = pageThrough(world, items, viewerLayerQml);
        const auto bare = pageThrough(world, items, bareViewerQml);
        if (!bare || !full) {
            state.SkipWithError("a viewer did not reach the last page with its original");
            return;
        }
        state.counters["bare_stall_p99_ms"] = bare->p99Ms;
        state.counters["bare_stall_worst_ms"] = bare->worstMs;
        state.counters["chrome_stall_p99_ms"] = full->p99Ms;
        state.counters["chrome_stall_worst_ms"] = full->worstMs;
        state.counters["chrome_over_bare_p99"] = bare->p99Ms > 0 ? full->p99Ms / bare->p99Ms : 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runViewerBenchmarks(argc, argv, [] {
        benchmark::RegisterBenchmark("page_50_photos_chrome_against_bare", chromeAgainstBare)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    });
}
