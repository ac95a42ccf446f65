#pragma once

#include "platform/ui/OperationRunner.hpp"

#include <cstdint>
#include <functional>

namespace kestrune {

class ShareViewModel;
class ZorvaneShareClient;

// Where a body of the sharing model's operation runner runs: on a worker, with the operation's
// scope. Posts reach the model only while the operation is still the runner's current one.
class ShareOperationContext {
public:
    // Throws CancellationError once the task was cancelled or the operation superseded.
    void checkCancellation() const;
    bool isCurrent() const { return !scope_.isStale(); }
    // `write` runs on the main thread while the operation is current.
    void post(std::function<void(ShareViewModel&)> write) const;
    // The same posts as a MainExecutor, for the Qt-free workflows a body starts.
    MainExecutor& main() const { return scope_.main(); }
    std::uint64_t token() const { return scope_.generation(); }
    ZorvaneShareClient& client() const { return client_; }

private:
    friend class ShareViewModel;
    ShareOperationContext(ShareViewModel& model, ZorvaneShareClient& client, const OperationScope& scope)
        : model_(model), client_(client), scope_(scope) {}
    ShareViewModel& model_;
    ZorvaneShareClient& client_;
    // Copies of a context post for the same operation.
    mutable OperationScope scope_;
};

}  // namespace kestrune
