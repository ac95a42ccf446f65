#pragma once

#include "platform/concurrency/MainExecutor.hpp"

#include <functional>
#include <string>

namespace kestrune {

using FractionProgress = std::function<void(double)>;
using MessageProgress = std::function<void(const std::string&, double)>;

// Hands one progress report to the main thread as its own piece of work: reports are neither
// awaited nor merged, so the callback may update interface state directly.
inline void postProgress(MainExecutor& main, const FractionProgress& progress, double fraction) {
    if (!progress) return;
    main.post([progress, fraction] { progress(fraction); });
}

inline void postProgress(MainExecutor& main, const MessageProgress& progress, std::string message, double fraction) {
    if (!progress) return;
    main.post([progress, message = std::move(message), fraction] { progress(message, fraction); });
}

}  // namespace kestrune
