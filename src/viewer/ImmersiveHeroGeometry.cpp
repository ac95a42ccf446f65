/*
 * Picks the two ends of a flight between a grid cell and the full-screen page. Opening takes a
 * source rectangle, covers it with the picture and fits the picture into the view; returning
 * starts from the fitted still as the page's transform shows it and ends covering the cell found
 * for the current item. The functions keep no state, so the caller passes in the stored frames and
 * the opening rectangle.
 */
#include "viewer/ImmersiveHeroGeometry.hpp"

namespace kestrune {

bool ImmersiveHeroGeometry::isUsable(const PhotoRect& rect) { return rect.width > 1 && rect.height > 1; }

PhotoRect ImmersiveHeroGeometry::openingImageFrame(PhotoSize image, const PhotoRect& cellFrame) {
    // Only the cell's size goes in, so the result is relative to the clipping container, not to
    // the window.
    return aspectFillRect(image, {cellFrame.width, cellFrame.height});
}

PhotoRect ImmersiveHeroGeometry::openingTarget(PhotoSize image, const PhotoRect& viewBounds) {
    // A picture without a positive size counts as square: in 1200 by 800 bounds it lands as 800 by
    // 800 at x 200.
    return aspectFitRect(aspectRatio(image), viewBounds);
}

PhotoRect ImmersiveHeroGeometry::returnImageEndFrame(PhotoSize image, const PhotoRect& target) {
    return aspectFillRect(image, {target.width, target.height});
}

PhotoRect ImmersiveHeroGeometry::returnStartFrame(const std::optional<PhotoSize>& still, PhotoSize page,
                                                     const ImmersivePageTransform& pageTransform) {
    const PhotoRect bounds{0, 0, page.width, page.height};
    const bool hasSize = still && still->width > 0 && still->height > 0;
    const PhotoRect inPage = hasSize ? aspectFitRect(still->width / still->height, bounds) : bounds;
    // The fit is made in the page at rest and transformed afterwards, because the transform scales
    // about the page's centre.
    return pageTransform.map(inPage, page);
}

PhotoRect ImmersiveHeroGeometry::openingRect(bool fromRestoration, const std::optional<PhotoRect>& storedFrame,
                                             const std::function<PhotoRect()>& fallback) {
    if (fromRestoration) return {};
    if (storedFrame && isUsable(*storedFrame)) return *storedFrame;
    return fallback ? fallback() : PhotoRect{};
}

std::optional<PhotoRect> ImmersiveHeroGeometry::candidateReturnRect(
    bool didPage, const std::string& currentItemID, const std::string& initialItemID, const PhotoRect& openingRect,
    const std::map<std::string, PhotoRect>& sourceFrames) {
    // An opening rectangle too small to use falls through to the reported frames, even for the
    // item opened on.
    if (!didPage && currentItemID == initialItemID && isUsable(openingRect)) return openingRect;
    if (const auto found = sourceFrames.find(currentItemID); found != sourceFrames.end() && isUsable(found->second)) {
        return found->second;
    }
    return std::nullopt;
}

bool ImmersiveHeroGeometry::anyFrameCanExist(const PhotoRect& openingRect,
                                                const std::map<std::string, PhotoRect>& sourceFrames) {
    return !sourceFrames.empty() || isUsable(openingRect);
}

}  // namespace kestrune
