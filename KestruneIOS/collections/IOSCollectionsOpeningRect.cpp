/*
 * Picks where the viewer opens from: an empty rectangle for a restoration, a cell frame larger
 * than 1 in both directions, or else the fallback square.
 */
#include "collections/IOSCollectionsOpeningRect.hpp"

#include "collections/IOSCollectionsViewerFallback.hpp"

namespace kestrune {

PhotoRect IOSCollectionsOpeningRect::choose(bool fromRestoration, const std::optional<PhotoRect>& cellFrame,
                                            double contentWidth, double contentHeight) {
    if (fromRestoration) return {};
    if (cellFrame && cellFrame->width > 1 && cellFrame->height > 1) return *cellFrame;
    return IOSCollectionsViewerFallback::square(contentWidth, contentHeight);
}

}  // namespace kestrune
