// Cold start to the first frame: `kestrune --smoke-screenshot` started again and again, offscreen
// (software scene graph) and on a virtual X server with OpenGL. Reports the program's own time to
// its first frame and the wall time of the whole run (start, load, draw, save, exit).
// Goals: first frame within 0.5 s offscreen and 1.5 s on Xvfb (reported here, never asserted).
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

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

void coldStart(benchmark::State& state, const QProcessEnvironment& environment) {
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("first-frame.png"));
    static const QRegularExpression firstFrame(QStringLiteral("Kestrune first frame: \\+([0-9.]+)s"));
    double firstFrameTotal = 0;
    double wallTotal = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        const auto started = std::chrono::steady_clock::now();
        process.start(executable, {QStringLiteral("--smoke-screenshot"), png});
        const bool finished = process.waitForFinished(120000);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const auto match = firstFrame.match(QString::fromLocal8Bit(process.readAllStandardOutput()));
        if (!finished || process.exitCode() != 0 || !match.hasMatch()) {
            state.SkipWithError(("kestrune failed: " + process.readAllStandardError().toStdString()).c_str());
            return;
        }
        firstFrameTotal += match.captured(1).toDouble();
        wallTotal += wall;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["first_frame_s"] = firstFrameTotal / runs;
    state.counters["wall_s"] = wallTotal / runs;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    benchmark::RegisterBenchmark("cold_start_offscreen", [offscreen](benchmark::State& state) { coldStart(state, offscreen); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(10);

    auto display = std::make_unique<VirtualDisplay>();
    if (!display->display().isEmpty()) {
        QProcessEnvironment xvfb = QProcessEnvironment::systemEnvironment();
        xvfb.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        xvfb.insert(QStringLiteral("DISPLAY"), display->display());
        xvfb.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
        xvfb.remove(QStringLiteral("WAYLAND_DISPLAY"));
        benchmark::RegisterBenchmark("cold_start_xvfb_opengl", [xvfb](benchmark::State& state) { coldStart(state, xvfb); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(10);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
