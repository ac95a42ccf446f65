/*
 * Keeps the queue of opened viewers, the session behind them and the reveal sent to the grid, and
 * tells the observer of each assignment. A presentation runs from open, through updateTransition
 * and scheduleReveal while pages change, to beginReturn and finally finishTransition, which drops
 * the session once the queue is empty. Queue changes are made on a copy and stored by
 * assignTransitions. Observers run inside the assignment and may call back in, so code after one
 * reads the members again instead of relying on earlier copies or iterators.
 */
#include "viewer/ImmersivePresenter.hpp"

#include "platform/crypto/Uuid.hpp"
#include "viewer/ImmersiveHeroGeometry.hpp"

#include <algorithm>
#include <utility>

namespace kestrune {

ImmersivePresenter::ImmersivePresenter(DelayedStepScheduler& scheduler) : scheduler_(scheduler) {}

// Both parts are needed: open stores the session before the queue, and finishTransition empties
// the queue before the session goes, so an observer can meet a session without a viewer.
bool ImmersivePresenter::isPresenting(const std::string& scope) const {
    return !transitions_.empty() && session_ && session_->scope == scope;
}

// A viewer flying back still counts here, until finishTransition removes it.
bool ImmersivePresenter::isPresenting(const std::string& itemID, const std::string& scope) const {
    if (!session_ || session_->scope != scope) return false;
    return std::any_of(transitions_.begin(), transitions_.end(),
                       [&](const ImmersiveTransitionRequest& transition) { return transition.itemID == itemID; });
}

bool ImmersivePresenter::hasReturningTransition() const {
    return std::any_of(transitions_.begin(), transitions_.end(),
                       [](const ImmersiveTransitionRequest& transition) { return transition.isReturning; });
}

std::optional<std::string> ImmersivePresenter::lastTransitionID() const {
    if (transitions_.empty()) return std::nullopt;
    return transitions_.back().id;
}

std::optional<std::string> ImmersivePresenter::lastOpeningItemID() const {
    // Searched from the back, so the newest viewer that is not returning wins.
    const auto opening = std::find_if(transitions_.rbegin(), transitions_.rend(),
                                      [](const ImmersiveTransitionRequest& transition) { return !transition.isReturning; });
    if (opening == transitions_.rend()) return std::nullopt;
    return opening->itemID;
}

void ImmersivePresenter::open(const std::string& itemID, std::vector<ZorvaneShareItem> items,
                                 const std::string& scope, std::optional<std::string> restorationKey,
                                 bool fromRestoration, const std::function<PhotoRect()>& fallbackSourceRect,
                                 std::function<void(const ZorvaneShareItem&)> onDeleted,
                                 std::function<void()> onReturnStarted) {
    // One viewer at a time, whichever grid asks, until the last one has flown back.
    if (!transitions_.empty()) return;
    if (std::none_of(items.begin(), items.end(), [&](const ZorvaneShareItem& item) { return item.id == itemID; })) return;

    // Worked out before anything is stored; the fallback is called, if at all, during this call
    // and is not kept.
    const PhotoRect opening =
        ImmersiveHeroGeometry::openingRect(fromRestoration, frameStore_.frame(scope, itemID), fallbackSourceRect);

    // The session goes first, so whoever hears of the new transition already finds its items and
    // scope.
    assignSession(Session{scope, std::move(items), std::move(restorationKey), std::move(onDeleted),
                          std::move(onReturnStarted)});
    // Raised before use, so the first viewer gets 1; reset leaves the counter alone, and later
    // viewers always get a higher number.
    ++creationOrder_;
    auto transitions = transitions_;
    transitions.push_back({Uuid::random().toString(), itemID, opening, creationOrder_, false});
    assignTransitions(std::move(transitions));
}

void ImmersivePresenter::updateItems(std::vector<ZorvaneShareItem> items, const std::string& scope) {
    if (!session_ || session_->scope != scope) return;
    // The copy carries the scope, the restoration key and both actions over; just the items are
    // replaced.
    auto session = session_;
    session->items = std::move(items);
    assignSession(std::move(session));
}

void ImmersivePresenter::updateTransition(const std::string& id, const std::string& itemID) {
    const auto found = std::find_if(transitions_.begin(), transitions_.end(),
                                    [&](const ImmersiveTransitionRequest& transition) { return transition.id == id; });
    if (found == transitions_.end()) return;
    auto transitions = transitions_;
    // The copy has the same order as the queue, so the position found in one is valid in the
    // other.
    transitions[std::size_t(found - transitions_.begin())].itemID = itemID;
    assignTransitions(std::move(transitions));
}

// A step that comes due after the viewer has paged on, say from A to B, finds B as the opening
// item and publishes nothing for A; with an empty queue there is no item to match either.
void ImmersivePresenter::scheduleReveal(const std::string& itemID) {
    cancelPendingReveal();
    revealPending_ = true;
    // The handle voids the step when the presenter goes, so the step never finds it gone.
    revealTask_ = scheduler_.schedule(revealDelay, [this, itemID] {
        // Cleared before the check and the publishing, so an observer of the reveal finds nothing
        // pending, and a step that publishes nothing leaves no stale flag.
        revealPending_ = false;
        revealTask_ = DelayedStep();
        // Only where the newest opening viewer still stands; a returning one no longer counts.
        if (lastOpeningItemID() != itemID) return;
        publishReveal(itemID);
    });
}

void ImmersivePresenter::publishReveal(const std::string& itemID) {
    if (!session_) return;
    // Two reveals of the same item differ by this token, which is how clearReveal tells them
    // apart.
    ++revealToken_;  // wraps
    assignReveal(Reveal{session_->scope, itemID, revealToken_});
}

void ImmersivePresenter::revealNow(const std::string& itemID) {
    if (hasReturningTransition()) return;
    // Without this the waiting step could publish a second reveal shortly after this one.
    cancelPendingReveal();
    publishReveal(itemID);
}

void ImmersivePresenter::clearReveal(const Reveal& reveal) {
    // Scope, item and token must all match; with no reveal standing the comparison fails too, and
    // the observer hears nothing.
    if (reveal_ != reveal) return;
    assignReveal(std::nullopt);
}

void ImmersivePresenter::beginReturn(const std::string& transitionID, const std::string& itemID) {
    const auto found = std::find_if(transitions_.begin(), transitions_.end(), [&](const ImmersiveTransitionRequest& transition) {
        return transition.id == transitionID;
    });
    if (found == transitions_.end()) return;
    // An index, because markReturning replaces the vector and would leave the iterator dangling.
    const auto index = std::size_t(found - transitions_.begin());
    // Both the waiting and the published reveal go before the flag is set; from then on the flag
    // itself holds back revealNow and the delayed step.
    cancelPendingReveal();
    assignReveal(std::nullopt);
    // The session is looked at only after this, since an observer of the queue may have dropped
    // it.
    markReturning(index, itemID);
    // A copy: the action may reset the presenter, which drops the session holding it.
    if (session_ && session_->onReturnStarted) {
        const auto onReturnStarted = session_->onReturnStarted;
        onReturnStarted();
    }
}

// Observers first hear of the new item with isReturning still false, then of the flag, so they can
// settle on the target before the flight starts.
void ImmersivePresenter::markReturning(std::size_t index, const std::string& itemID) {
    if (index >= transitions_.size()) return;
    auto transitions = transitions_;
    transitions[index].itemID = itemID;
    assignTransitions(std::move(transitions));
    // An observer of the first assignment may have emptied the queue.
    if (index >= transitions_.size()) return;
    // Copied afresh: the first copy was moved away, and the observer may have changed the queue.
    transitions = transitions_;
    transitions[index].isReturning = true;
    assignTransitions(std::move(transitions));
}

// An unknown id removes nothing, yet the queue is still assigned and its observer called.
void ImmersivePresenter::finishTransition(const std::string& id) {
    auto transitions = transitions_;
    std::erase_if(transitions, [&](const ImmersiveTransitionRequest& transition) { return transition.id == id; });
    assignTransitions(std::move(transitions));
    // Asks the member, not the local copy: an observer may have opened a new viewer on the emptied
    // queue, and its session must stay.
    if (transitions_.empty()) assignSession(std::nullopt);
}

void ImmersivePresenter::reset() {
    cancelPendingReveal();
    assignReveal(std::nullopt);
    assignTransitions({});
    assignSession(std::nullopt);
}

void ImmersivePresenter::assignTransitions(std::vector<ImmersiveTransitionRequest> transitions) {
    transitions_ = std::move(transitions);
    // The frames reach the layer only while a viewer is queued: it needs them then, and only then.
    const bool publishes = !transitions_.empty();
    // Must be read before the next line overwrites the flag. It is true when the queue goes from
    // empty to filled, not when a queued viewer changes its item.
    const bool switchedOn = publishes && !frameStore_.publishesChanges();
    frameStore_.publishesChanges_ = publishes;
    call(observer_.transitionsChanged);
    // Comes after the queue's observer, so the layer knows of the viewer before it hears of the
    // frames.
    if (switchedOn) frameStore_.notify();
}

void ImmersivePresenter::assignSession(std::optional<Session> session) {
    session_ = std::move(session);
    call(observer_.sessionChanged);
}

void ImmersivePresenter::assignReveal(std::optional<Reveal> reveal) {
    reveal_ = std::move(reveal);
    call(observer_.revealChanged);
}

// Stops only a reveal still waiting; one already published stays until it is cleared.
void ImmersivePresenter::cancelPendingReveal() {
    revealTask_.cancel();
    revealPending_ = false;
}

void ImmersivePresenter::call(const std::function<void()>& observer) {
    // Calling an empty std::function would throw, so an observer may leave callbacks unset.
    if (observer) observer();
}

}  // namespace kestrune
