#pragma once

#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "media-cache/ZorvaneSharePreviewSession.hpp"
#include "platform/concurrency/WorkerPool.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <cstdint>
#include <future>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

class ZorvaneSharePreviewFetcher;

// Warms the preview caches ahead of scrolling: around the item a grid cell shows, the thumbnails of
// its neighbours are loaded nearest first, forwards and backwards at once, at most two at a time.
// One prefetch runs at a time; moving the anchor by a radius or more replaces it, a smaller move is
// ignored. Lives on the main thread; the loads run on two worker lanes, the same two threads for
// every prefetch: a fling re-anchors every row, and a thread each time would make the main thread
// pay for their starts and ends.
class ZorvaneThumbnailPrefetcher {
public:
    static constexpr std::int64_t noAnchor = std::numeric_limits<std::int64_t>::min();

    // What a prefetch needs of the window it serves, taken on the main thread when it starts. The
    // lanes call the functions from their workers, so none of them may touch the window's QObjects:
    // they must stay safe after the window is gone.
    struct Window {
        ZorvaneSharePreviewSession session;
        // The window is still on the session's account and generation, and no clear-all came since.
        std::function<bool(const ZorvaneSharePreviewSession&)> isSessionCurrent;
        // The key's image is in memory already.
        std::function<bool(const ZorvaneSharePreviewCacheKey&)> isInMemory;
        // Loads one thumbnail into the caches; blocks, and may throw anything.
        std::function<void(const ZorvaneShareItem&, const ZorvaneSharePreviewCacheKey&,
                           const ZorvaneSharePreviewSession&)>
            load;
    };
    // Nothing when the window is signed out or has no account: the prefetch then ends at once.
    using WindowSource = std::function<std::optional<Window>(ZorvaneSharePreviewFetcher&)>;

    // The process-wide instance, on the window's own previews.
    static ZorvaneThumbnailPrefetcher& shared();
    // The loads of a window's previews: its session check, the in-memory images and the loader.
    static std::optional<Window> windowOf(ZorvaneSharePreviewFetcher& model);

    explicit ZorvaneThumbnailPrefetcher(WindowSource source = &windowOf);
    // Cancels the running prefetch and waits for its lanes.
    ~ZorvaneThumbnailPrefetcher();
    ZorvaneThumbnailPrefetcher(const ZorvaneThumbnailPrefetcher&) = delete;
    ZorvaneThumbnailPrefetcher& operator=(const ZorvaneThumbnailPrefetcher&) = delete;

    // Main thread; returns at once. `items` in display order, `around` the identifier of the item
    // a cell shows. A radius below 1 or too large to visit, an empty list or an unknown identifier
    // does nothing, and a prefetch already running goes on.
    void prefetch(const std::string& around, const std::vector<ZorvaneShareItem>& items, std::int64_t radius,
                  ZorvaneSharePreviewFetcher* model);
    // The same for a caller that knows the item's place in `items` already: a long list is then
    // never indexed here. A place outside the list does nothing.
    void prefetchAt(std::size_t position, const std::vector<ZorvaneShareItem>& items, std::int64_t radius,
                    ZorvaneSharePreviewFetcher* model);

    // Positions to visit around `around` in a list of `count`: p+1, p−1, p+2, p−2, … up to 4r steps
    // each way, within the list. Empty for a radius below 1 or one whose 4r does not fit.
    static std::vector<std::int64_t> prefetchOrder(std::int64_t around, std::int64_t count, std::int64_t radius);
    // "<count>|<first id>|<last id>".
    static std::string listSignature(const std::vector<ZorvaneShareItem>& items);

    std::int64_t anchor() const { return anchor_; }
    const std::string& indexSignature() const { return indexSignature_; }
    // A prefetch was started and has not ended yet.
    bool isRunning() const;

private:
    WindowSource source_;
    std::int64_t anchor_ = noAnchor;
    std::unordered_map<std::string, std::int64_t> indexByID_;
    std::string indexSignature_;
    // The list the anchor is a place in.
    std::string anchorSignature_;
    // The running prefetch's stop; a replaced one's lanes stop before their next item, and the
    // main thread never waits for them.
    std::stop_source run_;
    std::vector<std::shared_future<void>> running_;
    // Last, so that it is stopped and joined first.
    WorkerPool lanes_{2};
};

}  // namespace kestrune
