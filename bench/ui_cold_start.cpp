// Cold start to the first frame: `kestrune --smoke-screenshot` started again and again, offscreen
// (software scene graph) and on a virtual X server with OpenGL. The benchmark's time is from the
// launch to the moment the program's first-frame line reaches this process: what a user waits for,
// the loading of the program and its libraries included. Beside it: the program's own time from
// main() to its first frame, and the whole run to the exit (the first frame read back, saved as PNG,
// then everything torn down), which a user never waits for.
// Goals: first frame within 0.5 s offscreen and 1.5 s on Xvfb (reported here, never asserted).
#include "support/BestOfRuns.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString executable = QStringLiteral(KESTRUNE_EXECUTABLE);

// One Xvfb for the whole run, so that its own start-up is not counted against the program.
class VirtualDisplay {
public:
    VirtualDisplay() {
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.start();
        if (!server_.waitForStarted(30000)) return;
        while (display_.isEmpty() && server_.waitForReadyRead(30000)) {
            const QString line = QString::fromLatin1(server_.readLine()).trimmed();
            if (!line.isEmpty()) display_ = QStringLiteral(":") + line;
        }
    }
    ~VirtualDisplay() {
        server_.terminate();
        server_.waitForFinished(10000);
    }
    QString display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) sum += value;
    return values.empty() ? 0 : sum / double(values.size());
}

// Each run's figures, in seconds, by benchmark; printed with the goals at the end.
struct ColdStartRuns {
    std::vector<double> launchToFrame;
    std::vector<double> ownFirstFrame;
    std::vector<double> wholeRun;
};
std::map<std::string, ColdStartRuns>& allRuns() {
    static std::map<std::string, ColdStartRuns> runs;
    return runs;
}

void coldStart(benchmark::State& state, const QProcessEnvironment& environment, const std::string& name) {
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("first-frame.png"));
    static const QRegularExpression firstFrame(QStringLiteral("Kestrune first frame: \\+([0-9.]+)s"));
    ColdStartRuns& runs = allRuns()[name];
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        process.start(executable, {QStringLiteral("--smoke-screenshot"), png});
        // The line is flushed as soon as the frame is in: waiting for its bytes, not for the exit.
        QByteArray output;
        QRegularExpressionMatch match;
        double toFrame = 0;
        while (!match.hasMatch() && process.waitForReadyRead(120000)) {
            output += process.readAllStandardOutput();
            match = firstFrame.match(QString::fromLocal8Bit(output));
            if (match.hasMatch()) toFrame = std::chrono::duration<double>(Clock::now() - started).count();
        }
        const bool finished = process.waitForFinished(120000);
        const double whole = std::chrono::duration<double>(Clock::now() - started).count();
        if (!finished || process.exitCode() != 0 || !match.hasMatch()) {
            state.SkipWithError(("kestrune failed: " + process.readAllStandardError().toStdString()).c_str());
            return;
        }
        state.SetIterationTime(toFrame);
        runs.launchToFrame.push_back(toFrame);
        runs.ownFirstFrame.push_back(match.captured(1).toDouble());
        runs.wholeRun.push_back(whole);
    }
    state.counters["launch_to_frame_median_s"] = median(runs.launchToFrame);
    state.counters["own_first_frame_median_s"] = median(runs.ownFirstFrame);
    state.counters["whole_run_median_s"] = median(runs.wholeRun);
}

void printSummary(const std::string& name, double goalSeconds) {
    const auto found = allRuns().find(name);
    if (found == allRuns().end() || found->second.launchToFrame.empty()) return;
    const ColdStartRuns& runs = found->second;
    std::printf("%s: launch to first frame median %.3f s, mean %.3f s (goal <= %.1f s); the program's own "
                "main() to first frame median %.3f s; the whole run to its exit median %.3f s, mean %.3f s\n",
                name.c_str(), median(runs.launchToFrame), mean(runs.launchToFrame), goalSeconds,
                median(runs.ownFirstFrame), median(runs.wholeRun), mean(runs.wholeRun));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    benchmark::RegisterBenchmark("cold_start_offscreen",
                                 [offscreen](benchmark::State& state) { coldStart(state, offscreen, "offscreen"); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(10);

    auto display = std::make_unique<VirtualDisplay>();
    if (!display->display().isEmpty()) {
        QProcessEnvironment xvfb = QProcessEnvironment::systemEnvironment();
        xvfb.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        xvfb.insert(QStringLiteral("DISPLAY"), display->display());
        xvfb.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
        xvfb.remove(QStringLiteral("WAYLAND_DISPLAY"));
        benchmark::RegisterBenchmark("cold_start_xvfb_opengl",
                                     [xvfb](benchmark::State& state) { coldStart(state, xvfb, "xvfb_opengl"); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(10);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    printSummary("offscreen", 0.5);
    printSummary("xvfb_opengl", 1.5);
    std::printf("%s\n", kestrune::bench::loadAverageText().c_str());
    return 0;
}
