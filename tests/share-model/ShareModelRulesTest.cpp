// The sharing model's rules that need no server: cover candidates and the fallback cover, the
// counts, and the decision whether device-kept favourites are sent up.
#include "share-model/ShareModelRules.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Times and preview URL stay unset, so a test adds just the ones its case depends on.
ZorvaneShareItem item(std::string id, std::string kind, std::optional<std::string> name,
                      std::optional<std::string> mime = std::nullopt) {
    ZorvaneShareItem result;
    result.id = std::move(id);
    result.kind = std::move(kind);
    result.name = std::move(name);
    result.mime = std::move(mime);
    return result;
}

TEST(ShareModelRulesTest, CoverCandidates) {
    struct Row {
        ZorvaneShareItem item;
        bool candidate;
    };
    ZorvaneShareItem withPreview = item("p", "file", "notes.txt");
    withPreview.previewURL = "/preview/p";
    ZorvaneShareItem folderWithPreview = item("f", "folder", "Trips");
    folderWithPreview.previewURL = "/preview/f";
    // A file qualifies by a media extension in any case, by its type, or by a preview URL, which
    // lifts even notes.txt. SVG does not qualify. Being a folder overrules a preview, but only the
    // exact kind "folder" counts as one.
    const Row rows[] = {
        {item("a", "file", "a.JPG"), true},
        {item("b", "file", "clip", "video/mp4"), true},
        {item("c", "file", "Pack.VESSA"), true},
        {withPreview, true},
        {item("d", "file", "notes.txt"), false},
        {item("e", "file", "icon.svg", "image/svg+xml"), false},
        {folderWithPreview, false},
        {item("g", "Folder", "photo.jpg"), true},  // the kind is compared exactly
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item.id);
        EXPECT_EQ(isCoverCandidate(row.item), row.candidate);
    }
}

TEST(ShareModelRulesTest, FallbackCoverIsTheNewestCandidateInListingOrder) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The name "x.jpg" makes each file built here a candidate, so the times and the listing order
    // alone decide the cover.
    auto timed = [](std::string id, std::optional<std::int64_t> capture, std::optional<std::int64_t> mtime,
                    std::optional<std::int64_t> created, std::string kind = "file") {
        ZorvaneShareItem result = item(std::move(id), std::move(kind), "x.jpg");
        result.captureTime = capture;
        result.browserMtime = mtime;
        result.createdAt = created;
        return result;
    };
    struct Row {
        std::string name;
        std::vector<ZorvaneShareItem> items;
        std::optional<std::string> cover;
    };
    // The sort time is the capture time, else the browser time, else createdAt times 1000, else 0.
    // So createdAt 1'700'000'000 becomes 1'700'000'000'000 and beats a capture one millisecond
    // earlier. A product beyond the 64-bit range sticks at its end: max / 999 times 1000 overflows
    // to max and beats max - 1. On a tie the first listed item stays, which is why "max" wins over
    // the equally saturated "huge".
    const Row rows[] = {
        {"empty", {}, std::nullopt},
        {"folders only", {timed("f", 9, {}, {}, "folder")}, std::nullopt},
        {"capture before mtime", {timed("a", 1, 100, {}), timed("b", 2, 0, {})}, "b"},
        {"equal times keep order", {timed("a", 5, {}, {}), timed("b", 5, {}, {})}, "a"},
        {"createdAt in seconds", {timed("ms", 1'699'999'999'999, {}, {}), timed("s", {}, {}, 1'700'000'000)}, "s"},
        {"no times sorts as zero", {timed("none", {}, {}, {}), timed("neg", -1, {}, {})}, "none"},
        {"huge createdAt saturates", {timed("max", max, {}, {}), timed("huge", {}, {}, max)}, "max"},
        {"huge createdAt beats ms", {timed("ms", max - 1, {}, {}), timed("huge", {}, {}, max / 999)}, "huge"},
        {"negative createdAt saturates", {timed("low", min, {}, {}), timed("neg", {}, {}, min)}, "low"},
        {"non-candidates skipped", {item("txt", "file", "a.txt"), timed("old", 1, {}, {})}, "old"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cover = fallbackCoverItem(row.items);
        // Ids are compared as optionals, so a row without a cover also fails if some item is
        // returned.
        EXPECT_EQ(cover ? std::optional(cover->id) : std::nullopt, row.cover);
    }
    EXPECT_EQ(coverSortTime(timed("x", {}, {}, 1'700'000'000)), 1'700'000'000'000);
}

TEST(ShareModelRulesTest, CountsSkipFoldersOnly) {
    // Only the exact kind "folder" is left out: item 1 drops, "Folder" counts, and id 2 counts
    // twice, which makes 3.
    const std::vector<ZorvaneShareItem> items = {item("1", "folder", "A"), item("2", "file", "b.txt"),
                                                 item("3", "Folder", "C"), item("2", "file", "b.txt")};
    EXPECT_EQ(nonFolderItemCount(items), 3);  // duplicates count as listed
    EXPECT_EQ(nonFolderItemCount({}), 0);
}

TEST(ShareModelRulesTest, FavoritesMigrationDecision) {
    struct Row {
        std::string name;
        bool migrated;
        std::optional<std::string> target;
        std::set<std::string> local;
        // Null means the stored target is left as it is, either because it is already set or
        // because there is nothing to claim.
        std::optional<std::string> targetToStore;
        bool migrate;
    };
    // With no target stored, having local ids lets the current account "me" claim them. Migration
    // then needs two things: the target, stored or just claimed, is "me", and it has not been done
    // before. A claim is therefore stored even when migrated is already true. Another account's
    // target blocks both, and a target of one's own migrates even with an empty set.
    const Row rows[] = {
        {"nothing stored", false, std::nullopt, {}, std::nullopt, false},
        {"first account claims", false, std::nullopt, {"i1"}, "me", true},
        {"claims even when done", true, std::nullopt, {"i1"}, "me", false},
        {"own target", false, "me", {"i1"}, std::nullopt, true},
        {"own target, done", true, "me", {"i1"}, std::nullopt, false},
        {"other account's ids", false, "other", {"i1"}, std::nullopt, false},
        {"target without ids", false, "me", {}, std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto plan = planFavoritesMigration("me", row.migrated, row.target, row.local);
        EXPECT_EQ(plan.targetToStore, row.targetToStore);
        EXPECT_EQ(plan.migrate, row.migrate);
    }
    // The match is on the whole id: "..." and the escaped "%2e" pass, as do ids holding "/" or
    // "?".
    for (const char* id : {"", ".", ".."}) EXPECT_FALSE(isSendableItemID(id)) << id;
    for (const char* id : {"a/b", "...", "%2e", "a?b"}) EXPECT_TRUE(isSendableItemID(id)) << id;
}

TEST(ShareModelRulesTest, WhoMayChangeWhat) {
    auto space = [](std::string id, std::string kind, std::string role) {
        return ZorvaneShareSpace{std::move(id), "Name", std::move(kind), std::move(role)};
    };
    struct CoverRow {
        std::string name;
        ZorvaneShareSpace space;
        ZorvaneShareItem item;
        bool allowed;
    };
    // The space's kind is compared without regard to case, its role exactly, so "GALLERY" passes
    // and "Owner" does not. Owner and editor may set a cover, yet a vault refuses even its owner.
    // The item must also be a cover candidate, which rules out notes.txt and a folder named a.jpg.
    const CoverRow covers[] = {
        {"gallery in capitals", space("s", "GALLERY", "owner"), item("i", "file", "a.jpg"), true},
        {"photos", space("s", "photos", "editor"), item("i", "file", "a.mov"), true},
        {"vault kind", space("s", "vault", "owner"), item("i", "file", "a.jpg"), false},
        {"role in capitals", space("s", "album", "Owner"), item("i", "file", "a.jpg"), false},
        {"viewer", space("s", "album", "viewer"), item("i", "file", "a.jpg"), false},
        {"archive in capitals", space("s", "album", "owner"), item("i", "file", "PACK.VESSA", "application/octet-stream"), true},
        {"plain file", space("s", "album", "owner"), item("i", "file", "notes.txt"), false},
        {"folder", space("s", "album", "owner"), item("i", "folder", "a.jpg"), false},
    };
    for (const CoverRow& row : covers) EXPECT_EQ(canSetCover(row.space, row.item), row.allowed) << row.name;

    // The id "d" is listed twice with different roles, so a lookup that stopped at the first entry
    // would wrongly refuse the copy. "Editor" in capitals grants nothing.
    const std::vector<ZorvaneShareSpace> spaces = {space("d", "album", "viewer"), space("d", "album", "editor"),
                                                   space("v", "album", "Editor")};
    EXPECT_TRUE(canCopyInto(spaces, item("i", "file", "a.jpg"), "d"));  // a later entry with the role decides
    EXPECT_FALSE(canCopyInto(spaces, item("i", "file", "a.jpg"), "v"));
    EXPECT_FALSE(canCopyInto(spaces, item("i", "file", "a.jpg"), "missing"));
    EXPECT_FALSE(canCopyInto(spaces, item("i", "folder", "a"), "d"));

    struct DeleteRow {
        std::size_t files;
        std::optional<std::string> selected;
        std::optional<ZorvaneShareSpace> space;
        bool busy;
        // Null means that the deletion may go ahead.
        std::optional<std::string> refusal;
    };
    // The checks run in a fixed order: files, selected album, role, then the running operation.
    // The refused rows are all busy, so a row that gets an earlier message proves that its check
    // comes before the busy one. A selected id without a space gets the same permission text as a
    // role that is too low.
    const DeleteRow deletes[] = {
        {0, "s", space("s", "album", "owner"), true, "No file was selected for deletion."},
        {1, std::nullopt, std::nullopt, true, "No Share album is currently selected."},
        {1, "s", std::nullopt, true, "Editor or Owner permission is required to delete Share items."},
        {1, "s", space("s", "album", "Editor"), true, "Editor or Owner permission is required to delete Share items."},
        {1, "s", space("s", "album", "editor"), true,
         "Another Share operation is still running. Try Delete again when it finishes."},
        {2, "s", space("s", "album", "owner"), false, std::nullopt},
    };
    for (const DeleteRow& row : deletes) {
        EXPECT_EQ(deleteRefusal(row.files, row.selected, row.space, row.busy), row.refusal) << row.refusal.value_or("-");
    }
    // An unknown id and no id at all both give null, not an error.
    EXPECT_EQ(findSpace(spaces, std::string("gone")), std::nullopt);
    EXPECT_EQ(findSpace(spaces, std::nullopt), std::nullopt);
}

TEST(ShareModelRulesTest, DeleteTexts) {
    EXPECT_EQ(deleteStartStatus(1), "Deleting item…");
    EXPECT_EQ(deleteStartStatus(3), "Deleting 3 items…");
    // The number is shown as given, counted from 1, unlike the save's step text, which adds 1 to
    // an index.
    EXPECT_EQ(deleteStepStatus(2, 3), "Deleting 2/3…");
    // The flag, not the numbers, picks the wording: true gives the fraction, false the plain text
    // for one item or several.
    EXPECT_EQ(deleteSummaryStatus(2, 3, true), "Removed 2/3 item(s).");
    EXPECT_EQ(deleteSummaryStatus(1, 1, false), "Item removed from Share.");
    EXPECT_EQ(deleteSummaryStatus(2, 2, false), "Removed 2 items from Share.");
    std::vector<std::string> failures;
    for (int i = 1; i <= 10; ++i) failures.push_back("f" + std::to_string(i));
    // Only the first eight lines are kept, in order and without a trailing line break, so f9 and
    // f10 are dropped without a note.
    EXPECT_EQ(failureSummary(failures), "f1\nf2\nf3\nf4\nf5\nf6\nf7\nf8");
    EXPECT_EQ(failureSummary({"only"}), "only");
}

}  // namespace
