#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "photos/PhotoRect.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ImmersiveFrameStore.hpp"
#include "viewer/ImmersiveTransitionRequest.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The one way every grid of a window opens the full-screen viewer and gets it back: the session
// (which grid, which items), the queue of opened viewers, the pending request to a grid to bring an
// item into view, and the frames of the grids' cells. It draws nothing; the viewer layer follows
// it. Observers hear of every assignment of the session, the queue and the reveal, also of a value
// equal to the old one, after it is stored. Main thread only.
class ImmersivePresenter {
public:
    struct Session {
        // The grid that opened the viewer ("photos", "recent", "personal:" + album id …).
        std::string scope;
        // What the viewer pages through, in the grid's order; follows the grid while presented.
        std::vector<ZorvaneShareItem> items;
        // Where the layer records the viewed item in the window's snapshot.
        std::optional<std::string> restorationKey;
        // For the layer, after the viewer deleted an item; the presenter never calls it.
        std::function<void(const ZorvaneShareItem&)> onDeleted;
        std::function<void()> onReturnStarted;
    };

    // Asks the grid of `scope` to bring `itemID` into view. Each published reveal has a new token,
    // so a grid's late clear of an older one leaves a newer one standing.
    struct Reveal {
        std::string scope;
        std::string itemID;
        std::uint64_t token = 0;
        bool operator==(const Reveal&) const = default;
    };

    struct Observer {
        std::function<void()> sessionChanged;
        std::function<void()> transitionsChanged;
        std::function<void()> revealChanged;
    };

    // Long enough that fast paging publishes only where it stops.
    static constexpr std::chrono::milliseconds revealDelay{230};

    // `scheduler` runs the delayed reveal and must outlive the presenter.
    explicit ImmersivePresenter(DelayedStepScheduler& scheduler);
    ImmersivePresenter(const ImmersivePresenter&) = delete;
    ImmersivePresenter& operator=(const ImmersivePresenter&) = delete;

    void setObserver(Observer observer) { observer_ = std::move(observer); }

    const std::vector<ImmersiveTransitionRequest>& transitions() const { return transitions_; }
    const std::optional<Session>& session() const { return session_; }
    const std::optional<Reveal>& reveal() const { return reveal_; }
    ImmersiveFrameStore& frameStore() { return frameStore_; }
    const ImmersiveFrameStore& frameStore() const { return frameStore_; }
    std::int64_t creationOrder() const { return creationOrder_; }
    std::uint64_t revealToken() const { return revealToken_; }
    // A delayed reveal is waiting.
    bool hasPendingReveal() const { return revealPending_; }

    bool isPresenting(const std::string& scope) const;
    bool isPresenting(const std::string& itemID, const std::string& scope) const;
    bool hasReturningTransition() const;
    std::optional<std::string> lastTransitionID() const;
    std::optional<std::string> lastOpeningItemID() const;

    // Opens the viewer on `itemID` of `items`, unless a viewer is queued (of any scope) or the
    // item is not among the items. It flies out of the zero rectangle when reopened by
    // restoration, else out of the cell's stored frame when that is more than 1 point each way,
    // else out of `fallbackSourceRect`, which is asked only then.
    void open(const std::string& itemID, std::vector<ZorvaneShareItem> items, const std::string& scope,
              std::optional<std::string> restorationKey, bool fromRestoration,
              const std::function<PhotoRect()>& fallbackSourceRect,
              std::function<void(const ZorvaneShareItem&)> onDeleted, std::function<void()> onReturnStarted);
    // Another scope, or no session, changes nothing.
    void updateItems(std::vector<ZorvaneShareItem> items, const std::string& scope);
    // The viewer of `id` shows `itemID` now.
    void updateTransition(const std::string& id, const std::string& itemID);
    // A page settled: `revealDelay` later, if the newest opening viewer still shows `itemID`,
    // its grid is asked to bring it into view. A newer call replaces a waiting one.
    void scheduleReveal(const std::string& itemID);
    // Without a session nothing changes, the token included.
    void publishReveal(const std::string& itemID);
    // The viewer wants its return target now; nothing once a return is under way.
    void revealNow(const std::string& itemID);
    // Clears only this very reveal.
    void clearReveal(const Reveal& reveal);
    // The viewer of `transitionID` starts flying back to `itemID`: no reveal is published for the
    // presentation from now on, and the session's onReturnStarted runs.
    void beginReturn(const std::string& transitionID, const std::string& itemID);
    // Two assignments: the item, then the returning flag.
    void markReturning(std::size_t index, const std::string& itemID);
    // The last viewer gone, the session goes too.
    void finishTransition(const std::string& id);
    // Back to idle at once, calling none of the session's actions; the counters keep counting.
    void reset();

private:
    void assignTransitions(std::vector<ImmersiveTransitionRequest> transitions);
    void assignSession(std::optional<Session> session);
    void assignReveal(std::optional<Reveal> reveal);
    void cancelPendingReveal();
    static void call(const std::function<void()>& observer);

    DelayedStepScheduler& scheduler_;
    std::vector<ImmersiveTransitionRequest> transitions_;
    std::optional<Session> session_;
    std::optional<Reveal> reveal_;
    ImmersiveFrameStore frameStore_;
    std::int64_t creationOrder_ = 0;
    std::uint64_t revealToken_ = 0;
    Observer observer_;
    bool revealPending_ = false;
    // Voids the delayed reveal when replaced, cancelled, or when the presenter goes.
    DelayedStep revealTask_;
};

}  // namespace kestrune
