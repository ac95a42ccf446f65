/*
 * Ties a worker body to its operation's scope, for stopping early and for writing to the model.
 */
#include "share-model/ui/ShareOperationContext.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

namespace kestrune {

void ShareOperationContext::checkCancellation() const {
    if (isCurrentTaskCancelled() || !isCurrent()) throw CancellationError();
}

// `write` runs later, so it must own what it captures.
void ShareOperationContext::post(std::function<void(ShareViewModel&)> write) const {
    scope_.main().post([&model = model_, write = std::move(write)] { write(model); });
}

}  // namespace kestrune
