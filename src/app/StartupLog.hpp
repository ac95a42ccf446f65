#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The milestone texts of the start-up log. Scripts that time a launch look for these exact texts,
// so they keep their spelling even where it no longer names anything in this program.
namespace startup_milestone {
// main() has started, before the application object exists.
inline constexpr std::string_view processStarted = "KestruneIOSApp.init";
// A window's scene was shown; logged at every appearance.
inline constexpr std::string_view windowAppeared = "IOSContentView.onAppear";
// The first appearance reads the photo library permission once, between these two lines.
inline constexpr std::string_view permissionRefreshBegin = "PhotoKit.permissionRefresh.begin";
inline constexpr std::string_view permissionRefreshEnd = "PhotoKit.permissionRefresh.end";
}  // namespace startup_milestone

// The start-up timing lines: "[Kestrune Startup] +<seconds>s <milestone>", measured from the first
// milestone the log saw. Every caller of the process shares one origin (logStartupMilestone);
// tests build their own log with a clock and a sink of their choosing.
class StartupLog {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Now = std::function<TimePoint()>;
    using Sink = std::function<void(std::string_view line)>;

    // The process's log: the monotonic clock, lines to standard error.
    static StartupLog& shared();

    StartupLog(Now now, Sink sink);

    // Writes one line; the first call of this log fixes the origin, so it shows +0.000s.
    void milestone(std::string_view name);

    // The line without its newline, offsets printed with exactly three decimals.
    static std::string formatLine(double offsetSeconds, std::string_view name);

private:
    Now now_;
    Sink sink_;
    std::mutex mutex_;
    std::optional<TimePoint> origin_;
};

// One start-up line on standard error, timed from the process's first milestone. Cannot fail.
void logStartupMilestone(std::string_view name);

}  // namespace kestrune
