// The thumbnail prefetcher: its visiting order, the anchor and index rules, and real runs against
// the test server, whose held answers and request log show what the lanes fetch and when.
#include "support/ui/SignedInShareFixture.hpp"

#include "PreviewPictures.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneThumbnailPrefetcher.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvanePreviewRoutes.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <set>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

using Order = std::vector<std::int64_t>;

TEST(ThumbnailPrefetchOrder, VisitsNeighboursNearestFirstWithinTheList) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    struct Row {
        std::int64_t around, count, radius;
        Order order;
    };
    const std::vector<Row> rows = {
        {10, 20, 1, {11, 9, 12, 8, 13, 7, 14, 6}},
        {0, 20, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {19, 20, 1, {18, 17, 16, 15}},
        {2, 5, 1, {3, 1, 4, 0}},
        {0, 1, 1, {}},
        {3, 20, 0, {}},
        {3, 20, -5, {}},
        // 4r does not fit: refused like a radius below 1.
        {1, 3, largest / 4 + 1, {}},
        {1, 3, largest, {}},
        // The largest radius that fits visits the short list once, without stepping 2^63 times.
        {1, 3, largest / 4, {2, 0}},
        {5, 3, 1, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ZorvaneThumbnailPrefetcher::prefetchOrder(row.around, row.count, row.radius), row.order)
            << row.around << " of " << row.count << ", radius " << row.radius;
    }
    const auto wide = ZorvaneThumbnailPrefetcher::prefetchOrder(500, 1000, 3);
    EXPECT_EQ(std::count_if(wide.begin(), wide.end(), [](auto p) { return p > 500; }), 12);
    EXPECT_EQ(std::count_if(wide.begin(), wide.end(), [](auto p) { return p < 500; }), 12);
}

ZorvaneShareItem photo(const std::string& id) {
    ZorvaneShareItem item;
    item.id = id;
    item.kind = "file";
    item.name = id + ".jpg";
    item.size = 100;
    return item;
}

std::vector<ZorvaneShareItem> photos(int count, const std::string& prefix = "p") {
    std::vector<ZorvaneShareItem> items;
    for (int i = 0; i < count; ++i) items.push_back(photo(prefix + std::to_string(i)));
    return items;
}

// A signed-in window whose prefetches load through the window's own previews into the process's
// preview caches, emptied before each test.
class ThumbnailPrefetcherTest : public SignedInShareFixture {
protected:
    void SetUp() override {
        SignedInShareFixture::SetUp();
        if (HasFatalFailure()) return;
        for (int i = 0; i < 21; ++i) thumbnails.push_back(solidJpeg(itemColor(i)));
        for (int i = 0; i < 20; ++i) previews.setPreview("p" + std::to_string(i), thumbnails[i], thumbnails[i]);
        previews.holdPreviews(gate);
    }
    void TearDown() override {
        gate->release();
        prefetcher.reset();
    }

    std::optional<QImage> inMemory(const std::string& id) {
        return images().image(thumbnailPreviewCacheKey(photo(id), "acct-1"));
    }

    // Item identifiers of the thumbnail requests the server received, in arrival order.
    std::vector<std::string> fetched() {
        std::vector<std::string> ids;
        for (const auto& request : server.http().requests()) {
            if (request.method != "GET" || request.path.find("/preview") == std::string::npos) continue;
            const auto start = std::string("/api/items/").size();
            ids.push_back(request.path.substr(start, request.path.find('/', start) - start));
        }
        return ids;
    }
    bool waitForRunEnd() {
        return waitFor([&] { return !prefetcher->isRunning(); });
    }

    ZorvanePreviewRoutes previews{server};
    std::shared_ptr<TestGate> gate = std::make_shared<TestGate>();
    std::unique_ptr<ZorvaneThumbnailPrefetcher> prefetcher = std::make_unique<ZorvaneThumbnailPrefetcher>();
    std::vector<ZorvaneShareItem> items = photos(20);
    std::vector<std::string> thumbnails;
};

TEST_F(ThumbnailPrefetcherTest, LanesFetchOutwardsTwoAtATimeAndFillTheCaches) {
    prefetcher->prefetch("p10", items, 1, model.get());
    ASSERT_TRUE(gate->waitForArrivals(2));
    // One lane forwards, one backwards: the nearest item on each side is asked for first.
    const auto first = fetched();
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), (std::set<std::string>{"p11", "p9"}));
    EXPECT_EQ(gate->waiting(), 2u);
    gate->release();
    ASSERT_TRUE(waitForRunEnd());

    const auto log = fetched();
    EXPECT_EQ(std::multiset<std::string>(log.begin(), log.end()),
              (std::multiset<std::string>{"p11", "p9", "p12", "p8", "p13", "p7", "p14", "p6"}));
    std::vector<std::string> forward, backward;
    for (const auto& id : log) (std::stoi(id.substr(1)) > 10 ? forward : backward).push_back(id);
    EXPECT_EQ(forward, (std::vector<std::string>{"p11", "p12", "p13", "p14"}));
    EXPECT_EQ(backward, (std::vector<std::string>{"p9", "p8", "p7", "p6"}));
    EXPECT_LE(previews.peakPreviewsInFlight(), 2u);
    // What the lanes fetched is decoded in memory, in its item's colour, and on disk.
    for (int i : {6, 14}) {
        const auto image = inMemory("p" + std::to_string(i));
        ASSERT_TRUE(image) << i;
        const QColor seen = image->pixelColor(image->width() / 2, image->height() / 2);
        EXPECT_LT(std::abs(seen.hue() - itemColor(i).hue()), 10) << i;
    }
    EXPECT_GT(images().diskCache().measuredSize(), 0);
}

TEST_F(ThumbnailPrefetcherTest, SmallMovesAreIgnoredAndANewListForgetsTheAnchor) {
    gate->release();
    const auto requestsAfter = [&](const std::string& around, const std::vector<ZorvaneShareItem>& list,
                                   std::int64_t radius) {
        const auto before = fetched().size();
        prefetcher->prefetch(around, list, radius, model.get());
        EXPECT_TRUE(waitForRunEnd());
        return fetched().size() - before;
    };

    // The first call always starts; radius 2 visits up to 8 each way.
    EXPECT_EQ(requestsAfter("p10", items, 2), 16u);
    EXPECT_EQ(prefetcher->anchor(), 10);
    // Moved by radius − 1: nothing starts, whichever way.
    for (const char* around : {"p11", "p9"}) {
        prefetcher->prefetch(around, items, 2, model.get());
        EXPECT_FALSE(prefetcher->isRunning()) << around;
        EXPECT_EQ(prefetcher->anchor(), 10) << around;
    }
    // Unknown identifiers, empty lists and refused radii change nothing.
    prefetcher->prefetch("nope", items, 2, model.get());
    prefetcher->prefetch("p0", {}, 2, model.get());
    prefetcher->prefetch("p0", items, 0, model.get());
    prefetcher->prefetch("p0", items, std::numeric_limits<std::int64_t>::max(), model.get());
    EXPECT_EQ(prefetcher->anchor(), 10);
    EXPECT_FALSE(prefetcher->isRunning());
    // Moved by the radius: a new run around the new anchor (its neighbours are all in memory now).
    // Only p19, beyond the first run's reach, and p10, its anchor, are not in memory yet.
    EXPECT_EQ(requestsAfter("p12", items, 2), 2u);
    EXPECT_EQ(prefetcher->anchor(), 12);

    // A list that differs in its count, first or last item is indexed again, so the same anchor
    // restarts; a change only in the middle keeps the old index.
    auto middle = items;
    middle[5] = photo("other");
    prefetcher->prefetch("p12", middle, 2, model.get());
    EXPECT_FALSE(prefetcher->isRunning());
    auto longer = items;
    longer.push_back(photo("p20"));
    previews.setPreview("p20", thumbnails[20], thumbnails[20]);
    EXPECT_EQ(requestsAfter("p12", longer, 2), 1u);
    EXPECT_EQ(fetched().back(), "p20");
    EXPECT_EQ(prefetcher->indexSignature(), "21|p0|p20");

    // The first of two equal identifiers is the one indexed.
    std::vector<ZorvaneShareItem> twice = {photo("p0"), photo("d"), photo("p2"), photo("d"), photo("p4")};
    prefetcher->prefetch("d", twice, 1, model.get());
    EXPECT_EQ(prefetcher->anchor(), 1);
    EXPECT_TRUE(waitForRunEnd());

    // A caller that knows the place anchors there the same way; a place past the list does nothing.
    prefetcher->prefetchAt(5, twice, 1, model.get());
    EXPECT_EQ(prefetcher->anchor(), 1);
    prefetcher->prefetchAt(4, twice, 1, model.get());
    EXPECT_EQ(prefetcher->anchor(), 4);
    EXPECT_TRUE(waitForRunEnd());
}

TEST_F(ThumbnailPrefetcherTest, FoldersAndThumbnailsInMemoryAreNotFetched) {
    gate->release();
    items[11].kind = "folder";
    items[12].kind = "folder";
    for (const char* id : {"p9", "p8"}) {
        images().insert(QImage(8, 8, QImage::Format_RGB32), thumbnailPreviewCacheKey(photo(id), "acct-1"));
    }
    prefetcher->prefetch("p10", items, 1, model.get());
    ASSERT_TRUE(waitForRunEnd());
    const auto log = fetched();
    EXPECT_EQ(std::set<std::string>(log.begin(), log.end()),
              (std::set<std::string>{"p13", "p14", "p7", "p6"}));
}

TEST_F(ThumbnailPrefetcherTest, NothingNewIsFetchedAfterASignOut) {
    prefetcher->prefetch("p10", items, 3, model.get());
    ASSERT_TRUE(gate->waitForArrivals(2));
    model->resetToSignedOut();
    gate->release();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(fetched().size(), 2u);

    // A signed-out window starts nothing at all.
    prefetcher->prefetch("p0", photos(20, "q"), 1, model.get());
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(fetched().size(), 2u);
}

TEST_F(ThumbnailPrefetcherTest, ANewAnchorCancelsTheRunningPrefetch) {
    prefetcher->prefetch("p3", items, 1, model.get());
    ASSERT_TRUE(gate->waitForArrivals(2));
    // The old lanes stop before their next item; the new run asks for the new anchor's neighbours.
    prefetcher->prefetch("p16", items, 1, model.get());
    ASSERT_TRUE(gate->waitForArrivals(4));
    gate->release();
    ASSERT_TRUE(waitForRunEnd());
    std::set<std::string> old;
    for (const auto& id : fetched()) {
        if (std::stoi(id.substr(1)) < 10) old.insert(id);
    }
    EXPECT_EQ(old, (std::set<std::string>{"p4", "p2"}));
}

}  // namespace
