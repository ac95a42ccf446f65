// The sharing model's media and save decisions that need no server: metadata revisions, what the
// photo library can take, the progress of a save and its texts.
#include "share-model/ShareMediaRules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;

namespace {

// Items built here share one id and differ in name, type and kind; a test sets times, size or
// preview revision itself.
ZorvaneShareItem item(std::optional<std::string> name, std::optional<std::string> mime = std::nullopt,
                      std::string kind = "file") {
    ZorvaneShareItem value;
    value.id = "id";
    value.kind = std::move(kind);
    value.name = std::move(name);
    value.mime = std::move(mime);
    return value;
}

TEST(ShareMediaRulesTest, RevisionTextNamesEveryFieldThatChangesTheMetadata) {
    ZorvaneShareItem example = item("IMG_1.HEIC", "image/heic");
    example.previewRevision = 3;
    example.size = 512;
    example.captureTime = 900;
    ZorvaneShareItem piped = item("a|b.jpg");
    piped.browserMtime = -5;
    struct Row {
        ZorvaneShareItem item;
        std::string expected;
    };
    // After the fixed "server-v2" come preview revision (3), size (512), browser time, capture
    // time (900), name and type. Missing numbers become 0, a missing type leaves the end empty,
    // and a missing name becomes "File" or "Folder" by the kind. A "|" inside a name is not
    // escaped, so the text can be compared but not split back into its fields.
    const Row rows[] = {
        {example, "server-v2|3|512|0|900|IMG_1.HEIC|image/heic"},
        {item(std::nullopt), "server-v2|0|0|0|0|File|"},
        {item(std::nullopt, std::nullopt, "folder"), "server-v2|0|0|0|0|Folder|"},
        {piped, "server-v2|0|0|-5|0|a|b.jpg|"},
    };
    for (const auto& row : rows) EXPECT_EQ(metadataRevisionText(row.item), row.expected);

    // Any change of a field gives another text.
    ZorvaneShareItem changed = example;
    changed.previewRevision = 4;
    EXPECT_NE(metadataRevisionText(changed), metadataRevisionText(example));
}

TEST(ShareMediaRulesTest, SaveKindFollowsNameBeforeType) {
    struct Row {
        ZorvaneShareItem item;
        std::optional<PhotosSaveKind> expected;
    };
    // The extension decides first, in any case: ".VESSA" wins over image/jpeg, and ".png" is
    // savable although image/svg+xml alone is not. The type counts when the name settles nothing,
    // as for "noext". A bare "vessa" has no extension and no type, so it gives no kind.
    const Row rows[] = {
        {item("Trip.VESSA", "image/jpeg"), PhotosSaveKind::archive},
        {item("clip.vessa", "video/quicktime"), PhotosSaveKind::archive},
        {item("a.jpg"), PhotosSaveKind::image},
        {item("noext", "image/png"), PhotosSaveKind::image},
        {item("drawing", "image/svg+xml"), std::nullopt},
        {item("drawing.png", "image/svg+xml"), PhotosSaveKind::image},
        {item("drawing.mov", "image/svg+xml"), PhotosSaveKind::video},
        {item("clip", "video/mp4"), PhotosSaveKind::video},
        {item("doc.pdf", "application/pdf"), std::nullopt},
        {item("vessa"), std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(photosSaveKind(row.item), row.expected) << row.item.displayName();

    // The folder lands in neither list, while the repeated a.jpg is kept twice although name and
    // id are equal. That leaves 3 savable and 1 unsupported, so selected() is 4, not the 5 items
    // passed in.
    const auto plan = planPhotosSave({item("a.jpg"), item("Dir", std::nullopt, "folder"), item("doc.pdf"),
                                      item("a.jpg"), item("b.vessa")});
    ASSERT_EQ(plan.savable.size(), 3u);
    EXPECT_EQ(plan.savable[2].displayName(), "b.vessa");
    ASSERT_EQ(plan.unsupported.size(), 1u);
    EXPECT_EQ(plan.selected(), 4u);
    EXPECT_EQ(unsupportedPhotosTypeText(plan.unsupported[0]), "doc.pdf: unsupported Photos media type");
}

// An item's span is 1/count wide and starts at index/count. The download fills the first 55% of
// it: 0.25 + 0.25 * 0.55 * 0.5 = 0.31875. Restoring runs from there (0.3875) to the span's end
// (0.5), and saving an original sits at 70% (0.425). Fractions outside 0 to 1 are clamped and NaN
// counts as 0.
TEST(ShareMediaRulesTest, SaveProgressPlacesEachStepInTheItemsShare) {
    struct Row {
        double actual;
        double expected;
    };
    // The second of four items: base 0.25, span 0.25.
    const Row rows[] = {
        {photosSaveDownloadProgress(1, 4, 0.5), 0.31875},
        {photosSaveDownloadProgress(1, 4, -2), 0.25},
        {photosSaveDownloadProgress(1, 4, 7), 0.25 + 0.25 * 0.55},
        {photosSaveDownloadProgress(1, 4, std::nan("")), 0.25},
        {photosSaveOriginalProgress(1, 4), 0.425},
        {photosSaveRestoreProgress(1, 4, 0), 0.3875},
        {photosSaveRestoreProgress(1, 4, -1), 0.3875},
        {photosSaveRestoreProgress(1, 4, 1), 0.5},
        {photosSaveRestoreProgress(1, 4, 3), 0.5},
        {photosSaveRestoreProgress(0, 1, 0.5), 0.55 + 0.45 * 0.5},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_NEAR(rows[i].actual, rows[i].expected, 1e-12) << "row " << i;
}

TEST(ShareMediaRulesTest, SaveTextsCountWhatHappened) {
    EXPECT_EQ(photosSaveStartStatus(1), "Saving to Photos…");
    EXPECT_EQ(photosSaveStartStatus(3), "Saving 3 items to Photos…");
    EXPECT_EQ(photosSaveStepStatus(1, 5, "Downloading original… 40%"), "2/5 · Downloading original… 40%");
    struct Row {
        std::size_t saved, selected, restored, failed;
        std::string expected;
    };
    // With nothing failed and nothing restored, the text speaks of originals; one restored archive
    // switches to the Live Photo wording. A failure adds the selected total and names the restored
    // count even when it is 0.
    const Row rows[] = {
        {2, 2, 0, 0, "Saved 2 original item(s) to Photos."},
        {2, 2, 1, 0, "Saved 2 item(s) to Photos · 1 .vessa → Live Photo."},
        {2, 3, 0, 1, "Saved 2/3 selected item(s) to Photos · 0 .vessa → Live Photo · 1 failed."},
        {3, 5, 1, 2, "Saved 3/5 selected item(s) to Photos · 1 .vessa → Live Photo · 2 failed."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(photosSaveSummaryStatus(row.saved, row.selected, row.restored, row.failed), row.expected);
    }
}

// Capture and browser times are milliseconds, so 2000 gives 2.0 seconds. createdAt alone gives no
// date. The smallest 64-bit capture time must still give a finite, negative date.
TEST(ShareMediaRulesTest, CreationDateComesFromCaptureThenBrowserTime) {
    ZorvaneShareItem both = item("a.jpg");
    both.captureTime = 2000;
    both.browserMtime = 1500;
    both.createdAt = 99;
    ZorvaneShareItem browser = item("a.jpg");
    browser.browserMtime = 1500;
    ZorvaneShareItem onlyCreated = item("a.jpg");
    onlyCreated.createdAt = 99;
    ZorvaneShareItem extreme = item("a.jpg");
    extreme.captureTime = std::numeric_limits<std::int64_t>::min();

    EXPECT_DOUBLE_EQ(photosSaveCreationDate(both)->secondsSince1970, 2.0);
    EXPECT_DOUBLE_EQ(photosSaveCreationDate(browser)->secondsSince1970, 1.5);
    EXPECT_FALSE(photosSaveCreationDate(onlyCreated));
    ASSERT_TRUE(photosSaveCreationDate(extreme));
    EXPECT_TRUE(std::isfinite(photosSaveCreationDate(extreme)->secondsSince1970));
    EXPECT_LT(photosSaveCreationDate(extreme)->secondsSince1970, 0);
}

}  // namespace
