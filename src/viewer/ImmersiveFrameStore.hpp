#pragma once

#include "photos/PhotoRect.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kestrune {

// Where the cells of each grid stand in the window (scope → item id → frame), so the viewer can
// fly out of the clicked cell and back into the one it shows last. Every laid-out cell reports on
// every layout pass, so equal reports are dropped, and observers hear of a change only while the
// presenter has a viewer queued: ordinary scrolling wakes nobody. Main thread only.
class ImmersiveFrameStore {
public:
    using Frames = std::map<std::string, PhotoRect>;

    const std::map<std::string, Frames>& frames() const { return frames_; }
    std::optional<PhotoRect> frame(const std::string& scope, const std::string& itemID) const;
    bool publishesChanges() const { return publishesChanges_; }

    // Replaces the scope's frames whole: ids left out are dropped.
    void update(const std::string& scope, const Frames& frames);
    void update(const std::string& scope, const std::string& itemID, const PhotoRect& frame);

    // Called after each stored change while publishing, and when publishing switches on.
    void setChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    friend class ImmersivePresenter;
    // Written only by the presenter's queue, which tells the observers when it switches on.
    void notify() const;

    std::map<std::string, Frames> frames_;
    bool publishesChanges_ = false;
    std::function<void()> observer_;
};

}  // namespace kestrune
