// The library map over 300, 3,000 and 30,000 clusters, all of them in an 800 × 600 view, beside
// the same map with no cluster as the reference of the same run. Each count runs in a client
// process of its own, with the test server in a process of its own too, so that the resident set
// measured is the client's alone: the server's answer text and records, and the allocator pools
// they leave, are not the client's. The client shows the map (each cluster's item with a 400 × 300
// thumbnail, as the development server makes them), waits until every marker shows its picture,
// then drags the map for a second and zooms in and out once, each move left to rest. Before the
// window, the clusters' answer goes through the client twice, as the window will ask for it.
// Measured in the client, from its state signed in with no map asked for: the growth of the
// resident set at its highest (the kernel's high-water mark) and at the end, of the answer alone
// and of everything (goal: below 64 MiB); of it the decoded thumbnails in the picture cache; the
// main-thread gaps once the window is made (goal: worst <= 50 ms) and the marker views.
// Run under xvfb-run to draw through a real window system; offscreen otherwise.
#include "collections/LibraryMapRegion.hpp"
#include "collections/WorldOutlineStore.hpp"
#include "collections/ui/CollectionsRootModel.hpp"
#include "collections/ui/LibraryMapCanvas.hpp"
#include "collections/ui/LibraryMapModel.hpp"
#include "photos/ui/ImmersiveIdlePresenter.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "platform/concurrency/AllocatorTuning.hpp"
#include "support/BestOfRuns.hpp"
#include "support/CollectionsBenchWorld.hpp"
#include "support/WindowPointer.hpp"

#include <QProcess>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

using namespace kestrune;
using namespace kestrune::testing;
using namespace kestrune::bench;

namespace {

const std::string account = "acct-markers";
const char* const clientFlag = "--clusters=";
const char* const serverFlag = "--serve=";

// `count` clusters on a grid inside the stored region (43°–51° N, 2°–18° E), each with an item
// of its own; counts from 1 to 500 in a scattered order.
struct MarkersWorld : CollectionsBenchWorld {
    explicit MarkersWorld(int count) {
        server.addAccount(account, account);
        libraries.addSpace(account, "vault", "Vault", "owner");
        ZorvaneLibraryServerState& library = libraries.library(account);
        std::vector<std::shared_ptr<const std::string>> pictures;
        for (int i = 0; i < 16; ++i) pictures.push_back(jpeg(QColor::fromHsv((i * 47) % 360, 200, 220)));
        const int columns = std::max(1, int(std::ceil(std::sqrt(count * 2.0))));
        const int rows = std::max(1, (count + columns - 1) / columns);
        for (int number = 0; number < count; ++number) {
            const std::string id = std::to_string(number);
            library.addItem("vault", {{"id", "i" + id}, {"kind", "file"}, {"name", "i" + id + ".jpg"},
                                      {"mime", "image/jpeg"}, {"size", 1000}, {"preview_revision", 1}});
            const auto& picture = pictures[std::size_t(number) % pictures.size()];
            previews.setPreview("i" + id, picture, picture);
            const int row = number / columns;
            const int column = number % columns;
            library.addCluster("c-" + id, 43.5 + row * (7.0 / rows), 2.5 + column * (15.0 / columns),
                               1 + (number * 37) % 500, "i" + id);
        }
    }
};

// The server's process: the world for `count` clusters with the account signed in, announced on
// one line ("serving <port> <session cookie> <CA file>"), served until its input closes.
int runServer(int argc, char** argv, int count) {
    QCoreApplication app(argc, argv);
    MarkersWorld world(count);
    const std::string cookie = world.server.signIn(account);
    std::printf("serving %d %s %s\n", world.server.origin().port().value_or(0), cookie.c_str(),
                world.server.http().caCertificateFile().c_str());
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}

// The server's process seen from the client: started for `count` clusters, ended with this.
class ServerProcess {
public:
    ServerProcess(const std::string& program, int count) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QString::fromStdString(program),
                       {QString::fromStdString(serverFlag + std::to_string(count))});
        while (process_.waitForReadyRead(600'000)) {
            if (!process_.canReadLine()) continue;
            std::istringstream line(process_.readLine().toStdString());
            std::string word;
            int port = 0;
            std::string caFile;
            line >> word >> port >> cookie_ >> caFile;
            if (word != "serving" || port <= 0) return;
            settings_ = ZorvaneShareSettings::make("https://" + std::string(HttpsTestServer::originHost) + ":" +
                                                       std::to_string(port),
                                                   std::string(HttpsTestServer::mediaHost), "the benchmark's server");
            std::ifstream ca(caFile);
            configuration_.caCertificatesPem = std::string(std::istreambuf_iterator<char>(ca), {});
            for (const std::string_view host :
                 {HttpsTestServer::originHost, HttpsTestServer::mediaHost, HttpsTestServer::elsewhereHost}) {
                configuration_.resolve.push_back(std::string(host) + ":" + std::to_string(port) + ":127.0.0.1");
            }
            configuration_.useEnvironmentProxy = false;
            return;
        }
    }
    ~ServerProcess() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(30'000)) process_.kill();
    }
    bool ready() const { return settings_.has_value(); }
    const ZorvaneShareSettings& settings() const { return *settings_; }
    const HttpSessionConfiguration& configuration() const { return configuration_; }
    // The browser's cookie of the signed-in session: a host cookie of the origin.
    HttpCookie sessionCookie() const {
        HttpCookie cookie;
        cookie.name = std::string(ZorvaneTestServer::sessionCookieName);
        cookie.value = cookie_;
        cookie.domain = settings_->defaultHost();
        cookie.hostOnly = true;
        cookie.secure = true;
        cookie.httpOnly = true;
        cookie.created = Date::now();
        return cookie;
    }

private:
    QProcess process_;
    std::string cookie_;
    // Once the server announced itself.
    std::optional<ZorvaneShareSettings> settings_;
    HttpSessionConfiguration configuration_;
};

// The resident set's high-water mark since the last reset, in MiB; 0 where the kernel tells none.
double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}
// From now on the high-water mark starts at the resident set (Linux 4.0 on).
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Figures {
    // The client's resident set's growth from its state signed in with no map asked for: the
    // clusters' answer alone (at its highest while the answer was decoded, and once it was), and
    // everything (at its highest, and at the end).
    double answerPeakMiB = 0;
    double answerKeptMiB = 0;
    double peakGrowthMiB = 0;
    double endGrowthMiB = 0;
    double worstGapMs = 0;
    double p99GapMs = 0;
    int views = 0;
    int shown = 0;
    // The decoded thumbnails held in the picture cache at the end, under its own budget.
    double pictureMiB = 0;
};

// The marker views below the canvas, and whether each shown one shows its picture.
struct MarkerViews {
    int views = 0;
    int shown = 0;
    bool allPictures = true;
};
MarkerViews markerViews(QQuickItem* canvas) {
    MarkerViews found;
    for (QQuickItem* child : canvas->childItems()) {
        if (!child->objectName().startsWith(QStringLiteral("map.marker."))) continue;
        ++found.views;
        if (!child->isVisible()) continue;
        ++found.shown;
        QQuickItem* image = findNamed(child, QStringLiteral("mediaThumbnail.image"));
        found.allPictures = found.allPictures && image && image->isVisible();
    }
    return found;
}

// One count in this process, the server in another; prints its figures on one line for the parent.
int runClient(int argc, char** argv, int count) {
    // As the program sets it up.
    tuneAllocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    ZorvaneSharePreviewViewLoads previewLoads;
    const auto outline = std::filesystem::path(KESTRUNE_EXECUTABLE).parent_path() / "world-outline.bin";
    if (std::filesystem::exists(outline)) WorldOutlineStore::setShared(std::make_shared<WorldOutlineStore>(outline));

    const ServerProcess server(QCoreApplication::applicationFilePath().toStdString(), count);
    if (!server.ready()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    RedirectedRoots roots;
    ShareModelBenchServices share(server.settings(), server.configuration(), roots.root() / "defaults.json");
    auto restoration = std::make_unique<SceneRestorationModel>(roots.root() / "restoration");
    restoration->restoration().bind("bench");
    restoration->restoration().activate(account);
    const auto signIn = [&](ShareViewModel& signingIn) {
        share.vault.save(server.sessionCookie());
        signingIn.restoreSavedSession();
        waitUntil([&] { return signingIn.isConnected() && !signingIn.isBusy() && !signingIn.hasRunningWork(); });
    };
    MapBenchPage page(share.services, signIn, std::move(restoration), account, {47, 10, 8, 16});
    ShareViewModel& model = page.model;
    LibraryMapModel* map = page.map;
    if (!model.isConnected()) {
        std::fprintf(stderr, "the client did not sign in\n");
        return 1;
    }

    Figures figures;
    const double before = residentMiB();
    resetPeakResident();
    // The answer's way through the client, twice: the growth it leaves is the answer's, with or
    // without a window.
    for (int warm = 0; warm < 2; ++warm) {
        const auto request = LibraryMapRegion::request(MapRegion{47, 10, 8, 16});
        bool answered = false;
        model.loadLibraryMap(request.north, request.south, request.east, request.west, request.zoom,
                             [&](ShareResult<std::vector<ZorvaneLibraryMapCluster>> result) {
                                 answered = result.value && int(result.value->size()) == count;
                             });
        if (!waitUntil([&] { return answered; })) {
            std::fprintf(stderr, "the clusters were not answered\n");
            return 1;
        }
    }
    figures.answerPeakMiB = peakResidentMiB() - before;
    figures.answerKeptMiB = residentMiB() - before;

    auto shown = std::make_unique<CollectionsBenchWindow>(mapWindowQml, QStringLiteral("MapMarkers"), map);
    // Once the window is made: making its views is the same for every count.
    MainThreadStallProbe probe;
    probe.start();
    QQuickWindow* window = shown->window();
    auto* canvas = window ? qobject_cast<LibraryMapCanvas*>(shown->find(QStringLiteral("map.canvas"))) : nullptr;
    if (!canvas) {
        std::fprintf(stderr, "the map did not show: %s\n", shown->error().c_str());
        return 1;
    }
    const auto sample = [&] {
        const MarkerViews views = markerViews(canvas);
        figures.views = std::max(figures.views, views.views);
        figures.shown = std::max(figures.shown, views.shown);
    };
    const auto rested = [&] {
        sample();
        return map->didFitInitial() && !map->settling() && !model.hasRunningWork() && !map->markers()->making() &&
               canvas->ready() && canvas->rastersInFlight() == 0 && markerViews(canvas).allPictures;
    };
    bool ok = waitUntil(rested);

    WindowPointer pointer(*window);
    const auto pause = [&](int milliseconds) {
        const QDeadlineTimer until(milliseconds);
        waitUntil([&] {
            sample();
            return until.hasExpired();
        });
    };
    const QPointF centre(400, 300);
    pointer.mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton);
    for (int step = 1; step <= 60; ++step) {
        pointer.mouse(QEvent::MouseMove, centre + QPointF(-2.0 * step, 1.0 * step), Qt::LeftButton);
        pause(16);
    }
    pointer.mouse(QEvent::MouseButtonRelease, centre + QPointF(-120, 60), Qt::NoButton);
    ok = ok && waitUntil(rested);
    for (const int notches : {1, -1}) {
        pointer.wheel(centre, notches);
        ok = ok && waitUntil(rested);
    }
    const auto stalls = probe.stop();
    figures.worstGapMs = stalls.worstMs;
    figures.p99GapMs = stalls.p99Ms;
    figures.peakGrowthMiB = peakResidentMiB() - before;
    figures.endGrowthMiB = residentMiB() - before;
    figures.pictureMiB = double(ZorvaneSharePreviewImages::shared().thumbnailBytes()) / (1024.0 * 1024.0);
    shown.reset();
    WorldOutlineStore::setShared(nullptr);
    if (!ok) {
        std::fprintf(stderr, "the map did not come to rest\n");
        return 1;
    }
    std::printf("figures %.1f %.1f %.1f %.1f %.2f %.2f %d %d %.1f\n", figures.answerPeakMiB, figures.answerKeptMiB,
                figures.peakGrowthMiB, figures.endGrowthMiB, figures.worstGapMs, figures.p99GapMs, figures.views,
                figures.shown, figures.pictureMiB);
    return 0;
}

std::map<int, Figures> results;
std::string program;

void showClusters(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromStdString(program), {QString::fromStdString(clientFlag + std::to_string(count))});
        if (!child.waitForFinished(600'000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        std::istringstream line(child.readAllStandardOutput().toStdString());
        std::string word;
        Figures figures;
        line >> word >> figures.answerPeakMiB >> figures.answerKeptMiB >> figures.peakGrowthMiB >>
            figures.endGrowthMiB >> figures.worstGapMs >> figures.p99GapMs >> figures.views >> figures.shown >>
            figures.pictureMiB;
        if (word != "figures") {
            state.SkipWithError("the measuring process printed no figures");
            return;
        }
        results[count] = figures;
        state.counters["rss_growth_peak_MiB"] = figures.peakGrowthMiB;
        state.counters["stall_worst_ms"] = figures.worstGapMs;
        state.counters["marker_views"] = figures.views;
    }
}

void printSummary() {
    if (!results.count(0)) return;
    const Figures& reference = results.at(0);
    std::printf("\nThe map shown, dragged for a second and zoomed in and out; each count in a client process of its "
                "own, the server in another.\nThe client's resident set's growth from signed in with no map asked "
                "for (the server's is not counted):\n");
    std::printf("%8s %20s %22s %14s %18s %13s %14s\n", "clusters", "of the answer alone", "in all: highest / end",
                "of it pictures", "worst gap (p99)", "marker views", "markers shown");
    for (const auto& [count, figures] : results) {
        std::printf("%8d %9.1f / %5.1f MiB %11.1f / %5.1f MiB %10.1f MiB %10.1f (%4.1f) ms %13d %14d%s\n", count,
                    figures.answerPeakMiB, figures.answerKeptMiB, figures.peakGrowthMiB, figures.endGrowthMiB,
                    figures.pictureMiB, figures.worstGapMs, figures.p99GapMs, figures.views, figures.shown,
                    count == 0 ? "  (reference: no cluster)" : "");
    }
    std::printf("goals: growth in all below 64 MiB, worst gap <= 50 ms at every count; the reference grew %.1f MiB "
                "with a worst gap of %.1f ms\n",
                reference.peakGrowthMiB, reference.worstGapMs);
    std::printf("%s\n", loadAverageText().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], clientFlag, std::strlen(clientFlag)) == 0) {
            return runClient(argc, argv, std::atoi(argv[index] + std::strlen(clientFlag)));
        }
        if (std::strncmp(argv[index], serverFlag, std::strlen(serverFlag)) == 0) {
            return runServer(argc, argv, std::atoi(argv[index] + std::strlen(serverFlag)));
        }
    }
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    program = QCoreApplication::applicationFilePath().toStdString();
    for (const int count : {0, 300, 3000, 30000}) {
        benchmark::RegisterBenchmark("show_clusters", showClusters)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
