#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace kestrune {

// Mutual exclusion by key, so two uploads of one source to one destination never run at once.
// A caller that finds its key held waits until the holder releases it; the key then passes
// straight to one waiter (the longest waiting), without ever becoming free in between. A waiting
// caller whose task is cancelled stops waiting at once with CancellationError and owns nothing.
class ZorvaneUploadLocks {
public:
    ZorvaneUploadLocks() = default;
    ZorvaneUploadLocks(const ZorvaneUploadLocks&) = delete;
    ZorvaneUploadLocks& operator=(const ZorvaneUploadLocks&) = delete;

    // Returns once the caller owns `key`. Throws CancellationError when the task is cancelled
    // before it owns the key (also when the key is free). A key handed over at the moment of a
    // cancellation is owned: the call returns normally and the caller releases it as usual.
    void acquire(const std::string& key);
    // Gives `key` up, or hands it to a waiter. Called once for every acquire() that returned;
    // releasing a key that is not held changes nothing.
    void release(const std::string& key);

    bool isHeld(const std::string& key) const;
    std::size_t waiterCount(const std::string& key) const;

private:
    struct Waiter {
        bool granted = false;
    };

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::set<std::string> held_;
    // Only keys with at least one waiter, each in arrival order.
    std::map<std::string, std::list<std::shared_ptr<Waiter>>> waiters_;
};

// Owns one key of a ZorvaneUploadLocks for a scope; releases it on every way out.
class ZorvaneUploadLockHold {
public:
    ZorvaneUploadLockHold(ZorvaneUploadLocks& locks, std::string key) : locks_(locks), key_(std::move(key)) {
        locks_.acquire(key_);
    }
    ~ZorvaneUploadLockHold() { locks_.release(key_); }
    ZorvaneUploadLockHold(const ZorvaneUploadLockHold&) = delete;
    ZorvaneUploadLockHold& operator=(const ZorvaneUploadLockHold&) = delete;

private:
    ZorvaneUploadLocks& locks_;
    const std::string key_;
};

}  // namespace kestrune
