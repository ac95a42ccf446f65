/*
 * Turns a preview URL into a cache key that stays the same however the URL's query is ordered or
 * escaped. The URL must first pass the caller's check, then its decoded path must match one of two
 * shapes. After that the query is split, filtered, sorted and written again as the revision, while
 * the address without query and fragment becomes the item. The hash at the end covers the same
 * three fields that equality compares.
 */
#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

// Path segments after the root, still percent-encoded; empty segments ("//", a trailing "/") are
// not segments.
std::vector<std::string_view> pathSegments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // The bound includes the end of the text: after the last piece start is size + 1, which ends
    // the loop. For "/media/preview/abc" (18 characters) start goes 0, 1, 7, 15, 19, and the empty
    // piece before the first slash is skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

// The query's items percent-decoded, "+" kept as written; an item without "=" has no value.
std::vector<QueryItem> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            // Only the first "=" separates, so "a=b=c" has the value "b=c", and "a=" has an empty
            // value rather than none.
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos) {
                items.push_back({percentDecode(piece), std::nullopt});
            } else {
                items.push_back({percentDecode(piece.substr(0, equals)), percentDecode(piece.substr(equals + 1))});
            }
        }
        start = end + 1;
    }
    return items;
}

}  // namespace

std::optional<ZorvaneSharePreviewCacheKey> ZorvaneSharePreviewCacheKey::remotePreview(
    const Url& url, const std::string& accountID, const AllowedMediaURL& isAllowed) {
    // An empty function refuses every URL; calling it would throw std::bad_function_call.
    if (!isAllowed || !isAllowed(url)) return std::nullopt;

    std::vector<std::string> segments;
    // Decoding comes after splitting, so an escaped slash inside a segment does not create another
    // segment.
    for (const std::string_view segment : pathSegments(url.path())) segments.push_back(percentDecode(segment));
    const bool mediaPreview = segments.size() == 3 && segments[0] == "media" && segments[1] == "preview";
    const bool itemPreview =
        segments.size() == 4 && segments[0] == "api" && segments[1] == "items" && segments[3] == "preview";
    if (!mediaPreview && !itemPreview) return std::nullopt;

    std::vector<QueryItem> items = url.query() ? queryItems(*url.query()) : std::vector<QueryItem>{};
    // Runs before the sort and the emptiness test below, so a media preview whose query is just
    // "s=1&e=2" counts as having no query. Item previews keep items of these names.
    if (mediaPreview) {
        std::erase_if(items, [](const QueryItem& item) { return item.name == "s" || item.name == "e"; });
    }
    // Makes the order in the URL irrelevant: "b=2&a=1" and "a=1&b=2" both end as "v3-a=1&b=2".
    std::sort(items.begin(), items.end(), [](const QueryItem& a, const QueryItem& b) {
        const std::string& aValue = a.value ? *a.value : std::string();
        const std::string& bValue = b.value ? *b.value : std::string();
        return std::tie(a.name, aValue) < std::tie(b.name, bValue);
    });

    std::string query;
    for (const QueryItem& item : items) {
        if (!query.empty()) query += '&';
        query += percentEncode(item.name);
        // An item without "=" is written without one, so "a" and "a=" give different revisions.
        if (item.value) {
            query += '=';
            query += percentEncode(*item.value);
        }
    }

    // Url keeps the host lower-case already.
    const Url bare = url.withEncodedQuery(std::nullopt).withoutFragment();
    return ZorvaneSharePreviewCacheKey{
        accountID, "url-preview:" + bare.toString(), items.empty() ? std::string("v3-unversioned") : "v3-" + query};
}

std::size_t ZorvaneSharePreviewCacheKeyHash::operator()(const ZorvaneSharePreviewCacheKey& key) const noexcept {
    const std::hash<std::string> hash;
    std::size_t seed = hash(key.accountID);
    // The shifted seed makes the result depend on the order of the fields, not just on their
    // contents.
    for (const std::string* part : {&key.itemID, &key.revision}) {
        seed ^= hash(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

}  // namespace kestrune
