/*
 * Times how evenly the calling thread's event loop runs. start() stamps the clock and starts a
 * timer that adds a stamp per tick; stop() adds a last stamp and sorts the differences between
 * neighbours for its quantiles. measureWhile() wraps both around the event loop. Call start()
 * before stop(), on the same thread, since the CPU time is that thread's own.
 */
#include "support/MainThreadStallProbe.hpp"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <ctime>

namespace kestrune::bench {

namespace {

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

}  // namespace

MainThreadStallProbe::MainThreadStallProbe(std::chrono::milliseconds interval) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval);
    QObject::connect(&timer_, &QTimer::timeout, [this] { ticks_.push_back(std::chrono::steady_clock::now()); });
}

void MainThreadStallProbe::start() {
    ticks_.clear();
    // Room for 65,536 stamps, about 131 s at 2 ms, so shorter runs never reallocate while
    // measured.
    ticks_.reserve(1 << 16);
    ticks_.push_back(std::chrono::steady_clock::now());
    cpuAtStartMs_ = threadCpuMs();
    timer_.start();
}

MainThreadStallProbe::Report MainThreadStallProbe::stop() {
    timer_.stop();
    ticks_.push_back(std::chrono::steady_clock::now());
    std::vector<double> gaps;
    gaps.reserve(ticks_.size());
    for (std::size_t i = 1; i < ticks_.size(); ++i) {
        gaps.push_back(std::chrono::duration<double, std::milli>(ticks_[i] - ticks_[i - 1]).count());
    }
    Report report;
    report.cpuMs = threadCpuMs() - cpuAtStartMs_;
    // The stamps made by start() and stop() are not ticks.
    report.ticks = ticks_.size() - 2;
    if (gaps.empty()) return report;
    std::sort(gaps.begin(), gaps.end());
    // With 5 gaps, 0.50 picks index 2, the middle one, and 0.99 index 4, the largest.
    const auto at = [&](double quantile) {
        return gaps[std::min(gaps.size() - 1, static_cast<std::size_t>(quantile * static_cast<double>(gaps.size())))];
    };
    report.p50Ms = at(0.50);
    report.p99Ms = at(0.99);
    report.worstMs = gaps.back();
    return report;
}

MainThreadStallProbe::Report MainThreadStallProbe::measureWhile(const std::function<bool()>& done) {
    start();
    // Sleeps until the next event (the probe's own tick at the latest); the form with a time limit
    // never waits and would spin the main thread against the work it measures.
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return stop();
}

}  // namespace kestrune::bench
