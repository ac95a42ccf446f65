#pragma once

#include <mutex>
#include <utility>

namespace kestrune {

// A copy of some of a view model's state for its workers, which must never wait on the main
// thread to learn it: the main thread updates the copy with its own state, any thread reads it.
// A read sees one update whole, never half of one. Hold it in a shared_ptr when readers (a
// preview load, a cache's task) may outlive the view model.
template <class T>
class MainStateMirror {
public:
    // Main thread: `change(T&)` edits the copy.
    template <class F>
    void update(F&& change) {
        std::lock_guard lock(mutex_);
        std::forward<F>(change)(value_);
    }
    // Any thread: `look(const T&)` sees the newest copy; its answer is returned.
    template <class F>
    auto read(F&& look) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(look)(std::as_const(value_));
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace kestrune
