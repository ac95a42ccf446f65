#include "app/StartupLog.hpp"

#include <charconv>
#include <cstdio>

namespace kestrune {

StartupLog& StartupLog::shared() {
    static StartupLog log([] { return std::chrono::steady_clock::now(); },
                          [](std::string_view line) {
                              // A diagnostic: standard output carries what a launch answers (an
                              // album list, an export's path), which a pipe must get clean. One
                              // write per line keeps lines of several threads whole.
                              std::fwrite(line.data(), 1, line.size(), stderr);
                              std::fflush(stderr);
                          });
    return log;
}

StartupLog::StartupLog(Now now, Sink sink) : now_(std::move(now)), sink_(std::move(sink)) {}

void StartupLog::milestone(std::string_view name) {
    std::string line;
    {
        std::lock_guard lock(mutex_);
        const TimePoint now = now_();
        if (!origin_) origin_ = now;
        const std::chrono::duration<double> offset = now - *origin_;
        line = formatLine(offset.count(), name);
    }
    line.push_back('\n');
    sink_(line);
}

std::string StartupLog::formatLine(double offsetSeconds, std::string_view name) {
    // Never a negative offset, even from a clock that steps back.
    if (!(offsetSeconds > 0)) offsetSeconds = 0;
    // to_chars, not printf: once Qt has started, the user's locale decides printf's decimal
    // separator, and these lines are read by scripts.
    char offset[400];  // room for the longest double in fixed notation
    const auto written = std::to_chars(offset, offset + sizeof offset, offsetSeconds, std::chars_format::fixed, 3);
    std::string line = "[Kestrune Startup] +";
    line.append(offset, written.ptr);
    line += "s ";
    line += name;
    return line;
}

void logStartupMilestone(std::string_view name) {
    try {
        StartupLog::shared().milestone(name);
    } catch (...) {
        // A log line is never worth failing the caller for.
    }
}

}  // namespace kestrune
