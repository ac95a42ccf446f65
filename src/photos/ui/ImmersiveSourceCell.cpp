/*
 * Passes a cell's changes of place to the frame collector for its presenter and scope, found on
 * demand and kept until leave(), which the base class calls before either changes.
 */
#include "photos/ui/ImmersiveSourceCell.hpp"

#include "photos/ui/ImmersiveFrameCollector.hpp"

namespace kestrune {

ImmersiveSourceCell::ImmersiveSourceCell(QObject* parent) : ImmersiveSource(parent) {}

ImmersiveSourceCell::~ImmersiveSourceCell() {
    // Called here as well, since the base destructor runs after this part is gone and cannot reach
    // the override.
    leave();
}

ImmersiveFrameCollector* ImmersiveSourceCell::collector() const {
    if (!collector_ && presenter() && !scopeString().empty()) {
        collector_ = &ImmersiveFrameCollector::of(*presenter(), scopeString());
    }
    return collector_;
}

void ImmersiveSourceCell::followAgain() {
    if (completed()) watch();
}

void ImmersiveSourceCell::moved() {
    if (ImmersiveFrameCollector* target = collector()) target->moved(*this);
}

bool ImmersiveSourceCell::followedElsewhere(const QQuickItem& above) const {
    const ImmersiveFrameCollector* target = collector();
    return target && target->follows(above);
}

void ImmersiveSourceCell::leave() {
    if (collector_) collector_->remove(*this);
    collector_ = nullptr;
}

}  // namespace kestrune

#include "moc_ImmersiveSourceCell.cpp"
