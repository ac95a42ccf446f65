/*
 * Picks the rectangle the viewer opens from, trying restoration, the cell's frame and the fallback
 * square in that order.
 */
#include "collections/CollectionsOpeningRect.hpp"

#include "collections/CollectionsViewerFallback.hpp"

namespace kestrune {

PhotoRect CollectionsOpeningRect::choose(bool fromRestoration, const std::optional<PhotoRect>& cellFrame,
                                            double contentWidth, double contentHeight) {
    if (fromRestoration) return {};
    // A frame of 200 by 1 fails this test and gets the fallback.
    if (cellFrame && cellFrame->width > 1 && cellFrame->height > 1) return *cellFrame;
    return CollectionsViewerFallback::square(contentWidth, contentHeight);
}

}  // namespace kestrune
