#pragma once

#include "photos/PhotoSelectionRecognizerSink.hpp"
#include "photos/PhotoSelectionTouchSession.hpp"
#include "photos/PhotoPoint.hpp"

#include <map>
#include <set>
#include <vector>

namespace kestrune {

// Tells a selecting drag from a scroll by the first finger's movement: mostly sideways selects,
// mostly vertical scrolls. For a selection it begins a range through its sink, follows the owner
// finger, lets a second finger scroll and ends the range when the owner lifts; for a scroll it
// fails, and the scrolling view takes the gesture. Touches come in window coordinates with their
// timestamps (seconds); each touch point, the mouse included, carries a key of the caller's own
// that stays the same while it is down.
class PhotoSelectionRecognizer {
public:
    enum class State { possible, began, changed, ended, cancelled, failed };

    struct Touch {
        int key = 0;
        PhotoPoint windowPoint;
        double timestamp = 0;
    };

    // Below this the first finger's movement decides nothing.
    static constexpr double decisionDistance = 10;
    // One axis must lead the other by this factor to decide...
    static constexpr double axisDominance = 1.2;
    // ...unless the finger has gone this far; then the larger axis decides.
    static constexpr double diagonalDistance = 24;

    // Every effect goes to `sink`; without one, a selection fails and the rest does nothing.
    void setSink(PhotoSelectionRecognizerSink* sink) { sink_ = sink; }
    // Disabling cancels a gesture under way (it fails when it had not begun); while disabled, new
    // touches are not looked at.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }

    void touchesBegan(std::vector<Touch> touches);
    void touchesMoved(const std::vector<Touch>& touches);
    void touchesEnded(const std::vector<Touch>& touches);
    void touchesCancelled(const std::vector<Touch>& touches);

    // A finished gesture's outcome (ended, cancelled, failed) stays readable until the next one
    // starts; its remaining fingers are not looked at until every one has lifted.
    State state() const { return state_; }
    const PhotoSelectionTouchSession& session() const { return session_; }
    // Where the gesture's first touch came down, window coordinates.
    PhotoPoint origin() const { return origin_; }
    // True while `key` belongs to the gesture under way.
    bool follows(int key) const { return identities_.contains(key); }
    // The gesture's own numbering of the touch with `key`, starting at 1 for each gesture.
    std::optional<int> identifier(int key) const;

private:
    std::vector<int> identifiers(const std::vector<Touch>& touches);
    bool receives(const Touch& touch) const;
    // A finished gesture cleans up as soon as its outcome is known.
    void finishEvent();
    void forget(const std::vector<Touch>& touches);

    PhotoSelectionRecognizerSink* sink_ = nullptr;
    bool enabled_ = false;
    State state_ = State::possible;
    PhotoSelectionTouchSession session_;
    std::map<int, int> identities_;  // touch key -> identifier within the gesture
    int nextID_ = 0;
    PhotoPoint origin_;
    // Touches down that this recognizer does not follow: refused, or left of a finished gesture.
    std::set<int> ignored_;
    // A gesture finished while fingers were still down: nothing new starts until all have lifted.
    bool sequenceOver_ = false;
    // Counts finished gestures: a sink call can disable this recognizer (a grid that answers a
    // write with a new configuration), and the handler that made it must then stop.
    unsigned finished_ = 0;
};

}  // namespace kestrune
