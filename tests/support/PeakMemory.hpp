#pragma once

// How much memory some work took at its peak, as the kernel counts the process's resident pages:
// the high-water mark is reset first (5 written to /proc/self/clear_refs), so that what earlier
// work took does not count.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>
#include <string>

namespace kestrune::testing {

// The process's resident high-water mark in bytes (VmHWM), nullopt when /proc does not tell.
inline std::optional<std::int64_t> peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::int64_t{std::stoll(line.substr(6))} * 1024;
    }
    return std::nullopt;
}

// How far the peak rose above the resident memory of the moment while `work` ran; nullopt when
// the kernel would not reset its mark.
template <typename Work>
std::optional<std::int64_t> peakGrowthWhile(Work&& work) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5" << std::flush;
        if (!reset) return std::nullopt;
    }
    const auto before = peakResidentBytes();
    work();
    const auto after = peakResidentBytes();
    if (!before || !after) return std::nullopt;
    return *after - *before;
}

// What `work` said (its returned text, or the text of what it threw) and how far the peak rose,
// measured in a child process of its own: work that runs away takes the child's memory, not the
// test's, and a child that dies says so instead of taking the test with it.
struct ChildPeak {
    std::string outcome;
    // Nullopt when the child did not report (it died, or the kernel would not reset its mark).
    std::optional<std::int64_t> growth;
};

template <typename Work>
ChildPeak peakGrowthInChild(Work&& work) {
    int channel[2];
    if (::pipe(channel) != 0) return {"no pipe", std::nullopt};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {"no fork", std::nullopt};
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string outcome;
        const auto growth = peakGrowthWhile([&] {
            try {
                outcome = work();
            } catch (const std::exception& error) {
                outcome = std::string("threw: ") + error.what();
            }
        });
        const std::string report = (growth ? std::to_string(*growth) : std::string("-")) + "\n" + outcome;
        const bool sent = ::write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        // Nothing of the test's own state may run again here (no exit handlers, no leak check).
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    while (true) {
        const ssize_t count = ::read(channel[0], buffer, sizeof buffer);
        if (count > 0) {
            report.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const auto newline = report.find('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || newline == std::string::npos) {
        return {"the child did not finish (status " + std::to_string(status) + ")", std::nullopt};
    }
    ChildPeak peak{report.substr(newline + 1), std::nullopt};
    if (report[0] != '-') peak.growth = std::stoll(report.substr(0, newline));
    return peak;
}

}  // namespace kestrune::testing
