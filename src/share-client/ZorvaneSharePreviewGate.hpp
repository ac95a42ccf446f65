#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace kestrune {

// A counting gate that limits how many media fetches run at once. A caller takes a permit before
// its fetch and gives it back afterwards, whatever the outcome; callers beyond the limit wait in
// arrival order, and a waiting caller whose task is cancelled stops waiting at once.
class ZorvaneSharePreviewGate {
public:
    explicit ZorvaneSharePreviewGate(int limit);

    // The process-wide gate of four held around gated media requests of the sharing client.
    static ZorvaneSharePreviewGate& media();
    // The process-wide gate of two held only around preview repairs, so a screen of missing
    // previews cannot set the server rebuilding many at once.
    static ZorvaneSharePreviewGate& repair();

    // Returns once the caller holds a permit. Throws CancellationError, holding nothing, when the
    // task is cancelled before or while it waits.
    void acquirePermit();
    // Gives a permit back, or hands it straight to the longest waiting caller.
    void releasePermit();

    int limit() const { return limit_; }
    int inFlight() const;
    std::size_t waiting() const;

private:
    struct Waiter {
        bool granted = false;
    };

    const int limit_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    int inFlight_ = 0;
    std::list<std::shared_ptr<Waiter>> waiters_;
};

// Holds one permit of a gate for a scope.
class ZorvaneSharePreviewGatePermit {
public:
    struct Adopt {};
    static constexpr Adopt adopt{};

    // Waits for a permit (CancellationError when cancelled first).
    explicit ZorvaneSharePreviewGatePermit(ZorvaneSharePreviewGate& gate) : gate_(gate) { gate_.acquirePermit(); }
    // Takes over a permit the caller already holds.
    ZorvaneSharePreviewGatePermit(ZorvaneSharePreviewGate& gate, Adopt) : gate_(gate) {}
    ~ZorvaneSharePreviewGatePermit() { gate_.releasePermit(); }
    ZorvaneSharePreviewGatePermit(const ZorvaneSharePreviewGatePermit&) = delete;
    ZorvaneSharePreviewGatePermit& operator=(const ZorvaneSharePreviewGatePermit&) = delete;

private:
    ZorvaneSharePreviewGate& gate_;
};

}  // namespace kestrune
