#pragma once

#include "platform/net/Url.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kestrune {

// Which preview a cache entry holds: an account, the preview's subject with its kind prefix
// ("thumbnail:", "presentation:" or "url-preview:") and the preview's version. All revisions of
// one account's item and kind share the first two fields.
struct ZorvaneSharePreviewCacheKey {
    std::string accountID;
    std::string itemID;
    std::string revision;

    // Decides whether a URL may be fetched as sharing media (https on the service's hosts, no
    // credentials). The client owns that rule; the key builder only applies it.
    using AllowedMediaURL = std::function<bool(const Url&)>;

    // The key of a preview URL that the server handed out: a media preview ("/media/preview/<token>")
    // or an item preview ("/api/items/<id>/preview") on an allowed host. The signature and expiry
    // items ("s", "e") of a media preview are dropped, so a re-signed URL finds the same entry, while
    // every other query item becomes part of the revision. Nothing for any other URL.
    static std::optional<ZorvaneSharePreviewCacheKey> remotePreview(const Url& url, const std::string& accountID,
                                                                    const AllowedMediaURL& isAllowed);

    bool operator==(const ZorvaneSharePreviewCacheKey&) const = default;
};

struct ZorvaneSharePreviewCacheKeyHash {
    std::size_t operator()(const ZorvaneSharePreviewCacheKey& key) const noexcept;
};

}  // namespace kestrune
