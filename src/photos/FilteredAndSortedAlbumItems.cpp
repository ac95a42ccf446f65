/*
 * Picks an album's media items and puts them in ascending time order. Each item passes the folder
 * and class checks, gets one sort key, and is sorted through a light record that points back into
 * the input. Items are copied only once the order is known, so the sort moves small records and
 * not whole items.
 */
#include "photos/FilteredAndSortedAlbumItems.hpp"

#include "share-model/ShareModelRules.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace kestrune {

namespace {

std::int64_t savedKey(const ZorvaneShareItem& item) {
    // The capture key's last fallback is this very product, saturated the same way.
    ZorvaneShareItem created;
    // With only the creation time set, coverSortTime has no other time to prefer, so both sorts
    // share one conversion and its saturation.
    created.createdAt = item.createdAt;
    return coverSortTime(created);
}

bool endsWithVessa(std::string name) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    constexpr std::string_view suffix = ".vessa";
    // The length test comes first because the subtraction would wrap for a name shorter than the
    // suffix.
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ZorvaneLibraryMediaFilter albumItemMediaClass(const ZorvaneShareItem& item) {
    if (item.mediaType == "vessa") return ZorvaneLibraryMediaFilter::vessa;
    if (item.mediaType == "video") return ZorvaneLibraryMediaFilter::video;
    if (item.mediaType == "still") return ZorvaneLibraryMediaFilter::still;
    if (endsWithVessa(item.displayName())) return ZorvaneLibraryMediaFilter::vessa;
    if (item.isVideo()) return ZorvaneLibraryMediaFilter::video;
    return ZorvaneLibraryMediaFilter::still;
}

std::vector<ZorvaneShareItem> filteredAndSortedAlbumItems(const std::vector<ZorvaneShareItem>& items,
                                                          ZorvaneLibrarySort sort, ZorvaneLibraryMediaFilter filter) {
    struct Keyed {
        std::int64_t key;
        std::int64_t created;
        const ZorvaneShareItem* item;
    };
    std::vector<Keyed> kept;
    for (const ZorvaneShareItem& item : items) {
        if (item.isFolder()) continue;
        if (filter != ZorvaneLibraryMediaFilter::all && albumItemMediaClass(item) != filter) continue;
        const std::int64_t key = sort == ZorvaneLibrarySort::saved ? savedKey(item) : coverSortTime(item);
        // The pointer stays valid because `items` is neither changed nor released before the copy
        // below. A missing creation time counts as 0 in ties.
        kept.push_back({key, item.createdAt.value_or(0), &item});
    }
    // Stable: equal keys and creation times keep the input order.
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.created < b.created;
    });
    std::vector<ZorvaneShareItem> result;
    result.reserve(kept.size());
    for (const Keyed& entry : kept) result.push_back(*entry.item);
    return result;
}

}  // namespace kestrune
