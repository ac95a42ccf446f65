/*
 * Moves the phase as fingers come and go: a lone first finger becomes the owner, several at once
 * make a scroll, and a later finger may become the secondary. Nothing here sets selecting; the
 * recognizer does that.
 */
#include "photos/PhotoSelectionTouchSession.hpp"

#include <algorithm>

namespace kestrune {

void PhotoSelectionTouchSession::touchesBegan(const std::vector<int>& ids) {
    if (ids.empty()) return;
    active.insert(ids.begin(), ids.end());
    switch (phase) {
    case Phase::idle:
        if (ids.size() == 1) {
            ownerID = ids.front();
            phase = Phase::pending;
        } else {
            phase = Phase::scrolling;
        }
        break;
    case Phase::pending:
        // A second finger before the direction is known makes the gesture a scroll.
        phase = Phase::scrolling;
        break;
    case Phase::scrolling:
        break;
    case Phase::selecting:
    case Phase::draining:
        // A secondary is kept until it lifts, so a third finger changes nothing. While draining
        // there is no owner to exclude.
        if (!secondaryID) {
            const auto other = std::find_if(ids.begin(), ids.end(), [&](int id) { return !ownerID || id != *ownerID; });
            if (other != ids.end()) secondaryID = *other;
        }
        break;
    }
}

void PhotoSelectionTouchSession::touchesEnded(const std::vector<int>& ids) {
    const auto lifted = [&](const std::optional<int>& id) {
        return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
    };
    if (!active.empty()) {
        for (const int id : ids) active.erase(id);
    }
    if (lifted(secondaryID)) secondaryID.reset();
    if (lifted(ownerID)) {
        ownerID.reset();
        phase = active.empty() ? Phase::idle : Phase::draining;
    }
    // Also brings a scrolling gesture back to idle, where there may be no owner.
    if (active.empty()) *this = PhotoSelectionTouchSession{};
}

}  // namespace kestrune
