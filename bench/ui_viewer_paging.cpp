// Paging the viewer through 50 photos on the loopback server with their presentation previews in
// memory, one → every 300 ms, each page downloading its original and decoding it off the main
// thread. It prints how long the main thread's event loop was kept from running (p50, p99, worst;
// goal: no gap over 16 ms) and the frame intervals' p99; the live threads before and after (flat
// within the pools); the resident memory's growth from the first page to the last (goal ≤ 64 MiB);
// the preview images' peaks against their budgets; and the bytes left in the download folder and
// the staging root (the current item's only).
#include "support/MainThreadStallProbe.hpp"
#include "support/ViewerBenchWorld.hpp"
#include "viewer/ImmersiveMediaFiles.hpp"

#include <QBuffer>
#include <QPainter>
#include <QtQml/qqmlextensionplugin.h>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using namespace kestrune;
using namespace kestrune::bench;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 50;

// A phone photo's original as JPEG: 4032 × 3024 with detail everywhere.
std::string original(int seed) {
    QImage image(4032, 3024, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += 96) {
        for (int x = 0; x < image.width(); x += 96) {
            painter.fillRect(x, y, 96, 96, QColor::fromHsv((x / 96 * 7 + y / 96 * 13 + seed * 29) % 360, 160, 220));
        }
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes.toStdString();
}

std::size_t liveThreads() {
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void pageThrough(benchmark::State& state) {
    ViewerBenchWorld world;
    std::vector<ZorvaneShareItem> items;
    // Four originals in turn: the bytes repeat, the items do not.
    const std::vector<std::string> originals{original(0), original(1), original(2), original(3)};
    for (int i = 0; i <= kPages; ++i) {
        const std::string id = "p" + std::to_string(i);
        items.push_back(world.addPhotoWithPreview(id, "IMG_" + std::to_string(1000 + i) + ".JPG",
                                                  originals[static_cast<std::size_t>(i) % originals.size()], i * 7));
    }
    ViewerBenchWindow window(world, QSize(1280, 800));
    if (!window.error().empty()) {
        state.SkipWithError(window.error().c_str());
        return;
    }
    runUntil([&] { return window.window()->isExposed(); });
    ZorvaneSharePreviewImages& images = ZorvaneSharePreviewImages::shared();

    for (auto _ : state) {
        ImmersivePageController* controller = window.openWithFirstOriginal(items);
        if (!controller) {
            state.SkipWithError("the viewer did not open with its first original");
            return;
        }
        const std::size_t threadsBefore = liveThreads();
        const double residentAfterFirst = residentMiB();
        std::int64_t presentationPeak = images.presentationBytes();
        std::int64_t thumbnailPeak = images.thumbnailBytes();

        std::vector<Clock::time_point> frames;
        QMetaObject::Connection connection = QObject::connect(window.window(), &QQuickWindow::frameSwapped,
                                                              [&] { frames.push_back(Clock::now()); });
        const auto run = window.pageForward(*controller, kPages, [&] {
            presentationPeak = std::max(presentationPeak, images.presentationBytes());
            thumbnailPeak = std::max(thumbnailPeak, images.thumbnailBytes());
        });
        QObject::disconnect(connection);
        if (!run.reached) {
            state.SkipWithError("the viewer did not reach the last page with its original");
            return;
        }
        const auto& stalls = run.stalls;

        std::vector<double> intervals;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            intervals.push_back(std::chrono::duration<double, std::milli>(frames[i] - frames[i - 1]).count());
        }
        state.counters["stall_p50_ms"] = stalls.p50Ms;
        state.counters["stall_p99_ms"] = stalls.p99Ms;
        state.counters["stall_worst_ms"] = stalls.worstMs;
        state.counters["frame_p99_ms"] = percentile(intervals, 0.99);
        state.counters["threads_before"] = double(threadsBefore);
        state.counters["threads_after"] = double(liveThreads());
        state.counters["rss_growth_MiB"] = residentMiB() - residentAfterFirst;
        state.counters["presentation_peak_MiB"] = double(presentationPeak) / (1024.0 * 1024.0);
        state.counters["presentation_budget_MiB"] =
            double(ZorvaneSharePreviewImages::presentationBudget.bytes) / (1024.0 * 1024.0);
        state.counters["thumbnail_peak_MiB"] = double(thumbnailPeak) / (1024.0 * 1024.0);
        state.counters["thumbnail_budget_MiB"] = double(ZorvaneSharePreviewImages::thumbnailBudget.bytes) / (1024.0 * 1024.0);
        state.counters["download_folder_MiB"] = double(bytesBelow(ImmersiveMediaFiles::downloadRoot())) / (1024.0 * 1024.0);
        state.counters["staging_root_bytes"] = double(bytesBelow(ImmersiveMediaFiles::stagingRoot()));
        state.counters["current_original_MiB"] =
            double(std::filesystem::file_size(*controller->loader()->localURL())) / (1024.0 * 1024.0);
        window.closeAll();
    }
}

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runViewerBenchmarks(argc, argv, [] {
        benchmark::RegisterBenchmark("page_50_photos_every_300ms", pageThrough)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    });
}
