#pragma once

#include <chrono>

namespace kestrune::testing {

// How long a test waits for something that is bound to happen before it calls it a hang. Every
// such wait uses this one limit. It is generous on purpose: a loaded two-core machine running the
// sanitizer build is slow, and a correct test must never fail there; a real hang still ends.
inline constexpr std::chrono::milliseconds kHangGuard = std::chrono::minutes(1);
// The same limit for Qt's waits, which take milliseconds as an int.
inline constexpr int kHangGuardMs = static_cast<int>(kHangGuard.count());

}  // namespace kestrune::testing
