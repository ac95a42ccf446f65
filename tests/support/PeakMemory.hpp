#pragma once

// How much memory some work took at its peak, as the kernel counts this process's resident pages:
// the high-water mark is reset first (5 written to /proc/self/clear_refs), so that what earlier
// work took does not count.

#include <cstdint>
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

}  // namespace kestrune::testing
