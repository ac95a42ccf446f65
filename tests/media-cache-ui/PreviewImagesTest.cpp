// The decoded preview images in memory: budgets and trims, one image per account, item and class,
// ageing, the memory warning and background hooks, and the clear-all of every preview cache.
#include "media-cache/ZorvaneSharePreviewCacheRevision.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewMemoryWatch.hpp"
#include "share-client/ZorvaneSharePreviewFetch.hpp"
#include "support/ReadOnlyFolder.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// Drives one ZorvaneSharePreviewImages, set on a disk cache in a temporary folder, with a clock
// the tests move by hand. Keys come from thumb and presentation, whose prefixes choose the class
// and so the budget that applies. Mostly one-pixel images of four bytes are stored, which makes
// counts and byte totals easy to work out, and their colours tell which store a hit came from. The
// later tests go on to the disk cache, the unavailable marks and the earlier folders, which a
// clear-all empties together with memory.
ZorvaneSharePreviewCacheKey thumb(const std::string& item, const std::string& revision = "v1-r0-s0",
                                  const std::string& account = "acct-1") {
    return {account, "thumbnail:" + item, revision};
}
ZorvaneSharePreviewCacheKey presentation(const std::string& item, const std::string& revision = "v3-r0-s0",
                                         const std::string& account = "acct-1") {
    return {account, "presentation:" + item, revision};
}

// Members are built from top to bottom and destroyed in reverse, and the order matters: the paths
// need the folder, and the images work on the disk cache and the marks, so those two have to come
// first and go last.
class PreviewImagesTest : public ::testing::Test {
protected:
    // Runs after all members are built, so the caches are constructed before their folder exists.
    PreviewImagesTest() { fs::create_directories(caches); }

    // A tiny image whose colour tells which store it came from.
    static QImage pixel(QRgb colour) {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    // A missing image reads as 0, which no stored pixel does, since RGB32 pixels read back with an
    // alpha of 0xff.
    static QRgb colourOf(const std::optional<QImage>& image) { return image ? image->pixel(0, 0) : 0; }

    // Puts bytes into the disk cache as a load would.
    void storeOnDisk(const ZorvaneSharePreviewCacheKey& key) {
        // The lambda supplies the bytes in place of a download; what data returns is not needed
        // here.
        disk.data(key, 1, [] { return ZorvaneSharePreviewCache::Bytes(100, 7); });
    }

    TemporaryDirectory folder;
    fs::path caches = folder.path() / "caches";
    // Seconds. Both the disk cache and the images read this one clock, so setting it moves time
    // for both.
    std::atomic<double> now{1'700'000'000};
    ZorvaneSharePreviewCache disk{caches / "ZorvaneSharePreviewCache-v3", ZorvaneSharePreviewCache::Limits::standard(),
                                  [this] { return Date{now.load()}; }};
    ZorvaneUnavailableSharePreviews marks;
    // The earlier versions' folders: the previous format's, and this format's old place.
    ZorvaneSharePreviewImages images{disk, {caches / "ZorvaneSharePreviewCache-v2", caches / "earlier-v3"}, marks,
                                     [this] { return Date{now.load()}; }};
};

// The budget itself is still allowed. An image larger than its whole class budget is refused
// before anything is dropped, so the older revision stays usable.
TEST_F(PreviewImagesTest, AnImageAtItsClassBudgetIsKeptAndALargerOneLeavesTheOlderRevision) {
    struct Row {
        const char* name;
        ZorvaneSharePreviewCacheKey older;
        ZorvaneSharePreviewCacheKey newer;
        int width;  // RGB32: four bytes a pixel, no padding
        int height;
        bool stored;
    };
    // 4096 × 4 bytes × 8192 rows is 134,217,728 bytes, exactly 128 MiB; one more row adds 16,384.
    // The presentation rows do the same at 4096 × 4096 × 4, which is 64 MiB.
    const std::vector<Row> rows = {
        {"thumbnail at 128 MiB", thumb("a", "v1-r1-s0"), thumb("a", "v1-r2-s0"), 4096, 8192, true},
        {"thumbnail one row over", thumb("a", "v1-r1-s0"), thumb("a", "v1-r2-s0"), 4096, 8193, false},
        {"presentation at 64 MiB", presentation("b", "v3-r1-s0"), presentation("b", "v3-r2-s0"), 4096, 4096, true},
        {"presentation one row over", presentation("b", "v3-r1-s0"), presentation("b", "v3-r2-s0"), 4096, 4097, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        images.removeAll(true);
        images.insert(pixel(0xff112233), row.older);
        // The pixels are left unset, as only the byte size counts here.
        QImage big(row.width, row.height, QImage::Format_RGB32);
        ASSERT_FALSE(big.isNull());
        images.insert(big, row.newer);
        EXPECT_EQ(images.image(row.newer).has_value(), row.stored);
        EXPECT_EQ(images.image(row.older).has_value(), !row.stored);
        // One entry either way: the newer revision has replaced the older, or was refused.
        EXPECT_EQ(images.thumbnailCount() + images.presentationCount(), 1);
        const std::int64_t held = images.thumbnailBytes() + images.presentationBytes();
        // The 4 is the older one-pixel image.
        EXPECT_EQ(held, row.stored ? std::int64_t{row.width} * 4 * row.height : 4);
    }
}

TEST_F(PreviewImagesTest, AStoreOverTheEntryBudgetEvictsTheLeastRecentlyUsedDownToNinetyPercent) {
    struct Row {
        const char* name;
        bool thumbnails;
        int budget;
        int left;
    };
    // 90% of 1500 is 1350; 90% of 96 is 86.4, and 87 are left.
    for (const Row& row : {Row{"thumbnails", true, 1500, 1350}, Row{"presentation", false, 96, 87}}) {
        SCOPED_TRACE(row.name);
        images.removeAll(true);
        const auto key = [&](int i) {
            return row.thumbnails ? thumb("i" + std::to_string(i)) : presentation("i" + std::to_string(i));
        };
        const QImage image = pixel(0xff000000);
        // Filling exactly to the budget evicts nothing yet, which the hit on the oldest entry
        // confirms.
        for (int i = 0; i < row.budget; ++i) images.insert(image, key(i));
        // The oldest, hit just before the store that trims, is now the most recent but one.
        ASSERT_TRUE(images.image(key(0)));
        images.insert(image, key(row.budget));
        EXPECT_EQ(row.thumbnails ? images.thumbnailCount() : images.presentationCount(), row.left);
        EXPECT_TRUE(images.image(key(0)));
        EXPECT_TRUE(images.image(key(row.budget)));
        // For thumbnails 1501 − 1350 = 151, so keys 1 to 151 go and 152 stays; for presentations
        // 97 − 87 = 10, so 1 to 10 go and 11 stays.
        const int evicted = row.budget + 1 - row.left;
        // Entries 1 … evicted were the least recently used; the next one stays.
        EXPECT_FALSE(images.image(key(1)));
        EXPECT_FALSE(images.image(key(evicted)));
        EXPECT_TRUE(images.image(key(evicted + 1)));
    }
}

TEST_F(PreviewImagesTest, OneImagePerAccountItemAndClass) {
    images.insert(pixel(0xff000001), thumb("a", "v1-r3-s10"));
    images.insert(pixel(0xff000002), presentation("a", "v3-r3-s10"));
    images.insert(pixel(0xff000003), thumb("a", "v1-r3-s10", "acct-2"));
    // Same account, item and class as the first image with a newer revision, so it takes that
    // image's place; the presentation and the other account's thumbnail are untouched.
    images.insert(pixel(0xff000004), thumb("a", "v1-r4-s10"));

    EXPECT_FALSE(images.image(thumb("a", "v1-r3-s10")));
    EXPECT_EQ(colourOf(images.image(thumb("a", "v1-r4-s10"))), 0xff000004u);
    EXPECT_EQ(colourOf(images.image(presentation("a", "v3-r3-s10"))), 0xff000002u);
    EXPECT_EQ(colourOf(images.image(thumb("a", "v1-r3-s10", "acct-2"))), 0xff000003u);
    EXPECT_EQ(images.thumbnailCount(), 2);
    EXPECT_EQ(images.presentationCount(), 1);
    EXPECT_EQ(images.thumbnailBytes(), 8);
    EXPECT_EQ(images.presentationBytes(), 4);

    // Storing the same revision again replaces it in place.
    images.insert(pixel(0xff000005), thumb("a", "v1-r4-s10"));
    EXPECT_EQ(colourOf(images.image(thumb("a", "v1-r4-s10"))), 0xff000005u);
    EXPECT_EQ(images.thumbnailCount(), 2);
}

TEST_F(PreviewImagesTest, AnImageIsGoneThirtyDaysAfterItWasStoredAndAHitDoesNotRenewIt) {
    struct Row {
        double age;
        bool hit;
    };
    // 30 days are 30 × 86,400 = 2,592,000 seconds; an image of exactly that age is already gone.
    for (const Row& row : {Row{2'591'999, true}, Row{2'592'000, false}}) {
        SCOPED_TRACE(row.age);
        images.removeAll(true);
        const double stored = now;
        images.insert(pixel(0xff00ff00), thumb("a"));
        // If this hit renewed the image, it would be only 2,591,000 seconds old in the second row
        // and would still be found.
        now = stored + 1000;
        ASSERT_TRUE(images.image(thumb("a")));
        now = stored + row.age;
        EXPECT_EQ(images.image(thumb("a")).has_value(), row.hit);
        // The lookup that finds an image too old also removes it, so the count drops without a
        // separate trim.
        EXPECT_EQ(images.thumbnailCount(), row.hit ? 1 : 0);
        // Sets the clock back so that each row starts at the same time.
        now = stored;
    }
}

TEST_F(PreviewImagesTest, AMemoryWarningEmptiesEverythingAndTheBackgroundOnlyPresentationImages) {
    storeOnDisk(thumb("d"));
    ASSERT_GT(disk.memoryBytes(), 0);
    images.insert(pixel(1), thumb("a"));
    images.insert(pixel(2), presentation("a"));

    // Going to the background also drops the bytes the disk cache holds in memory, but not its
    // files.
    images.handleEnteredBackground();
    EXPECT_TRUE(images.image(thumb("a")));
    EXPECT_FALSE(images.image(presentation("a")));
    EXPECT_EQ(disk.memoryBytes(), 0);
    EXPECT_EQ(disk.indexedBytes() > 0, true) << "the files stay";

    const std::uint64_t accessBefore = images.accessCount();
    // The warning as the pressure trigger delivers it.
    ZorvaneSharePreviewMemoryWatch watch(nullptr, [this] { images.handleMemoryWarning(); }, folder.path() / "none");
    // With no trigger to listen to, the watch stays unarmed, and the warning is delivered by
    // calling it directly.
    EXPECT_FALSE(watch.isArmed());
    watch.memoryWarning();
    EXPECT_EQ(images.thumbnailCount() + images.presentationCount(), 0);
    EXPECT_EQ(images.thumbnailBytes() + images.presentationBytes(), 0);
    images.insert(pixel(3), thumb("b"));
    // The access counter carries on across the warning instead of starting again, and the insert
    // counts as one access.
    EXPECT_EQ(images.accessCount(), accessBefore + 1);
}

TEST_F(PreviewImagesTest, TheClearAllEmptiesEveryPreviewCacheAndTheByteCountCoversTheEarlierFolders) {
    storeOnDisk(thumb("d"));
    images.insert(pixel(1), thumb("a"));
    marks.mark("item|thumb", Date{now.load()});
    const fs::path legacy = caches / "ZorvaneSharePreviewCache-v2";
    fs::create_directories(legacy / "sub");
    // Each temporary stream closes at the end of its statement, so the bytes are in the file
    // before anything is measured. The three files add up to 1000 + 24 + 500 = 1524, hidden file
    // included.
    std::ofstream(legacy / "a.bin") << std::string(1000, 'x');
    std::ofstream(legacy / ".hidden") << std::string(24, 'x');
    const fs::path earlier = caches / "earlier-v3";
    fs::create_directories(earlier);
    std::ofstream(earlier / "b.bin") << std::string(500, 'x');

    const std::int64_t diskBytes = disk.measuredSize();
    ASSERT_GT(diskBytes, 0);
    EXPECT_EQ(images.previewCacheByteCount(), diskBytes + 1524);

    // The revision is shared by the whole process and other tests raise it too, so only the step
    // of one is checked.
    const std::uint64_t revision = ZorvaneSharePreviewImages::cacheRevision();
    images.clearPreviewCaches();
    EXPECT_EQ(ZorvaneSharePreviewImages::cacheRevision(), revision + 1);
    EXPECT_FALSE(images.image(thumb("a")));
    EXPECT_EQ(marks.count(), 0u);
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_EQ(images.previewCacheByteCount(), 0);
    // With nothing left, a second clear-all succeeds too.
    EXPECT_NO_THROW(images.clearPreviewCaches());
}

TEST_F(PreviewImagesTest, AClearAllWhoseDiskClearFailsHasStillRaisedTheRevisionAndEmptiedMemory) {
    storeOnDisk(thumb("d"));
    images.insert(pixel(1), thumb("a"));
    // Created before the lock, since nothing can be added to the caches folder while it is
    // read-only.
    const fs::path legacy = caches / "ZorvaneSharePreviewCache-v2";
    fs::create_directories(legacy);
    const std::uint64_t revision = ZorvaneSharePreviewImages::cacheRevision();
    {
        // The folder holding the disk cache refuses the removal of its entries.
        ReadOnlyFolder locked(caches);
        // Some users, such as root, can write despite the permissions, and the clear-all would
        // then not fail.
        if (!locked.holds()) GTEST_SKIP() << "folders cannot be made read-only here";
        EXPECT_ANY_THROW(images.clearPreviewCaches());
    }
    // The revision and the memory are dealt with before the disk, so a failure there cannot leave
    // old images being served from memory.
    EXPECT_EQ(ZorvaneSharePreviewImages::cacheRevision(), revision + 1);
    EXPECT_EQ(images.thumbnailCount(), 0);
    // The legacy folder waits for the next clear-all, which now succeeds.
    EXPECT_TRUE(fs::exists(legacy));
    // Outside the block the lock is gone, so the same call can now finish what the failed one
    // left.
    EXPECT_NO_THROW(images.clearPreviewCaches());
    EXPECT_FALSE(fs::exists(legacy));
}

}  // namespace
