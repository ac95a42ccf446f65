#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// A number in the default locale's decimal format: grouping, the locale's separators, and up to
// six fraction digits without trailing zeros ("1.8", "1,234.5", "0.333333").
std::string localizedDecimalNumber(double value);

// A file or storage size in SI units, as the settings' Storage section writes it: "0 bytes" to
// "999 bytes", then one fraction digit in kB, MB, GB, TB, PB or EB (1,000 apart). Takes the full
// unsigned range, so a size read from outside never turns negative.
std::string localizedByteCount(std::uint64_t bytes);

}  // namespace kestrune
