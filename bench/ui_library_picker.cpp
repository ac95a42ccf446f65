// The Live Photo picker over a library of 500 Live Photos, offscreen: the time from asking for the
// picker to the first frame in which every tile of its first screen shows its thumbnail, and the
// p50, p99 and worst gap of the main thread's event loop on the way (a MainThreadStallProbe
// ticking every 2 ms). Each run starts cold: a new image manager and picker, nothing cached.
//   first_screen_jpeg       stills are 1600 × 1200 JPEGs made here
//   first_screen_real_heic  stills are the real camera HEICs of ../shared (skipped when absent),
//                           with and without embedded thumbnails, 1.5 MB on average
// Goals (judgement): the first screen within 1 s for JPEG, and no main-thread gap over 50 ms.
#include "../tests/support/ui/PictureFixtures.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "platform/ui/LibraryImageManager.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "platform/ui/LibraryPickerModel.hpp"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>

// Pulls the statically linked QML plugin into the executable, so that "import Kestrune.Ui" in
// kScaffold can resolve.
Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using namespace kestrune;
using namespace kestrune::testing;
using kestrune::bench::MainThreadStallProbe;
namespace fs = std::filesystem;

constexpr int kAssets = 500;

// A failed open leaves the stream in a failed state too, so the one check after the write covers
// both cases.
void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const QByteArray kScaffold = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Ui

ApplicationWindow {
    id: window
    required property LibraryPickerModel picker
    width: 900
    height: 700
    visible: true
    LibraryPickerDialog { viewModel: window.picker }
}
)";

// A still with what its library entry needs. contentIdentifier also goes into the paired movie,
// which is how the two halves name each other.
struct Still {
    Bytes bytes;
    std::string contentIdentifier;
    std::string extension;
    std::string type;
};

// A library of `kAssets` Live Photos whose stills cycle through `stills`.
std::unique_ptr<FolderPhotoLibrary> makeLibrary(const fs::path& root, const std::vector<Still>& stills) {
    auto library = std::make_unique<FolderPhotoLibrary>(root / "library");
    const fs::path camera = root / "camera";
    fs::create_directories(camera);
    for (int i = 0; i < kAssets; ++i) {
        // With 25 stills, asset 27 takes still 2, and each still serves 20 assets. An empty list
        // would divide by zero, so callers must pass at least one still.
        const Still& still = stills[std::size_t(i) % stills.size()];
        const std::string name = "IMG_" + std::to_string(1000 + i);
        writeBytes(camera / (name + still.extension), still.bytes);
        writeBytes(camera / (name + ".MOV"), livePhotoMovie(still.contentIdentifier, std::nullopt));
        AssetCreationRequest request;
        // Dates rise by one per asset, so no two assets tie when ordered by date.
        request.creationDate = Date{1700000000.0 + i};
        request.resources = {{AssetResourceType::photo, camera / (name + still.extension), name + still.extension, still.type},
                             {AssetResourceType::pairedVideo, camera / (name + ".MOV"), name + ".MOV",
                              "com.apple.quicktime-movie"}};
        library->createAsset(request);
        // Clearing the pair after each import keeps at most one pair in the camera folder, instead
        // of a second copy of the whole library.
        fs::remove(camera / (name + still.extension));
        fs::remove(camera / (name + ".MOV"));
    }
    return library;
}

// Paints a picture that differs by index. The hue moves 47 degrees a step (index 8 gives 376 % 360
// = 16), and the circle's centre stays between x = 300 and 1299, so its radius of 160 never leaves
// the picture.
QImage landscape(int index) {
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    const int hue = (index * 47) % 360;
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    sky.setColorAt(1, QColor::fromHsv(hue, 40, 255));
    painter.fillRect(0, 0, 1600, 800, sky);
    painter.fillRect(0, 800, 1600, 400, QColor::fromHsv((hue + 120) % 360, 160, 120));
    painter.setBrush(QColor::fromHsv((hue + 40) % 360, 200, 255));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(300 + (index * 137) % 1000, 350), 160, 160);
    return image;
}

std::vector<Still> jpegStills() {
    std::vector<Still> stills;
    for (int i = 0; i < 25; ++i) {
        // The same identifier goes into the JPEG and into the Still, from which makeLibrary hands
        // it to the movie.
        const std::string id = Uuid::random().toString();
        stills.push_back({jpegPicture(landscape(i), 1, id), id, ".JPG", "public.jpeg"});
    }
    return stills;
}

// The real HEICs that carry a content identifier, as the manifest lists them.
std::vector<Still> realHeicStills(const fs::path& folder) {
    std::vector<Still> stills;
    std::ifstream manifest(folder / "MANIFEST.tsv");
    std::string line;
    // The first line is dropped unread. If the manifest is missing, both reads fail and the result
    // is empty.
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::vector<std::string> cells;
        std::stringstream stream(line);
        std::string cell;
        while (std::getline(stream, cell, '\t')) cells.push_back(cell);
        // Cell 0 is the file name, cell 2 the kind, cell 3 the content identifier. getline yields
        // no cell after a trailing tab, so a row ending in an empty identifier has three cells and
        // fails the size test before cells[3] is touched.
        if (cells.size() < 4 || cells[2] != "still" || cells[3].empty()) continue;
        const std::string file = cells[0];
        const std::string lower = QString::fromStdString(file).toLower().toStdString();
        // The length test comes first because size() - 5 would wrap around for a shorter name.
        if (lower.size() < 5 || lower.substr(lower.size() - 5) != ".heic") continue;
        stills.push_back({readBytes(folder / file), cells[3], ".HEIC", "public.heic"});
    }
    return stills;
}

void firstScreen(benchmark::State& state, const std::vector<Still>& stills) {
    QTemporaryDir root;
    // Built once and shared by the runs, since importing 500 assets is not what is measured. The
    // directory is declared first, so it outlives the library.
    const auto library = makeLibrary(root.path().toStdString(), stills);

    double totalMs = 0;
    int tiles = 0;
    MainThreadStallProbe::Report worst;
    for (auto _ : state) {
        state.PauseTiming();
        // Locals are destroyed in reverse order, so the window, which holds a pointer to the
        // picker, goes before the picker, and the picker before the image manager.
        LibraryImageManager images(*library);
        LibraryPickerModel picker(LibraryPickerModel::Kind::livePhotos, *library, images);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kScaffold, QUrl(QStringLiteral("qrc:/KestruneBench/Scaffold.qml")));
        // The picker is a required property, so it has to be supplied at creation. If creation
        // fails, the object is null and the cast below reports it.
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{QStringLiteral("picker"), QVariant::fromValue(&picker)}}));
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        if (!window) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        // The window is up and drawn before the picker is asked for.
        bool drawn = false;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
        while (!drawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

        // Done at the first frame after every tile of the first screen showed its thumbnail.
        bool screenComplete = false;
        // Completion takes two steps: thumbnailReady sets screenComplete, then the next
        // frameSwapped sets this and takes the time.
        bool firstScreenDrawn = false;
        int shown = 0;
        std::chrono::steady_clock::time_point drawnAt;
        // Tells whether the first screen is full, by searching the live item tree. It is false
        // until the grid exists, loading has ended and there are rows.
        const auto complete = [&] {
            QQuickItem* grid = nullptr;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (item->objectName() == QStringLiteral("pickerGrid")) grid = item;
                for (QQuickItem* child : item->childItems()) walk(child);
            };
            walk(window->contentItem());
            if (!grid || picker.loading() || picker.rowCount() == 0) return false;
            // Grid and tiles are compared in scene coordinates, which take scrolling and nesting
            // into account.
            const QRectF view = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
            int count = 0;
            // Walks depth first and stops at the first visible tile without its picture. Partly
            // visible tiles count: with a grid from y = 100 to 600, a tile at 590 to 710 must be
            // loaded, one at 600 to 720 need not be.
            std::function<bool(QQuickItem*)> loaded = [&](QQuickItem* item) {
                if (item->objectName() == QStringLiteral("tileThumbnail") && item->isVisible() &&
                    item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(view)) {
                    ++count;
                    if (!item->property("loaded").toBool()) return false;
                }
                for (QQuickItem* child : item->childItems()) {
                    if (!loaded(child)) return false;
                }
                return true;
            };
            const bool all = loaded(grid);
            shown = count;
            // Without the count test, a grid whose tiles are not yet made would pass, as nothing
            // in it is unloaded.
            return all && count > 0;
        };
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (screenComplete && !firstScreenDrawn) {
                firstScreenDrawn = true;
                drawnAt = std::chrono::steady_clock::now();
            }
        });
        QObject::connect(&picker, &LibraryPickerModel::thumbnailReady, window, [&] {
            if (!screenComplete && complete()) {
                screenComplete = true;
                // Requests one more frame. If nothing else needed repainting, no frameSwapped
                // would follow and the wait below would not end.
                window->update();
            }
        });
        state.ResumeTiming();

        const auto asked = std::chrono::steady_clock::now();
        MainThreadStallProbe probe;
        // Started before present(), so that work done inside that call shows up as a gap as well.
        probe.start();
        picker.present();
        while (!firstScreenDrawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const auto report = probe.stop();

        state.PauseTiming();
        totalMs += std::chrono::duration<double, std::milli>(drawnAt - asked).count();
        tiles = shown;
        // Keeps the whole report of the run with the longest gap, so p50 and p99 come from that
        // run and are not maxima of their own.
        if (report.worstMs > worst.worstMs) worst = report;
        picker.cancel();
        state.ResumeTiming();
    }
    // A mean over the runs, taken from asked to drawnAt, not from the benchmark's own timer.
    state.counters["first_screen_ms"] = totalMs / double(state.iterations());
    state.counters["tiles"] = tiles;
    state.counters["stall_p50_ms"] = worst.p50Ms;
    state.counters["stall_p99_ms"] = worst.p99Ms;
    state.counters["stall_worst_ms"] = worst.worstMs;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to precede QGuiApplication, which picks its platform plugin when constructed. A value
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    benchmark::Initialize(&argc, argv);

    // The benchmark lambdas capture this list and heic by reference and run later, so both must
    // live until RunSpecifiedBenchmarks returns.
    const auto jpeg = jpegStills();
    benchmark::RegisterBenchmark("first_screen_jpeg", [&](benchmark::State& s) { firstScreen(s, jpeg); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    const fs::path shared = fs::path(KESTRUNE_SHARED_DIR) / "fixtures" / "livephoto-real";
    std::vector<Still> heic;
    if (fs::exists(shared)) heic = realHeicStills(shared);
    // An empty list also covers a folder without usable stills, and keeps makeLibrary from getting
    // nothing to cycle through.
    if (!heic.empty()) {
        benchmark::RegisterBenchmark("first_screen_real_heic", [&](benchmark::State& s) { firstScreen(s, heic); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
