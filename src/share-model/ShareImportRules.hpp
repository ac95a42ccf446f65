#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune {

// The texts and figures of an import of photo library items: each item is exported (the first
// fifth of its share of the bar) and then uploaded (the rest).

enum class ShareImportStage { exporting, uploading };

// The whole run's fraction while item `index` (0-based) of `count` reports `fraction` of a
// stage. Fractions of 0 or less, and ones that are not numbers, count as 0; above 1 as 1.
double importProgress(std::size_t index, std::size_t count, ShareImportStage stage, double fraction);
// "2/5 · " and the step's own message.
std::string importStepStatus(std::size_t index, std::size_t count, const std::string& message);
// "#2: " and the error's text, for the item at 0-based `index`.
std::string importFailureText(std::size_t index, const std::string& errorText);
// "Imported 3 item(s)." without failures, else "Imported 2/3 · 1 failed.".
std::string importSummaryStatus(std::size_t uploaded, std::size_t count, std::size_t failures);

}  // namespace kestrune
