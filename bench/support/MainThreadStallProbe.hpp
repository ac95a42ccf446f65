#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace kestrune::bench {

// Measures how long the main thread's event loop is kept from running: a timer asks to tick every
// interval (2 ms), and the gaps between the ticks that really happen are the stalls.
class MainThreadStallProbe {
public:
    struct Report {
        double p50Ms = 0;
        double p99Ms = 0;
        double worstMs = 0;
        std::size_t ticks = 0;
        // The main thread's own CPU time over the measurement: the load on a shared machine moves
        // the gaps far more than it moves this.
        double cpuMs = 0;
    };

    explicit MainThreadStallProbe(std::chrono::milliseconds interval = std::chrono::milliseconds(2));

    void start();
    Report stop();
    // Runs the event loop with the probe ticking until `done` holds.
    Report measureWhile(const std::function<bool()>& done);

private:
    QTimer timer_;
    std::vector<std::chrono::steady_clock::time_point> ticks_;
    double cpuAtStartMs_ = 0;
};

}  // namespace kestrune::bench
