/*
 * Keeps what one viewer was given, starts its bridge on the opening item's position, and lets the
 * layer replace the items, cell frames and page handler while the viewer is open.
 */
#include "viewer/ui/ImmersiveViewerContext.hpp"

#include <algorithm>

namespace kestrune {

// The bridge's index is computed from the members, since both arguments have been moved from by
// then; this relies on bridge_ being declared after items_ and initialItemID_.
ImmersiveViewerContext::ImmersiveViewerContext(std::string instanceID, std::string initialItemID,
                                                     QRectF openingSourceRect, std::vector<ZorvaneShareItem> items,
                                                     Frames sourceFrames, ShareLibrary* shareViewModel,
                                                     DelayedStepScheduler& scheduler, Callbacks callbacks,
                                                     QObject* parent)
    : QObject(parent),
      instanceID_(std::move(instanceID)),
      initialItemID_(std::move(initialItemID)),
      openingSourceRect_(openingSourceRect),
      items_(std::move(items)),
      sourceFrames_(std::move(sourceFrames)),
      shareViewModel_(shareViewModel),
      scheduler_(scheduler),
      callbacks_(std::move(callbacks)),
      bridge_(new ImmersiveBridge(initialIndex(items_, initialItemID_), this)) {}

void ImmersiveViewerContext::update(std::vector<ZorvaneShareItem> items, Frames sourceFrames) {
    // Both values are in place before the signal, so a slot never sees new items beside old
    // frames.
    items_ = std::move(items);
    sourceFrames_ = std::move(sourceFrames);
    Q_EMIT itemsChanged();
}

void ImmersiveViewerContext::setPageChangedHandler(std::function<void(const std::string& itemID)> handler) {
    callbacks_.onPageChanged = std::move(handler);
}

int ImmersiveViewerContext::initialIndex(const std::vector<ZorvaneShareItem>& items, const std::string& itemID) {
    // For ids a, b, b, looking up b gives 1 and an unknown id gives 0.
    const auto found = std::find_if(items.begin(), items.end(), [&](const ZorvaneShareItem& item) { return item.id == itemID; });
    return found == items.end() ? 0 : static_cast<int>(found - items.begin());
}

}  // namespace kestrune

#include "moc_ImmersiveViewerContext.cpp"
