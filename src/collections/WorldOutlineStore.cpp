/*
 * Decodes outline levels on demand and shares them between threads. The first caller for a level
 * leaves a future in levels_ and decodes without the lock, while others wait on that future. A
 * failure sets refused_, which turns away later calls. A separate mutex guards the pointer to the
 * process's store.
 */
#include "collections/WorldOutlineStore.hpp"

#include "collections/WorldOutlineFile.hpp"

#include <iostream>
#include <system_error>

namespace kestrune {

namespace {

struct Shared {
    std::mutex mutex;
    std::shared_ptr<WorldOutlineStore> store;
};

Shared& sharedState() {
    static Shared state;
    return state;
}

}  // namespace

WorldOutlineStore::WorldOutlineStore(std::filesystem::path path, Log log) : path_(std::move(path)), log_(std::move(log)) {
    // Lets the rest of the code call log_ without testing it.
    if (!log_) log_ = [](const std::string& line) { std::cerr << line << "\n"; };
}

std::shared_ptr<const WorldOutlineLevel> WorldOutlineStore::level(std::size_t index) {
    std::promise<std::shared_ptr<const WorldOutlineLevel>> promise;
    std::shared_future<std::shared_ptr<const WorldOutlineLevel>> future;
    {
        std::lock_guard lock(mutex_);
        if (refused_ || path_.empty()) return nullptr;
        const auto found = levels_.find(index);
        if (found != levels_.end()) {
            future = found->second;
        } else {
            // Stored before the lock is released, so a second caller finds the future and does not
            // decode again.
            levels_.emplace(index, promise.get_future().share());
        }
    }
    // Waits without the lock: a failing decoder needs mutex_ before it can fulfil the promise.
    if (future.valid()) return future.get();

    std::shared_ptr<const WorldOutlineLevel> decoded;
    try {
        decoded = std::make_shared<const WorldOutlineLevel>(WorldOutlineFile::readLevel(path_, index));
    } catch (const std::exception& error) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            // Two levels may fail at the same time; only the thread that sets the flag first logs.
            first = !refused_;
            refused_ = true;
        }
        if (first) log_("kestrune: world outline " + path_.string() + " refused: " + error.what());
    }
    // Reached after a failure too, with null, so that waiting threads are released.
    promise.set_value(decoded);
    return decoded;
}

std::filesystem::path WorldOutlineStore::locate(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code error;
        // With the error code, a path that cannot be examined is passed over instead of throwing.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

std::shared_ptr<WorldOutlineStore> WorldOutlineStore::located(const std::vector<std::filesystem::path>& candidates,
                                                              Log log) {
    auto store = std::make_shared<WorldOutlineStore>(locate(candidates), std::move(log));
    if (store->path_.empty()) {
        std::string places;
        for (const auto& candidate : candidates) places += (places.empty() ? "" : ", ") + candidate.string();
        store->log_("kestrune: world outline not found; looked for " + (places.empty() ? "no file" : places));
    }
    return store;
}

std::shared_ptr<WorldOutlineStore> WorldOutlineStore::shared(const std::vector<std::filesystem::path>& candidates) {
    Shared& state = sharedState();
    std::lock_guard lock(state.mutex);
    // Made under the lock, so that simultaneous first callers get the same store; later candidates
    // are ignored.
    if (!state.store) state.store = located(candidates);
    return state.store;
}

void WorldOutlineStore::setShared(std::shared_ptr<WorldOutlineStore> store) {
    Shared& state = sharedState();
    std::lock_guard lock(state.mutex);
    // Holders of the old store keep it alive; setting null makes the next shared() create one.
    state.store = std::move(store);
}

}  // namespace kestrune
