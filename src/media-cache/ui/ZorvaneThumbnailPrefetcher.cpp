#include "media-cache/ui/ZorvaneThumbnailPrefetcher.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "media-cache/ui/ZorvaneSharePreviewFetcher.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace kestrune {

namespace {

// One lane: its items in order, each skipped when it cannot or need not load, every failure
// ignored. Stops before the next item once cancelled.
void runLane(const std::vector<ZorvaneShareItem>& items, const ZorvaneThumbnailPrefetcher::Window& window) {
    for (const auto& item : items) {
        if (isCurrentTaskCancelled()) return;
        if (item.isFolder()) continue;
        if (!window.isSessionCurrent(window.session)) continue;
        const auto key = thumbnailPreviewCacheKey(item, window.session.accountID);
        if (window.isInMemory(key)) continue;
        try {
            window.load(item, key, window.session);
        } catch (...) {
            // A prefetch only warms the caches; the cell that shows the item reports its own failure.
        }
    }
}

}  // namespace

ZorvaneThumbnailPrefetcher& ZorvaneThumbnailPrefetcher::shared() {
    static ZorvaneThumbnailPrefetcher instance;
    return instance;
}

std::optional<ZorvaneThumbnailPrefetcher::Window> ZorvaneThumbnailPrefetcher::windowOf(ZorvaneSharePreviewFetcher& model) {
    if (!model.isConnected() || !model.authenticatedAccountID()) return std::nullopt;
    Window window;
    window.session = {*model.authenticatedAccountID(), model.accountGeneration(),
                      ZorvaneSharePreviewImages::cacheRevision()};
    auto source = model.previewSource();
    window.isSessionCurrent = [source](const ZorvaneSharePreviewSession& session) {
        return source->isPreviewSessionCurrent(session.accountID, session.sessionRevision, session.cacheRevision);
    };
    window.isInMemory = [](const ZorvaneSharePreviewCacheKey& key) {
        return ZorvaneSharePreviewImages::shared().image(key).has_value();
    };
    window.load = [source, fetch = model.itemPreviewFetcher()](const ZorvaneShareItem& item,
                                                               const ZorvaneSharePreviewCacheKey& key,
                                                               const ZorvaneSharePreviewSession& session) {
        // By value: the disk cache's load may go on for other callers after this lane moved on.
        ZorvaneSharePreviewImages::shared().load(key, session, source, true, [fetch, item] { return fetch(item, true); });
    };
    return window;
}

ZorvaneThumbnailPrefetcher::ZorvaneThumbnailPrefetcher(WindowSource source) : source_(std::move(source)) {}

ZorvaneThumbnailPrefetcher::~ZorvaneThumbnailPrefetcher() {
    run_.request_stop();
    lanes_.shutDown();
}

bool ZorvaneThumbnailPrefetcher::isRunning() const {
    return std::any_of(running_.begin(), running_.end(), [](const std::shared_future<void>& lane) {
        return lane.wait_for(std::chrono::seconds{0}) != std::future_status::ready;
    });
}

std::string ZorvaneThumbnailPrefetcher::listSignature(const std::vector<ZorvaneShareItem>& items) {
    if (items.empty()) return "0||";
    return std::to_string(items.size()) + "|" + items.front().id + "|" + items.back().id;
}

std::vector<std::int64_t> ZorvaneThumbnailPrefetcher::prefetchOrder(std::int64_t around, std::int64_t count,
                                                                    std::int64_t radius) {
    std::vector<std::int64_t> order;
    // A radius whose fourfold cannot be formed is refused like one below 1.
    if (radius < 1 || radius > std::numeric_limits<std::int64_t>::max() / 4) return order;
    if (count <= 0 || around < 0 || around >= count) return order;
    // Steps beyond both ends of the list add nothing, so a huge radius costs no more than the list.
    const std::int64_t reach = std::max(count - 1 - around, around);
    const std::int64_t limit = std::min(4 * radius, reach);
    for (std::int64_t step = 1; step <= limit; ++step) {
        if (around + step < count) order.push_back(around + step);
        if (around - step >= 0) order.push_back(around - step);
    }
    return order;
}

void ZorvaneThumbnailPrefetcher::prefetch(const std::string& around, const std::vector<ZorvaneShareItem>& items,
                                          std::int64_t radius, ZorvaneSharePreviewFetcher* model) {
    if (radius < 1 || radius > std::numeric_limits<std::int64_t>::max() / 4 || items.empty()) return;
    const std::string signature = listSignature(items);
    if (signature != indexSignature_) {
        indexByID_.clear();
        for (std::size_t position = 0; position < items.size(); ++position) {
            indexByID_.try_emplace(items[position].id, static_cast<std::int64_t>(position));
        }
        indexSignature_ = signature;
    }
    const auto found = indexByID_.find(around);
    if (found == indexByID_.end()) return;
    prefetchAt(static_cast<std::size_t>(found->second), items, radius, model);
}

void ZorvaneThumbnailPrefetcher::prefetchAt(std::size_t at, const std::vector<ZorvaneShareItem>& items,
                                            std::int64_t radius, ZorvaneSharePreviewFetcher* model) {
    if (radius < 1 || radius > std::numeric_limits<std::int64_t>::max() / 4 || at >= items.size()) return;
    if (std::string signature = listSignature(items); signature != anchorSignature_) {
        anchorSignature_ = std::move(signature);
        anchor_ = noAnchor;
    }
    const auto position = static_cast<std::int64_t>(at);
    // Both are positions in the list, so the difference cannot overflow.
    if (anchor_ != noAnchor && std::llabs(position - anchor_) < radius) return;
    anchor_ = position;

    // Two lanes: even places of the order forwards-first, odd places the other way.
    std::vector<ZorvaneShareItem> lanes[2];
    const auto order = prefetchOrder(position, static_cast<std::int64_t>(items.size()), radius);
    for (std::size_t place = 0; place < order.size(); ++place) {
        lanes[place % 2].push_back(items[static_cast<std::size_t>(order[place])]);
    }

    // The old lanes stop before their next item, and the ones not begun yet never run.
    run_.request_stop();
    run_ = std::stop_source();
    running_.clear();
    // The window is read here, on the main thread, so the lanes never need it: a window closed
    // meanwhile cannot be reached from them.
    std::optional<Window> window;
    if (model && source_) window = source_(*model);
    if (!window) return;
    const auto shared = std::make_shared<const Window>(std::move(*window));
    for (auto& lane : lanes) {
        running_.push_back(lanes_.submit<void>([shared, lane = std::move(lane)] { runLane(lane, *shared); },
                                               run_.get_token()));
    }
}

}  // namespace kestrune
