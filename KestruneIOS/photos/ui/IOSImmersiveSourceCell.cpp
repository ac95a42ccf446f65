/*
 * Connects one source cell to the frame collector of its presenter and scope. The collector is
 * looked up when first needed and remembered until leave(), which takes the cell out of it.
 */
#include "photos/ui/IOSImmersiveSourceCell.hpp"

#include "photos/ui/IOSImmersiveFrameCollector.hpp"

namespace kestrune {

IOSImmersiveSourceCell::IOSImmersiveSourceCell(QObject* parent) : IOSImmersiveSource(parent) {}

IOSImmersiveSourceCell::~IOSImmersiveSourceCell() {
    // The collector holds a plain pointer to this cell, which must be gone before the cell is.
    leave();
}

IOSImmersiveFrameCollector* IOSImmersiveSourceCell::collector() const {
    if (!collector_ && presenter() && !scopeString().empty()) {
        collector_ = &IOSImmersiveFrameCollector::of(*presenter(), scopeString());
    }
    return collector_;
}

void IOSImmersiveSourceCell::followAgain() {
    if (completed()) watch();
}

void IOSImmersiveSourceCell::moved() {
    if (IOSImmersiveFrameCollector* target = collector()) target->moved(*this);
}

bool IOSImmersiveSourceCell::followedElsewhere(const QQuickItem& above) const {
    const IOSImmersiveFrameCollector* target = collector();
    return target && target->follows(above);
}

void IOSImmersiveSourceCell::leave() {
    if (collector_) collector_->remove(*this);
    // Forgotten so that the next collector() looks it up again by the current scope.
    collector_ = nullptr;
}

}  // namespace kestrune
