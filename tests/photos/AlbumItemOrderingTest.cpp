// The order an album's grid shows its items in, and the text shown for picked items without a
// library identifier.
#include "photos/FilteredAndSortedAlbumItems.hpp"
#include "photos/PhotosAccessMessage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Checks how an album's items are classified, filtered and sorted, and which message picked items
// without an identifier lead to. Small builders turn a set of optional times into share items, and
// the results are reduced to their ids so that a whole order can be compared at once. The sort
// tests run the same items under different sort keys, so an order that holds under one and changes
// under another shows which time was used. The message test stands apart and shares none of the
// builders.
struct Times {
    std::optional<std::int64_t> capture;
    std::optional<std::int64_t> mtime;
    std::optional<std::int64_t> created;
};

Times created(std::int64_t created) { return {std::nullopt, std::nullopt, created}; }
// Capture and modification times are in milliseconds, while creation times are in seconds and get
// multiplied by 1000 before the two are compared. Keep the units apart when adding items.
Times captured(std::int64_t capture, std::int64_t created) { return {capture, std::nullopt, created}; }
Times modified(std::int64_t mtime, std::int64_t created) { return {std::nullopt, mtime, created}; }

// The defaults describe a plain still file without times, so a test names only what matters to it.
// Passing nullopt as the media type leaves the class to be found from the name or the MIME type.
ZorvaneShareItem item(const std::string& id, Times times = {}, std::optional<std::string> mediaType = "still",
                      std::string name = "a.jpg", std::string kind = "file") {
    ZorvaneShareItem result;
    result.id = id;
    result.kind = std::move(kind);
    result.name = std::move(name);
    result.mediaType = std::move(mediaType);
    result.captureTime = times.capture;
    result.browserMtime = times.mtime;
    result.createdAt = times.created;
    return result;
}

std::vector<std::string> ids(const std::vector<ZorvaneShareItem>& items) {
    std::vector<std::string> result;
    for (const auto& entry : items) result.push_back(entry.id);
    return result;
}

constexpr std::int64_t maxTime = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minTime = std::numeric_limits<std::int64_t>::min();

}  // namespace

TEST(AlbumItemOrdering, MediaClassPrefersTheStatedTypeThenTheNameThenTheVideoType) {
    struct Case {
        std::optional<std::string> mediaType;
        std::string name;
        std::optional<std::string> mime;
        ZorvaneLibraryMediaFilter expected;
    };
    // Each row isolates one step of the fallback. A recognised type wins over the name, so "still"
    // beats Trip.vessa. The type is matched by exact case, so "Still" is ignored and clip.mov
    // decides, whereas the file extension matches in either case. Anything left undecided counts
    // as still, including a file named just "vessa", which has no extension.
    const std::vector<Case> cases = {
        {"still", "Trip.vessa", std::nullopt, ZorvaneLibraryMediaFilter::still},
        {"vessa", "a.jpg", std::nullopt, ZorvaneLibraryMediaFilter::vessa},
        {"video", "a.jpg", std::nullopt, ZorvaneLibraryMediaFilter::video},
        {std::nullopt, "TRIP.VESSA", std::nullopt, ZorvaneLibraryMediaFilter::vessa},
        {"Still", "clip.mov", std::nullopt, ZorvaneLibraryMediaFilter::video},
        {std::nullopt, "clip.bin", "video/mp4", ZorvaneLibraryMediaFilter::video},
        {"other", "a.jpg", std::nullopt, ZorvaneLibraryMediaFilter::still},
        {std::nullopt, "vessa", std::nullopt, ZorvaneLibraryMediaFilter::still},
    };
    for (const auto& c : cases) {
        ZorvaneShareItem entry = item("x", {}, c.mediaType, c.name);
        entry.mime = c.mime;
        EXPECT_EQ(albumItemMediaClass(entry), c.expected) << c.name;
    }
}

TEST(AlbumItemOrdering, DropsFoldersAndKeepsOnlyTheFilteredClass) {
    // Creation times rise from 1 to 4 in input order, so the saved sort leaves the items where
    // they are and only the filter changes the result.
    const std::vector<ZorvaneShareItem> items = {
        item("folder", {}, std::nullopt, "Folder", "folder"), item("still", created(1)),
        item("vessa", created(2), "vessa"),              item("video", created(3), "video"),
        item("still2", created(4)),
    };
    struct Case {
        ZorvaneLibraryMediaFilter filter;
        std::vector<std::string> expected;
    };
    // The folder is missing even under the filter "all", which therefore means all media and not
    // all entries.
    for (const auto& c : std::vector<Case>{{ZorvaneLibraryMediaFilter::all, {"still", "vessa", "video", "still2"}},
                                          {ZorvaneLibraryMediaFilter::still, {"still", "still2"}},
                                          {ZorvaneLibraryMediaFilter::vessa, {"vessa"}},
                                          {ZorvaneLibraryMediaFilter::video, {"video"}}}) {
        EXPECT_EQ(ids(filteredAndSortedAlbumItems(items, ZorvaneLibrarySort::saved, c.filter)), c.expected);
    }
    const std::vector<ZorvaneShareItem> folders = {item("f1", {}, std::nullopt, "A", "folder"),
                                                   item("f2", {}, std::nullopt, "B", "folder")};
    // With nothing but folders, every filter has to give an empty list.
    for (const auto filter : allZorvaneLibraryMediaFilters) {
        EXPECT_TRUE(filteredAndSortedAlbumItems(folders, ZorvaneLibrarySort::capture, filter).empty());
    }
}

TEST(AlbumItemOrdering, SortsOldestFirstByEachKeyWithTiesByCreationThenInputOrder) {
    const std::vector<ZorvaneShareItem> items = {
        // Capture key 1,700,000,000,000 (created × 1000) against raw capture and modification times.
        item("createdOnly", created(1'700'000'000)),
        item("capturedLater", captured(1'700'000'000'001, 5)),
        item("modifiedEarlier", modified(1'699'999'999'999, 9)),
        item("tieLaterCreated", captured(50, 8)),
        item("tieEarlierCreated", captured(50, 7)),
        item("noTimeA"),
        item("noTimeB"),
    };
    // Capture keys in order: none for the two untimed items, 50 twice, 1,699,999,999,999 from the
    // modification time, 1,700,000,000,000 from creation × 1000, then 1,700,000,000,001. The pair
    // at 50 is split by creation, 7 before 8, and the untimed pair ties there as well and keeps
    // its input order.
    EXPECT_EQ(ids(filteredAndSortedAlbumItems(items, ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all)),
              (std::vector<std::string>{"noTimeA", "noTimeB", "tieEarlierCreated", "tieLaterCreated",
                                        "modifiedEarlier", "createdOnly", "capturedLater"}));
    // The saved sort looks at the raw creation times alone: 5, 7, 8, 9, then 1,700,000,000. That
    // moves capturedLater from the last place to the first among the timed items.
    EXPECT_EQ(ids(filteredAndSortedAlbumItems(items, ZorvaneLibrarySort::saved, ZorvaneLibraryMediaFilter::all)),
              (std::vector<std::string>{"noTimeA", "noTimeB", "capturedLater", "tieEarlierCreated",
                                        "tieLaterCreated", "modifiedEarlier", "createdOnly"}));
}

TEST(AlbumItemOrdering, HostileCreationTimesSaturateInsteadOfWrapping) {
    // × 1000 would wrap these into the middle of the order.
    const std::vector<ZorvaneShareItem> items = {
        item("huge", created(maxTime / 10)),
        item("normal", created(1'700'000'000)),
        item("hugeNegative", created(minTime / 10)),
        item("capturedAtMax", captured(maxTime, 1'800'000'000)),
    };
    for (const auto sort : allZorvaneLibrarySorts) {
        // Only the first two places are the same under both sorts. By creation, capturedAtMax at
        // 1,800,000,000 comes before huge outright; by capture they meet at the maximum, which is
        // checked separately below.
        const auto order = ids(filteredAndSortedAlbumItems(items, sort, ZorvaneLibraryMediaFilter::all));
        EXPECT_EQ(order.front(), "hugeNegative");
        EXPECT_EQ(order[1], "normal");
    }
    // Saturated at the top, the capture key ties with a real maximum: the smaller creation time first.
    EXPECT_EQ(ids(filteredAndSortedAlbumItems(items, ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all)),
              (std::vector<std::string>{"hugeNegative", "normal", "capturedAtMax", "huge"}));
}

TEST(PhotosAccessMessage, NothingWithoutMissingItemsElseByAuthorization) {
    const std::string denied = "Photos read access is required to preserve original bytes and Live Photo pairs.";
    // The count is part of the text, so the rows that expect this message must pass 3 as the
    // missing count. The other message carries no count.
    const std::string reselect =
        "The system did not expose a Photos asset identifier for 3 selected item(s). The app already has Photos access; "
        "reselect those items rather than changing permissions.";
    struct Case {
        std::int64_t missing;
        PhotoLibraryAuthorizationStatus status;
        std::optional<std::string> expected;
    };
    // The count is looked at first: zero or a negative number gives no message, even when access
    // is denied. Limited access counts as having access, so it leads to the advice to reselect,
    // while an undetermined status is treated like a refusal.
    const std::vector<Case> cases = {
        {0, PhotoLibraryAuthorizationStatus::authorized, std::nullopt},
        {0, PhotoLibraryAuthorizationStatus::denied, std::nullopt},
        {-2, PhotoLibraryAuthorizationStatus::notDetermined, std::nullopt},
        {3, PhotoLibraryAuthorizationStatus::limited, reselect},
        {3, PhotoLibraryAuthorizationStatus::authorized, reselect},
        {1, PhotoLibraryAuthorizationStatus::denied, denied},
        {1, PhotoLibraryAuthorizationStatus::restricted, denied},
        {1, PhotoLibraryAuthorizationStatus::notDetermined, denied},
    };
    for (const auto& c : cases) EXPECT_EQ(photosAccessMessage(c.missing, c.status), c.expected) << c.missing;
}
