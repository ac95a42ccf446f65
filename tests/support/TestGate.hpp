#pragma once

#include "support/HangGuard.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>

namespace kestrune::testing {

// Holds server handlers until the test releases them (or the server stops), so tests can
// keep an answer back without sleeping.
class TestGate {
public:
    TestGate() {
        std::lock_guard lock(registry().mutex);
        registry().gates.insert(this);
    }
    ~TestGate() {
        std::lock_guard lock(registry().mutex);
        registry().gates.erase(this);
    }
    TestGate(const TestGate&) = delete;
    TestGate& operator=(const TestGate&) = delete;

    // Closes every gate of the process: lets go of handlers that a test left held when what they
    // run on is about to go away.
    static void closeEvery() {
        std::lock_guard lock(registry().mutex);
        for (TestGate* gate : registry().gates) gate->close();
    }

    // Blocks until released; returns false when the gate was closed for good (server stopping).
    bool pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ || closed_; });
        --waiting_;
        changed_.notify_all();
        return !closed_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    // Waits until `count` handlers in total have reached the gate.
    bool waitForArrivals(std::size_t count, std::chrono::milliseconds timeout = kHangGuard) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return arrivals_ >= count; });
    }

private:
    struct Registry {
        std::mutex mutex;
        std::set<TestGate*> gates;
    };
    static Registry& registry() {
        static Registry instance;
        return instance;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t waiting_ = 0;
    std::size_t arrivals_ = 0;
    bool released_ = false;
    bool closed_ = false;
};

}  // namespace kestrune::testing
