/*
 * Builds cache keys from an item's id, revision and size; the two kinds differ in id prefix and
 * version text, so they never share a key.
 */
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"

namespace kestrune {

namespace {

// Revision 7 and size 2048 give "v1-r7-s2048"; with both absent it is "v1-r0-s0".
std::string revisionText(const char* version, const ZorvaneShareItem& item) {
    return std::string(version) + "-r" + std::to_string(item.previewRevision.value_or(0)) + "-s" +
           std::to_string(item.size.value_or(0));
}

}  // namespace

ZorvaneSharePreviewCacheKey thumbnailPreviewCacheKey(const ZorvaneShareItem& item, const std::string& accountID) {
    return {accountID, "thumbnail:" + item.id, revisionText("v1", item)};
}

ZorvaneSharePreviewCacheKey presentationPreviewCacheKey(const ZorvaneShareItem& item, const std::string& accountID) {
    return {accountID, "presentation:" + item.id, revisionText("v3", item)};
}

}  // namespace kestrune
