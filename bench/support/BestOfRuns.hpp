#pragma once
// Pieces the throughput and cache benchmarks share: sizes from the environment, running the
// registered benchmarks with their runs taking turns, keeping the best run of each, peak and
// current RSS, and the machine's load average to print beside the figures.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kestrune::bench {

// A number from the environment (sizes, run counts); the fallback when unset or empty.
inline std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    return std::strtoull(value, nullptr, 10);
}

// Keeps the best real time of each benchmark over its repetitions: on a shared machine the
// fastest run is the one least disturbed by others.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const std::string name = run.benchmark_name();
            const double time = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto [slot, added] = seconds.emplace(name.substr(0, name.find('/')), time);
            if (!added) slot->second = std::min(slot->second, time);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// Runs the registered benchmarks and returns the best seconds per run of each by name. Runs
// take turns, so slow spells of the machine hit them alike.
inline std::map<std::string, double> runInterleaved(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return std::move(reporter.seconds);
}

// The peak resident set of the whole process so far, in MiB.
inline double peakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The resident set of the whole process now, in MiB.
inline double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// "load average 1.23 0.98 0.76" (1, 5 and 15 minutes): figures from a shared machine mean
// little without it.
inline std::string loadAverageText() {
    double loads[3] = {0, 0, 0};
    if (::getloadavg(loads, 3) != 3) return "load average unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", loads[0], loads[1], loads[2]);
    return text;
}

}  // namespace kestrune::bench
