/*
 * Turns an import's position into a bar fraction and status texts, without keeping state. Indexes
 * come in 0-based and are shown 1-based.
 */
#include "share-model/ShareImportRules.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

constexpr double kExportShare = 0.2;

double clampedFraction(double fraction) {
    // NaN needs its own test: it fails the comparison with 0 and would pass through std::min
    // unchanged.
    if (std::isnan(fraction) || fraction <= 0) return 0;
    return std::min(fraction, 1.0);
}

}  // namespace

// Uploading item 1 of 4 at 0.5 gives a step of 0.2 + 0.8 * 0.5 = 0.6, hence (1 + 0.6) / 4 = 0.4.
// An empty run returns 0 instead of dividing by zero.
double importProgress(std::size_t index, std::size_t count, ShareImportStage stage, double fraction) {
    if (count == 0) return 0;
    const double done = static_cast<double>(index);
    const double step = stage == ShareImportStage::exporting
                            ? kExportShare * clampedFraction(fraction)
                            : kExportShare + (1 - kExportShare) * clampedFraction(fraction);
    return (done + step) / static_cast<double>(count);
}

std::string importStepStatus(std::size_t index, std::size_t count, const std::string& message) {
    return std::to_string(index + 1) + "/" + std::to_string(count) + " · " + message;
}

std::string importFailureText(std::size_t index, const std::string& errorText) {
    return "#" + std::to_string(index + 1) + ": " + errorText;
}

std::string importSummaryStatus(std::size_t uploaded, std::size_t count, std::size_t failures) {
    if (failures == 0) return "Imported " + std::to_string(uploaded) + " item(s).";
    return "Imported " + std::to_string(uploaded) + "/" + std::to_string(count) + " · " + std::to_string(failures) +
           " failed.";
}

}  // namespace kestrune
