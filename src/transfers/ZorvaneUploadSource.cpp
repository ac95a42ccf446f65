/*
 * Builds the three forms of an upload source through the private constructor, so callers cannot
 * pair a kind with the wrong field: each form fills the one it uses and leaves the other empty.
 */
#include "transfers/ZorvaneUploadSource.hpp"

#include <utility>

namespace kestrune {

ZorvaneUploadSource ZorvaneUploadSource::photoAsset(std::string localIdentifier) {
    return ZorvaneUploadSource(ZorvaneUploadSourceKind::photoAsset, std::move(localIdentifier), {});
}

ZorvaneUploadSource ZorvaneUploadSource::securityScoped(std::filesystem::path file) {
    return ZorvaneUploadSource(ZorvaneUploadSourceKind::securityScoped, {}, std::move(file));
}

ZorvaneUploadSource ZorvaneUploadSource::fileURL(std::filesystem::path file) {
    return ZorvaneUploadSource(ZorvaneUploadSourceKind::fileURL, {}, std::move(file));
}

}  // namespace kestrune
