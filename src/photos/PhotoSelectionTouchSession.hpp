#pragma once

#include <optional>
#include <set>
#include <vector>

namespace kestrune {

// The fingers of one selection gesture: who owns it, who scrolls beside it, and whether it has
// become a selection or a scroll. The interaction assigns small integer ids to platform touches.
struct PhotoSelectionTouchSession {
    enum class Phase {
        idle,       // no touch is down
        pending,    // one touch (the owner) is down; selecting or scrolling is not decided yet
        scrolling,  // the gesture belongs to the scroll view
        selecting,  // the owner drags a selection range
        draining,   // the owner lifted while other touches are still down
    };

    Phase phase = Phase::idle;
    std::optional<int> ownerID;
    // A touch that arrived while selecting or draining; it scrolls while the owner selects.
    std::optional<int> secondaryID;
    std::set<int> active;

    // The touches that began in one event, in event order.
    void touchesBegan(const std::vector<int>& ids);
    // The touches that ended in one event.
    void touchesEnded(const std::vector<int>& ids);

    bool operator==(const PhotoSelectionTouchSession&) const = default;
};

}  // namespace kestrune
