// How long the main thread's event loop goes without running while a view model's operation
// reports progress as fast as it can: through the runner's coalescing progress executor (at most
// one report waits) and, for contrast, with every report posted. A MainThreadStallProbe ticks
// every 2 ms and reports the p50, p99 and worst gap between ticks.
#include "platform/ui/OperationRunner.hpp"
#include "support/MainThreadStallProbe.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

using kestrune::OperationRunner;
using kestrune::OperationScope;
using kestrune::bench::MainThreadStallProbe;

constexpr int reportsPerRun = 300000;

class ViewModel : public QObject {
public:
    double shownProgress = 0;
    long deliveries = 0;
    OperationRunner runner{*this};
};

void reportProgress(benchmark::State& state, bool coalesced) {
    MainThreadStallProbe::Report worst;
    long deliveries = 0;
    for (auto _ : state) {
        ViewModel model;
        model.runner.start<void>(
            [&model, coalesced](OperationScope& scope) {
                kestrune::MainExecutor& executor = coalesced ? scope.progress() : scope.main();
                for (int report = 1; report <= reportsPerRun; ++report) {
                    executor.post([&model, report] {
                        model.shownProgress = double(report) / reportsPerRun;
                        ++model.deliveries;
                    });
                }
            },
            OperationRunner::Handlers<void>{});
        MainThreadStallProbe probe;
        const auto report = probe.measureWhile([&] { return !model.runner.isRunning(); });
        if (report.worstMs > worst.worstMs) worst = report;
        deliveries += model.deliveries;
    }
    state.counters["stall_p50_ms"] = worst.p50Ms;
    state.counters["stall_p99_ms"] = worst.p99Ms;
    state.counters["stall_worst_ms"] = worst.worstMs;
    state.counters["deliveries"] = double(deliveries) / double(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("progress_coalesced", [](benchmark::State& s) { reportProgress(s, true); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("progress_every_report", [](benchmark::State& s) { reportProgress(s, false); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
