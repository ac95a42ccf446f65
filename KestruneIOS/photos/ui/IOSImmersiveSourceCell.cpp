#include "photos/ui/IOSImmersiveSourceCell.hpp"

#include "photos/ui/IOSImmersiveFrameCollector.hpp"

namespace kestrune {

IOSImmersiveSourceCell::IOSImmersiveSourceCell(QObject* parent) : IOSImmersiveSource(parent) {}

IOSImmersiveSourceCell::~IOSImmersiveSourceCell() {
    leave();
}

void IOSImmersiveSourceCell::moved() {
    if (!collector_) {
        if (!presenter() || scopeString().empty()) return;
        collector_ = &IOSImmersiveFrameCollector::of(*presenter(), scopeString());
    }
    collector_->moved(*this);
}

void IOSImmersiveSourceCell::leave() {
    if (collector_) collector_->remove(*this);
    collector_ = nullptr;
}

}  // namespace kestrune
