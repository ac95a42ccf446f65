/*
 * Sorts items into loading paths and numbers the loads, so that a late result can be checked
 * against its ticket before it is shown.
 */
#include "viewer/ImmersiveLoadPlan.hpp"

#include "platform/text/AsciiText.hpp"

namespace kestrune {

bool ImmersiveLoadPlan::isVessaArchive(const ZorvaneShareItem& item) {
    return asciiLowercased(item.displayName()).ends_with(".vessa");
}

ImmersiveMediaKind ImmersiveLoadPlan::kind(const ZorvaneShareItem& item) {
    // The name is tested first, so an archive that also reports itself as a video or image is
    // still downloaded and staged.
    if (isVessaArchive(item)) return ImmersiveMediaKind::archive;
    if (item.isVideo()) return ImmersiveMediaKind::video;
    if (item.isImage()) return ImmersiveMediaKind::still;
    return ImmersiveMediaKind::other;
}

ImmersiveLoadTicket ImmersiveLoadPlan::begin(const std::string& itemID) {
    loadedItemID_ = itemID;
    live_ = true;
    return {itemID, ++generation_};
}

// The generation is kept, so after the next begin, tickets from before the reset still carry an
// older number and stay stale.
void ImmersiveLoadPlan::reset() { live_ = false; }

bool ImmersiveLoadPlan::isCurrent(const ImmersiveLoadTicket& ticket) const {
    return live_ && ticket.generation == generation_ && loadedItemID_ == ticket.itemID;
}

bool ImmersiveLoadPlan::canPlayVessaOnHold(bool openingCompleted, bool returning,
                                              const ZorvaneShareItem& current) const {
    return openingCompleted && !returning && isVessaArchive(current) && matches(current.id);
}

}  // namespace kestrune
