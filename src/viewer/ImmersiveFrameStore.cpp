/*
 * Holds the last reported frames and tells an observer about stored changes while publishing is
 * on. Each update writes first and notifies afterwards, so an observer that reads the store back
 * finds the new frame.
 */
#include "viewer/ImmersiveFrameStore.hpp"

namespace kestrune {

std::optional<PhotoRect> ImmersiveFrameStore::frame(const std::string& scope, const std::string& itemID) const {
    const auto inScope = frames_.find(scope);
    if (inScope == frames_.end()) return std::nullopt;
    const auto found = inScope->second.find(itemID);
    if (found == inScope->second.end()) return std::nullopt;
    return found->second;
}

void ImmersiveFrameStore::update(const std::string& scope, const Frames& frames) {
    const auto inScope = frames_.find(scope);
    // A scope not stored yet counts as changed even when its report is empty.
    if (inScope != frames_.end() && inScope->second == frames) return;
    frames_[scope] = frames;
    if (publishesChanges_) notify();
}

void ImmersiveFrameStore::update(const std::string& scope, const std::string& itemID, const PhotoRect& frame) {
    // The scope's entry is created when missing, so a first report needs no case of its own.
    Frames& inScope = frames_[scope];
    const auto found = inScope.find(itemID);
    if (found != inScope.end() && found->second == frame) return;
    inScope[itemID] = frame;
    if (publishesChanges_) notify();
}

void ImmersiveFrameStore::notify() const {
    if (observer_) observer_();
}

}  // namespace kestrune
