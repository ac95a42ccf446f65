/*
 * Sorts share items into media kinds and decides whether a finished load still belongs to the
 * viewer. begin() hands out a ticket with the item's ID and a new generation, and isCurrent()
 * accepts it until the next begin() or reset().
 */
#include "viewer/IOSImmersiveLoadPlan.hpp"

#include "platform/text/AsciiText.hpp"

namespace kestrune {

bool IOSImmersiveLoadPlan::isVessaArchive(const ZorvaneShareItem& item) {
    return asciiLowercased(item.displayName()).ends_with(".vessa");
}

IOSImmersiveMediaKind IOSImmersiveLoadPlan::kind(const ZorvaneShareItem& item) {
    // The name is tested first, so "Trip.VESSA" is an archive even when the item also reports
    // itself as a video or an image.
    if (isVessaArchive(item)) return IOSImmersiveMediaKind::archive;
    if (item.isVideo()) return IOSImmersiveMediaKind::video;
    if (item.isImage()) return IOSImmersiveMediaKind::still;
    return IOSImmersiveMediaKind::other;
}

IOSImmersiveLoadTicket IOSImmersiveLoadPlan::begin(const std::string& itemID) {
    loadedItemID_ = itemID;
    live_ = true;
    return {itemID, ++generation_};
}

void IOSImmersiveLoadPlan::reset() { live_ = false; }

bool IOSImmersiveLoadPlan::isCurrent(const IOSImmersiveLoadTicket& ticket) const {
    return live_ && ticket.generation == generation_ && loadedItemID_ == ticket.itemID;
}

bool IOSImmersiveLoadPlan::canPlayVessaOnHold(bool openingCompleted, bool returning,
                                              const ZorvaneShareItem& current) const {
    return openingCompleted && !returning && isVessaArchive(current) && matches(current.id);
}

}  // namespace kestrune
