/*
 * Sorts incoming touches into followed ones, kept in identities_ with small ids, and ignored ones,
 * kept in ignored_. The ids drive the session's phase, and the phase together with state_ decides
 * which sink calls are made. Once state_ is ended, cancelled or failed, finishEvent resets the
 * session and moves fingers still down to ignored_, so the next gesture waits for them to lift. A
 * sink call may re-enter through setEnabled, so touchesMoved and touchesEnded compare finished_
 * after such calls before touching the state again.
 */
#include "photos/PhotoSelectionRecognizer.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

using Phase = PhotoSelectionTouchSession::Phase;

enum class Decision { undecided, select, scroll };

// Distance is the larger axis, not the diagonal length. A move of (12, 11) passes 10, but 12 is
// below 1.2 * 11 = 13.2, so it stays undecided; at (25, 24) neither axis dominates either, yet 25
// is past 24 and the larger dx selects.
Decision classify(PhotoPoint origin, PhotoPoint point) {
    const double dx = std::abs(point.x - origin.x);
    const double dy = std::abs(point.y - origin.y);
    const double moved = std::max(dx, dy);
    // Negated so that a NaN in moved stays undecided; it would fail every later comparison and
    // come out as a scroll.
    if (!(moved >= PhotoSelectionRecognizer::decisionDistance)) return Decision::undecided;
    if (dx >= PhotoSelectionRecognizer::axisDominance * dy) return Decision::select;
    if (dy >= PhotoSelectionRecognizer::axisDominance * dx) return Decision::scroll;
    if (moved < PhotoSelectionRecognizer::diagonalDistance) return Decision::undecided;
    // Equal distances go to scroll.
    return dx > dy ? Decision::select : Decision::scroll;
}

bool isFinished(PhotoSelectionRecognizer::State state) {
    using State = PhotoSelectionRecognizer::State;
    return state == State::ended || state == State::cancelled || state == State::failed;
}

}  // namespace

std::optional<int> PhotoSelectionRecognizer::identifier(int key) const {
    const auto found = identities_.find(key);
    if (found == identities_.end()) return std::nullopt;
    return found->second;
}

std::vector<int> PhotoSelectionRecognizer::identifiers(const std::vector<Touch>& touches) {
    std::vector<int> ids;
    ids.reserve(touches.size());
    for (const Touch& touch : touches) {
        // A key already known keeps its id and leaves nextID_ alone, so touchesEnded can use this
        // same method as a plain lookup for followed touches.
        const auto [entry, added] = identities_.try_emplace(touch.key, nextID_ + 1);
        if (added) ++nextID_;
        ids.push_back(entry->second);
    }
    return ids;
}

bool PhotoSelectionRecognizer::receives(const Touch& touch) const {
    // Once a gesture runs, every finger counts (a second finger scrolls wherever it lands).
    const Phase phase = session_.phase;
    if (phase == Phase::pending || phase == Phase::selecting || phase == Phase::draining) return true;
    return !sink_ || sink_->receivesTouch(touch.windowPoint);
}

void PhotoSelectionRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // With no followed finger there is no gesture to stop, and the last outcome stays readable.
    // The new state must be set before finishEvent, which does nothing for an unfinished one.
    if (!enabled && !identities_.empty() && !isFinished(state_)) {
        state_ = state_ == State::possible ? State::failed : State::cancelled;
        finishEvent();
    }
}

void PhotoSelectionRecognizer::touchesBegan(std::vector<Touch> touches) {
    if (identities_.empty() && ignored_.empty()) {
        // Nothing is down: a new gesture may start.
        sequenceOver_ = false;
        if (isFinished(state_)) state_ = State::possible;
    }
    std::vector<Touch> received;
    for (const Touch& touch : touches) {
        if (enabled_ && !sequenceOver_ && receives(touch)) {
            received.push_back(touch);
        } else {
            // Refused touches are remembered because a finished gesture waits for them too.
            ignored_.insert(touch.key);
        }
    }
    if (received.empty()) return;
    // The earliest touch must come first, since it supplies origin_; equal timestamps keep their
    // delivery order.
    std::stable_sort(received.begin(), received.end(),
                     [](const Touch& a, const Touch& b) { return a.timestamp < b.timestamp; });
    const std::vector<int> ids = identifiers(received);

    // Both values are read before the session call, which may change them.
    const Phase before = session_.phase;
    const bool hadSecondary = session_.secondaryID.has_value();
    session_.touchesBegan(ids);

    if (before == Phase::idle) {
        // A new gesture stops the coasting of the last one.
        if (sink_) {
            sink_->setInertiaVelocity(0);
            if (!sink_->rangeActive() && !sink_->secondaryScrollActive()) sink_->stopDisplayLink();
        }
        origin_ = received.front().windowPoint;
    }
    if (session_.phase == Phase::scrolling) {
        state_ = State::failed;
    } else if (!hadSecondary && session_.secondaryID) {
        // The session picks a new secondary from these very ids, so the search finds it, and ids
        // and received share their indexes.
        const auto at = std::find(ids.begin(), ids.end(), *session_.secondaryID);
        const Touch& secondary = received[static_cast<std::size_t>(at - ids.begin())];
        if (sink_) sink_->beginSecondaryScroll(secondary.windowPoint, secondary.timestamp);
    }
    finishEvent();
}

void PhotoSelectionRecognizer::touchesMoved(const std::vector<Touch>& touches) {
    const unsigned gesture = finished_;
    for (const Touch& touch : touches) {
        const auto found = identities_.find(touch.key);
        if (found == identities_.end()) continue;
        const int id = found->second;
        const PhotoPoint p = touch.windowPoint;
        const bool isOwner = session_.ownerID == id;

        if (isOwner && session_.phase == Phase::pending) {
            const Decision decision = classify(origin_, p);
            if (decision == Decision::scroll) {
                session_.phase = Phase::scrolling;
                state_ = State::failed;
                finishEvent();
                return;
            }
            if (decision == Decision::select) {
                // state_ is still possible while beginRange runs, so disabling from inside that
                // call fails the gesture instead of cancelling it.
                session_.phase = Phase::selecting;
                if (!sink_ || !sink_->beginRange(origin_, p)) {
                    // The gesture was already finished inside the call; finishing it again would
                    // count it twice.
                    if (finished_ != gesture) return;
                    state_ = State::failed;
                    finishEvent();
                    return;
                }
                if (finished_ != gesture) return;
                state_ = State::began;
            }
        } else if (session_.phase == Phase::scrolling) {
            state_ = State::failed;
            finishEvent();
            return;
        }
        // Not an else branch: the move that decides on selecting also sets the owner point and
        // refreshes the range.
        if (isOwner && session_.phase == Phase::selecting && sink_) {
            sink_->setOwnerPoint(p);
            sink_->refreshRange();
            if (finished_ != gesture) return;
        }
        if (session_.secondaryID == id && sink_) {
            sink_->trackSecondaryScroll(p.y, touch.timestamp);
            if (finished_ != gesture) return;
        }
    }
    if (session_.phase == Phase::selecting || session_.phase == Phase::draining) state_ = State::changed;
}

void PhotoSelectionRecognizer::touchesEnded(const std::vector<Touch>& touches) {
    std::vector<Touch> followed;
    for (const Touch& touch : touches) {
        if (identities_.contains(touch.key)) {
            followed.push_back(touch);
        } else {
            ignored_.erase(touch.key);
        }
    }
    if (followed.empty()) return;
    const std::vector<int> ids = identifiers(followed);
    const auto lifted = [&](const std::optional<int>& id) {
        return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
    };
    const unsigned gesture = finished_;
    // The sink is told before the session is updated, because the session clears the ids that
    // lifted compares.
    if (lifted(session_.ownerID) && sink_) {
        sink_->endRange(false);
        if (finished_ != gesture) {
            // finishEvent, run inside endRange, put these fingers in ignored_ although they have
            // lifted. Left there, they would block every later gesture.
            for (const Touch& touch : followed) ignored_.erase(touch.key);
            return;
        }
    }
    if (lifted(session_.secondaryID) && sink_) {
        const auto at = std::find(ids.begin(), ids.end(), *session_.secondaryID);
        sink_->endSecondaryScroll(followed[static_cast<std::size_t>(at - ids.begin())].timestamp);
    }
    session_.touchesEnded(ids);
    forget(followed);
    // Idle means the last followed finger is up. If state_ is still possible, as after a tap, no
    // range ever began and the gesture fails. With a second finger still down the phase is
    // draining and the state stays unfinished.
    if (session_.phase == Phase::idle) state_ = state_ != State::possible ? State::ended : State::failed;
    finishEvent();
}

void PhotoSelectionRecognizer::touchesCancelled(const std::vector<Touch>& touches) {
    // One followed touch among the cancelled ones ends the whole gesture, even with other fingers
    // down.
    const bool ours = std::any_of(touches.begin(), touches.end(),
                                  [&](const Touch& touch) { return identities_.contains(touch.key); });
    for (const Touch& touch : touches) ignored_.erase(touch.key);
    if (!ours) return;
    if (sink_) {
        sink_->endRange(false);
        sink_->resetMotion();
        sink_->stopDisplayLink();
    }
    // Forgotten before finishEvent, which would otherwise move the cancelled touches to ignored_
    // and wait for them to lift.
    forget(touches);
    state_ = state_ == State::possible ? State::failed : State::cancelled;
    finishEvent();
}

void PhotoSelectionRecognizer::forget(const std::vector<Touch>& touches) {
    for (const Touch& touch : touches) identities_.erase(touch.key);
}

void PhotoSelectionRecognizer::finishEvent() {
    if (!isFinished(state_)) return;
    // After an end the coasting goes on; a cancelled or failed gesture leaves nothing running.
    if ((state_ == State::cancelled || state_ == State::failed) && sink_) {
        // state_ is already finished here, so a sink that disables the recognizer during these
        // calls does not enter finishEvent a second time.
        sink_->endRange(false);
        sink_->resetMotion();
        sink_->stopDisplayLink();
    }
    ++finished_;
    session_ = PhotoSelectionTouchSession{};
    for (const auto& [key, id] : identities_) ignored_.insert(key);
    identities_.clear();
    nextID_ = 0;
    // Computed after the move above, so it covers both the gesture's remaining fingers and those
    // refused earlier.
    sequenceOver_ = !ignored_.empty();
}

}  // namespace kestrune
