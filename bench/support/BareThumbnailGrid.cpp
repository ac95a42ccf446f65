/*
 * Builds an offscreen-capable window of thumbnail cells from QML text, moves its content down on a
 * timer and records the main thread's stalls with the peak threads and thumbnail bytes. The items
 * travel twice: as variant maps to the cells, and unchanged to the prefetcher, so both lists must
 * keep the same order. The timer, the cells and the probe share the main thread's event loop. The
 * window is destroyed first and the preview work awaited next, so the caller may let the model go
 * once a scroll has returned.
 */
#include "support/BareThumbnailGrid.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "media-cache/ui/ZorvaneThumbnailPrefetcher.hpp"
#include "share-model/ui/ShareViewModel.hpp"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrune::bench {

namespace {

// The object name is what findGrid looks for, in both layouts. The required properties have to be
// supplied when the window is created.
const QByteArray gridQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property ShareViewModel viewModel
    required property var items
    width: 800
    height: 600
    visible: true
    Loader {
        anchors.fill: parent
        active: window.viewModel !== null
        sourceComponent: GridView {
            objectName: "grid"
            cellWidth: 100
            cellHeight: 100
            model: window.items
            delegate: ZorvaneShareMediaThumbnail {
                required property var modelData
                width: 100
                height: 100
                shareViewModel: window.viewModel
                item: modelData
                backgroundColor: "#202020"
            }
        }
    }
}
)";

// The same cells in rows of 8 that the view hands on as they scroll out, as the library's grids
// are built; each cell follows its row's index.
const QByteArray rowsQml = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property ShareViewModel viewModel
    required property var items
    required property int rows
    width: 800
    height: 600
    visible: true
    Loader {
        anchors.fill: parent
        active: window.viewModel !== null
        sourceComponent: ListView {
            objectName: "grid"
            model: window.rows
            reuseItems: true
            delegate: Item {
                id: row
                required property int index
                width: 800
                height: 100
                Repeater {
                    model: 8
                    ZorvaneShareMediaThumbnail {
                        required property int index
                        x: index * 100
                        width: 100
                        height: 100
                        shareViewModel: window.viewModel
                        item: window.items[row.index * 8 + index] ?? ({})
                        backgroundColor: "#202020"
                    }
                }
            }
        }
    }
}
)";

// Searches depth first through the visual children, an item before its descendants, and gives null
// while the Loader has not yet put its view in the tree.
QQuickItem* findGrid(QQuickItem* item) {
    if (item->objectName() == QLatin1String("grid")) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findGrid(child)) return found;
    }
    return nullptr;
}

}  // namespace

// For "Threads:" followed by a tab and 37, substr(8) drops the label and stoi skips the tab,
// giving 37. The result is 0 if the file cannot be read or has no such line.
int processThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return 0;
}

void waitForPreviewWorkToEnd() {
    auto& prefetcher = ZorvaneThumbnailPrefetcher::shared();
    // A list of its own, with no model, replaces and cancels the running warming.
    ZorvaneShareItem none;
    none.id = "none";
    prefetcher.prefetch(none.id, {none}, 1, nullptr);
    // Both have to be idle. Events run for at most 10 ms a turn, so that whatever the jobs post to
    // this thread is handled while waiting.
    while (prefetcher.isRunning() || ZorvaneSharePreviewViewLoads::pool().pendingJobs() != 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

BareThumbnailGrid::Run BareThumbnailGrid::scroll(ShareViewModel& model, const std::vector<ZorvaneShareItem>& items,
                                                  Layout layout) {
    // The keys zorvaneShareItemFromVariant reads that these items carry.
    QVariantList maps;
    maps.reserve(qsizetype(items.size()));
    for (const auto& item : items) {
        maps.append(QVariantMap{{"id", QString::fromStdString(item.id)},
                                {"kind", QString::fromStdString(item.kind)},
                                {"name", QString::fromStdString(item.name.value_or(""))},
                                {"size", qint64(item.size.value_or(0))}});
    }
    Run run;
    run.threadsBefore = processThreadCount();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    const bool rows = layout == Layout::reusedRows;
    component.setData(rows ? rowsQml : gridQml, QUrl(QStringLiteral("qrc:/KestruneBench/Grid.qml")));
    QVariantMap properties{{"viewModel", QVariant::fromValue(&model)}, {"items", maps}};
    // Rounds up: 10,000 items make 1,250 rows and 10,001 make 1,251, the last with seven cells
    // that fall back to an empty item.
    if (rows) properties.insert("rows", int((items.size() + columns - 1) / columns));
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) throw std::runtime_error(component.errorString().toStdString());
    QQuickItem* grid = nullptr;
    while (!(grid = findGrid(window->contentItem()))) QCoreApplication::processEvents();

    // The offset at which the last row touches the window's bottom: 1,250 rows give 125,000 - 600
    // = 124,400. With 48 items or fewer it is not above zero, so the scroll counts as finished
    // from the start.
    const double end = double((items.size() + columns - 1) / columns) * cell - height;
    QTimer scroller;
    scroller.setInterval(tickMilliseconds);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        const double y = std::min(end, grid->property("contentY").toDouble() + stepPerTick);
        grid->setProperty("contentY", y);
        // Turns the offset into the first item of the top row: 350 lies in row 3, so item 24. The
        // bound keeps the index inside the list.
        const std::size_t top = std::min(items.size() - 1, std::size_t(y / cell) * columns);
        ZorvaneThumbnailPrefetcher::shared().prefetch(items[top].id, items, 24, &model);
        // Sampled once per tick, so a thread that comes and goes between two ticks is not seen.
        run.peakThreads = std::max(run.peakThreads, processThreadCount());
        run.peakThumbnailBytes =
            std::max(run.peakThumbnailBytes, ZorvaneSharePreviewImages::shared().thumbnailBytes());
    });
    scroller.start();
    MainThreadStallProbe probe;
    run.stalls = probe.measureWhile([&] { return grid->property("contentY").toDouble() >= end; });
    // The timer's handler uses the raw grid pointer, so it must stop before the window that owns
    // the grid is destroyed. The window goes before the wait, so its cells can ask for no more
    // loads.
    scroller.stop();
    root.reset();
    waitForPreviewWorkToEnd();
    return run;
}

}  // namespace kestrune::bench
