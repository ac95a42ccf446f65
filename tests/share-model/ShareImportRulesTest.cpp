// How an import of photo library items maps its items' export and upload fractions onto one bar,
// and the texts it shows.
#include "share-model/ShareImportRules.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace kestrune;

namespace {

TEST(ShareImportRulesTest, ProgressMapsEachItemsExportAndUploadOntoItsShareOfTheBar) {
    using S = ShareImportStage;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Row {
        std::size_t index;
        std::size_t count;
        S stage;
        double fraction;
        double expected;
    };
    const Row rows[] = {
        // Four items, the second one half exported, then half uploaded.
        {1, 4, S::exporting, 0.5, 0.275},
        {1, 4, S::uploading, 0.5, 0.4},
        // Each stage's ends meet the next one's start.
        {1, 4, S::exporting, 1.0, 0.3},
        {1, 4, S::uploading, 0.0, 0.3},
        {1, 4, S::uploading, 1.0, 0.5},
        {3, 4, S::uploading, 1.0, 1.0},
        {0, 1, S::exporting, 0.0, 0.0},
        // Out of range: below 0 counts as 0, above 1 as 1; what is no number as 0.
        {1, 4, S::exporting, -0.5, 0.25},
        {1, 4, S::exporting, 7.0, 0.3},
        {1, 4, S::uploading, -infinity, 0.3},
        {1, 4, S::uploading, infinity, 0.5},
        {1, 4, S::uploading, nan, 0.3},
        {2, 3, S::exporting, nan, 2.0 / 3.0},
        // No items: nothing to show.
        {0, 0, S::uploading, 0.5, 0.0},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(importProgress(row.index, row.count, row.stage, row.fraction), row.expected, 1e-12)
            << row.index << "/" << row.count << " stage " << static_cast<int>(row.stage) << " at " << row.fraction;
    }
}

TEST(ShareImportRulesTest, StatusAndSummaryTexts) {
    EXPECT_EQ(importStepStatus(0, 3, "Uploading chunk 1/2…"), "1/3 · Uploading chunk 1/2…");
    EXPECT_EQ(importFailureText(9, "NO_LIVE_PHOTO_FOUND: No accessible Live Photo was found."),
              "#10: NO_LIVE_PHOTO_FOUND: No accessible Live Photo was found.");
    struct Row {
        std::size_t uploaded, count, failures;
        std::string expected;
    };
    const Row rows[] = {
        {3, 3, 0, "Imported 3 item(s)."},
        {2, 3, 1, "Imported 2/3 · 1 failed."},
        {0, 10, 10, "Imported 0/10 · 10 failed."},
        // Uploaded without its album step: counted as failed, not as imported.
        {0, 1, 1, "Imported 0/1 · 1 failed."},
    };
    for (const Row& row : rows) EXPECT_EQ(importSummaryStatus(row.uploaded, row.count, row.failures), row.expected);
}

}  // namespace
