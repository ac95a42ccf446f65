#include "platform/text/LocalizedNumbers.hpp"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace kestrune {

namespace {

// Made per call: these texts are built a few at a time, and a fresh formatter follows the locale.
std::string formatted(double value, int minimumFractionDigits, int maximumFractionDigits) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) throw std::runtime_error("ICU number formatting is unavailable");
    format->setMinimumFractionDigits(minimumFractionDigits);
    format->setMaximumFractionDigits(maximumFractionDigits);
    icu::UnicodeString text;
    format->format(value, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string localizedDecimalNumber(double value) { return formatted(value, 0, 6); }

std::string localizedByteCount(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double scaled = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 999,950 bytes would round to "1,000.0 kB"; it reads "1.0 MB" instead.
    while (unit + 1 < std::size(kUnits) && std::round(scaled * 10) >= 10000) {
        scaled /= 1000.0;
        ++unit;
    }
    return formatted(scaled, 1, 1) + " " + kUnits[unit];
}

}  // namespace kestrune
