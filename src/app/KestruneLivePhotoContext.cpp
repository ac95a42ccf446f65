/*
 * Keeps one selection, made of an owning window, a time and an entity, and decides on each request
 * whether it still counts. A non-empty update writes all three or leaves them alone, and clear
 * empties them together, so the owner and the entity are either both there or both absent.
 * resolveAsset uses the stored entity for its checks and its identifier, then returns what the
 * lookup gives.
 */
#include "app/KestruneLivePhotoContext.hpp"

#include "app/KestruneIntentError.hpp"
#include "app/KestruneLivePhotoExportError.hpp"

namespace kestrune {

KestruneLivePhotoContext& KestruneLivePhotoContext::shared() {
    static KestruneLivePhotoContext context;
    return context;
}

void KestruneLivePhotoContext::update(const std::optional<KestruneLivePhotoEntity>& asset, const std::string& sceneID) {
    if (!asset) {
        clear(sceneID);
        return;
    }
    // Showing the same photo again keeps its time: only a new selection starts the five minutes.
    if (ownership_.sceneID == sceneID && entity_ && entity_->id == asset->id) return;
    ownership_ = {sceneID, clock_.now()};
    entity_ = asset;
}

void KestruneLivePhotoContext::clear(const std::string& sceneID) {
    // An absent owner compares unequal to every string, so clearing before any selection does
    // nothing.
    if (ownership_.sceneID != sceneID) return;
    ownership_ = {};
    entity_.reset();
}

void KestruneLivePhotoContext::refreshSelection(const std::string& sceneID) {
    if (ownership_.sceneID != sceneID || !entity_) return;
    ownership_.selectedAt = clock_.now();
}

KestruneLivePhotoEntity KestruneLivePhotoContext::resolveAsset(const std::optional<KestruneLivePhotoEntity>& requested,
                                                               bool protectedDataAvailable,
                                                               const AssetLookup& lookup) const {
    if (!protectedDataAvailable) throw KestruneIntentError::unlockRequired();
    if (!ownership_.sceneID || !ownership_.selectedAt) throw KestruneLivePhotoExportError::noCurrentLivePhoto();
    const auto age = clock_.now() - *ownership_.selectedAt;
    // Both bounds count as fresh: an age of exactly 0 or 300 seconds passes, anything longer or
    // negative is refused.
    if (age < Clock::TimePoint::duration::zero() || age > maxSelectionAge) throw KestruneLivePhotoExportError::noCurrentLivePhoto();
    if (!entity_ || entity_->id.empty()) throw KestruneLivePhotoExportError::noCurrentLivePhoto();
    if (requested && requested->id != entity_->id) throw KestruneLivePhotoExportError::noCurrentLivePhoto();
    return lookup(entity_->id);
}

std::optional<KestruneLivePhotoEntity> KestruneLivePhotoContext::currentEntity(bool protectedDataAvailable,
                                                                               const AssetLookup& lookup) const {
    // Asked before resolving, so an empty context gives none instead of an error; a stale
    // selection still throws.
    if (!entity_) return std::nullopt;
    return resolveAsset(std::nullopt, protectedDataAvailable, lookup);
}

}  // namespace kestrune
