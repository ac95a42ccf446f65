// The People screen over the in-process test server: 500 people, each with a cover picture and a
// face box, shown three to a row in an 800 × 600 window and scrolled from the first row to the
// last while their portraits load (each a presentation preview, cut around the face on a worker).
// - scroll_people_500: a step down every 16 ms for about five seconds, then until the portraits
//   in view have loaded. Measured: the main-thread gaps (goals: p99 <= 16 ms, worst <= 50 ms),
//   and the peak of the presentation images the shared preview images hold, against their budget.
// Run under xvfb-run to draw through a real window system; offscreen otherwise.
#include "collections/ui/PeopleModel.hpp"
#include "support/CollectionsBenchWorld.hpp"

#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

const std::string account = "acct-people";
constexpr int kPeople = 500;

// A 600 × 900 picture with a lighter square where the face box says.
std::shared_ptr<const std::string> portraitJpeg(QColor color) {
    QImage image(600, 900, QImage::Format_RGB32);
    image.fill(color.darker(160));
    for (int y = 270; y < 360; ++y) {
        for (int x = 240; x < 360; ++x) image.setPixelColor(x, y, color);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return std::make_shared<const std::string>(bytes.toStdString());
}

struct PeopleWorld : CollectionsBenchWorld {
    PeopleWorld() {
        server.addAccount(account, account);
        libraries.addSpace(account, "vault", "Vault", "owner");
        ZorvaneLibraryServerState& library = libraries.library(account);
        std::vector<std::shared_ptr<const std::string>> pictures;
        for (int i = 0; i < 32; ++i) pictures.push_back(portraitJpeg(QColor::fromHsv((i * 47) % 360, 160, 230)));
        for (int p = 0; p < kPeople; ++p) {
            const std::string item = "face-" + std::to_string(p);
            const nlohmann::json cover = {{"id", item}, {"kind", "file"}, {"name", item + ".jpg"},
                                          {"mime", "image/jpeg"}, {"size", 1000 + p}, {"preview_revision", 1}};
            library.addItem("vault", cover);
            library.addPerson({{"id", "person-" + std::to_string(p)},
                               {"name", p % 3 ? "Person " + std::to_string(p) : ""},
                               {"pinned", p % 40 == 0 ? 1 : 0},
                               {"face_count", 3},
                               {"cover_item_id", item},
                               {"cover_item", cover},
                               {"cover_face", {{"x", 0.4}, {"y", 0.3}, {"width", 0.2}, {"height", 0.1}}}});
            previews.setPreview(item, pictures[std::size_t(p) % pictures.size()],
                                pictures[std::size_t(p) % pictures.size()]);
        }
        library.setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", true},
                                {"people_mode", "cloud"}});
    }
};

PeopleWorld& peopleWorld() {
    static PeopleWorld shared;
    return shared;
}

const QByteArray kScaffold = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property PeopleModel viewModel
    width: 800
    height: 600
    visible: true
    PeopleView {
        anchors.fill: parent
        viewModel: window.viewModel
    }
}
)";

struct ScrollFigures {
    MainThreadStallProbe::Report stalls;
    std::int64_t peakBytes = 0;
    std::int64_t peakCount = 0;
    double scrolledMs = 0;
};
ScrollFigures worstFigures;

void scrollPeople(benchmark::State& state) {
    PeopleWorld& w = peopleWorld();
    for (auto _ : state) {
        state.PauseTiming();
        // Cold: nothing of an earlier run in memory.
        ZorvaneSharePreviewImages::shared().removeAll(true);
        ShareViewModel model(w.share.services);
        w.signIn(model, account);
        const auto restoration = w.restoration("restoration", account);
        PeopleModel people(model, *restoration);

        auto shown = std::make_unique<CollectionsBenchWindow>(kScaffold, QStringLiteral("People"), &people);
        if (!shown->window()) {
            state.SkipWithError(shown->error().c_str());
            return;
        }
        QQuickItem* grid = shown->find(QStringLiteral("people.grid"));
        const auto rowCount = [&] { return grid ? grid->property("count").toInt() : 0; };
        if (!grid || !waitUntil([&] { return rowCount() == kPeople && !model.hasRunningWork(); })) {
            state.SkipWithError("the people did not load");
            return;
        }
        state.ResumeTiming();

        ScrollFigures run;
        const auto sample = [&] {
            const ZorvaneSharePreviewImages& images = ZorvaneSharePreviewImages::shared();
            run.peakBytes = std::max(run.peakBytes, images.presentationBytes());
            run.peakCount = std::max(run.peakCount, images.presentationCount());
        };
        const auto start = std::chrono::steady_clock::now();
        MainThreadStallProbe probe;
        probe.start();
        scrollToEnd(grid, Qt::Vertical, sample);
        run.scrolledMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The last screen's portraits.
        waitUntil(
            [&] {
                sample();
                return !model.hasRunningWork() && ZorvaneSharePreviewImages::shared().presentationCount() > 0;
            },
            20);
        run.stalls = probe.stop();

        state.PauseTiming();
        shown.reset();
        if (run.stalls.worstMs >= worstFigures.stalls.worstMs) worstFigures = run;
        state.ResumeTiming();
    }
    state.counters["stall_p99_ms"] = worstFigures.stalls.p99Ms;
    state.counters["stall_worst_ms"] = worstFigures.stalls.worstMs;
    state.counters["presentation_peak_mib"] = double(worstFigures.peakBytes) / (1024.0 * 1024.0);
    state.counters["presentation_peak_count"] = double(worstFigures.peakCount);
}

void printSummary() {
    if (worstFigures.scrolledMs == 0) return;
    const auto budget = ZorvaneSharePreviewImages::presentationBudget;
    std::printf("\nPeople screen, %d people scrolled top to bottom in %.0f ms while portraits load, the worst run:\n",
                kPeople, worstFigures.scrolledMs);
    std::printf("main-thread gaps: p99 %.2f ms (goal <= 16), worst %.2f ms (goal <= 50)\n", worstFigures.stalls.p99Ms,
                worstFigures.stalls.worstMs);
    std::printf("presentation images at the peak: %.1f MiB of %.1f MiB, %lld of %lld images\n",
                double(worstFigures.peakBytes) / (1024.0 * 1024.0), double(budget.bytes) / (1024.0 * 1024.0),
                static_cast<long long>(worstFigures.peakCount), static_cast<long long>(budget.count));
}

}  // namespace

int main(int argc, char** argv) {
    return runDrawingBenchmark(argc, argv, "scroll_people_500", scrollPeople, 2, printSummary);
}
