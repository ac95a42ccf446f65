#pragma once

namespace kestrune {

// Seconds on the monotonic clock since the first call in this process (that call returns 0).
double secondsSinceLaunch();

}  // namespace kestrune
