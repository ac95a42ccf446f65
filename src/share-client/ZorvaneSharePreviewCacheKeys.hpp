#pragma once

#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <string>

namespace kestrune {

// The preview cache keys of a library item. The revision carries the item's preview revision and
// size (0 when absent), so a rebuilt preview or a replaced original is fetched again:
// thumbnails "v1-r<revision>-s<size>" under "thumbnail:<id>", presentation previews
// "v3-r<revision>-s<size>" under "presentation:<id>".
ZorvaneSharePreviewCacheKey thumbnailPreviewCacheKey(const ZorvaneShareItem& item, const std::string& accountID);
ZorvaneSharePreviewCacheKey presentationPreviewCacheKey(const ZorvaneShareItem& item, const std::string& accountID);

}  // namespace kestrune
