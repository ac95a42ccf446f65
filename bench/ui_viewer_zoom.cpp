// Zooming a full-size still in the viewer: eight Ctrl+wheel notches over a 4032 × 3024 picture take
// it to 8×, then a drag moves the zoomed picture about, each event a frame apart as a mouse sends
// them: on a fixed 16 ms beat, the main thread sleeping in its event loop between them. It prints the
// time from each event to the frame that shows it (p50, p99, worst; goal: p99 within a frame, 16 ms),
// the intervals between the frames drawn meanwhile (p50, p99, worst), which cannot be shorter than
// the events' beat, and how long the main thread's event loop was kept from running
// (MainThreadStallProbe). Run it on a real GL display (xvfb-run) to see the scene graph's work;
// offscreen draws in software.
#include "support/BestOfRuns.hpp"

#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "support/MainThreadStallProbe.hpp"
#include "viewer/ui/ImmersivePageController.hpp"
#include "viewer/ui/ImmersiveViewerContext.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

namespace {

using kestrune::ImmersivePageController;
using kestrune::ImmersiveViewerContext;
using kestrune::ZorvaneShareItem;
using kestrune::bench::MainThreadStallProbe;
using Clock = std::chrono::steady_clock;

const QByteArray kScaffold = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property ImmersiveViewerContext viewerContext
    width: 1280
    height: 800
    visible: true
    color: "black"

    ImmersivePageHost {
        anchors.fill: parent
        context: window.viewerContext
    }
}
)";

// A phone photo's size, with detail everywhere so no part of it is one flat colour.
QImage fullSizeStill() {
    QImage image(4032, 3024, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += 64) {
        for (int x = 0; x < image.width(); x += 64) {
            painter.fillRect(x, y, 64, 64, QColor::fromHsv((x / 64 * 7 + y / 64 * 13) % 360, 160, 220));
        }
    }
    return image;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// Runs the event loop until `until`, letting the window draw. It sleeps until the next event (a
// timer wakes it at `until`): spinning would take a core from the renderer it measures.
void runUntil(Clock::time_point until) {
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    while (Clock::now() < until) {
        wake.start(std::max<int>(1, int(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void runFor(std::chrono::milliseconds duration) { runUntil(Clock::now() + duration); }

void zoomAndPan(benchmark::State& state) {
    const QImage still = fullSizeStill();
    const ZorvaneShareItem item = ZorvaneShareItem::fromJson(
        nlohmann::json{{"id", "z"}, {"kind", "file"}, {"name", "IMG_0001.JPG"}, {"size", 1}, {"mime", "image/jpeg"}},
        "item");
    std::vector<double> intervals;
    std::vector<double> eventToFrame;
    MainThreadStallProbe::Report worst;
    double finalScale = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kestrune::QtDelayedStepScheduler scheduler;
        ImmersiveViewerContext context("bench", "z", QRectF(), {item}, {}, nullptr, scheduler, {});
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kScaffold, QUrl(QStringLiteral("qrc:/KestruneBench/Scaffold.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("viewerContext"), QVariant::fromValue(&context)}}));
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        if (!window) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        ImmersivePageController* controller = nullptr;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (auto* found = qobject_cast<ImmersivePageController*>(at)) controller = found;
            for (QQuickItem* child : at->childItems()) walk(child);
        };
        walk(window->contentItem());
        if (!controller) {
            state.SkipWithError("no page controller");
            return;
        }
        while (!controller->openingCompleted()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The exact still as the loader would deliver it, with its copy fitted to the page, drawn
        // once before the measurement.
        const QSize pagePixels = window->size() * window->effectiveDevicePixelRatio();
        controller->currentPage()->setStill(
            still, still.scaled(still.size().scaled(pagePixels, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation));
        runFor(std::chrono::milliseconds(300));

        std::vector<Clock::time_point> frames;
        // Events sent since the last frame: the next frame shows them.
        std::vector<Clock::time_point> unshown;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            const auto now = Clock::now();
            frames.push_back(now);
            for (const auto sent : unshown) eventToFrame.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
            unshown.clear();
        });
        ulong timestamp = 1'000'000;
        // One event every 16 ms from the start, however long each took.
        constexpr auto beat = std::chrono::milliseconds(16);
        Clock::time_point next;
        const auto send = [&](QEvent& event) {
            runUntil(next);
            next += beat;
            unshown.push_back(Clock::now());
            QCoreApplication::sendEvent(window, &event);
        };
        state.ResumeTiming();
        next = Clock::now();

        MainThreadStallProbe probe;
        probe.start();
        const QPointF anchor(900, 300);
        // 1.25⁸ is just beyond 8: the last notch meets the limit.
        for (int notch = 0; notch < 10; ++notch) {
            QWheelEvent wheel(anchor, window->mapToGlobal(anchor), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            wheel.setTimestamp(timestamp += 16);
            send(wheel);
        }
        QPointF at(640, 400);
        QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        press.setTimestamp(timestamp += 16);
        send(press);
        for (int step = 0; step < 90; ++step) {
            // Round and round: a circle of 300 points, about one and a half turns.
            at = QPointF(640 + 300 * std::cos(step / 10.0), 400 + 300 * std::sin(step / 10.0));
            QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            move.setTimestamp(timestamp += 16);
            send(move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        release.setTimestamp(timestamp += 16);
        send(release);
        runUntil(next + std::chrono::milliseconds(234));
        const auto report = probe.stop();

        state.PauseTiming();
        finalScale = controller->zoom().scale();
        for (std::size_t i = 1; i < frames.size(); ++i) {
            intervals.push_back(std::chrono::duration<double, std::milli>(frames[i] - frames[i - 1]).count());
        }
        if (report.worstMs > worst.worstMs) worst = report;
        object.reset();
        state.ResumeTiming();
    }
    state.counters["scale"] = finalScale;
    state.counters["frame_intervals"] = double(intervals.size()) / double(state.iterations());
    state.counters["event_to_frame_p50_ms"] = percentile(eventToFrame, 0.5);
    state.counters["event_to_frame_p99_ms"] = percentile(eventToFrame, 0.99);
    state.counters["event_to_frame_worst_ms"] = percentile(eventToFrame, 1.0);
    state.counters["frame_p50_ms"] = percentile(intervals, 0.5);
    state.counters["frame_p99_ms"] = percentile(intervals, 0.99);
    state.counters["frame_worst_ms"] = percentile(intervals, 1.0);
    state.counters["stall_p50_ms"] = worst.p50Ms;
    state.counters["stall_p99_ms"] = worst.p99Ms;
    state.counters["stall_worst_ms"] = worst.worstMs;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("zoom_to_8x_then_pan_4032x3024", zoomAndPan)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\ngoal: event_to_frame_p99_ms <= 16; frame intervals cannot be shorter than the 16 ms beat\n"
                "platform: %s; %s\n",
                qPrintable(QGuiApplication::platformName()), kestrune::bench::loadAverageText().c_str());
    return 0;
}
