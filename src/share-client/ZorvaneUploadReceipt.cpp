/*
 * Binds a committed upload's record and its source lock to one movable owner. A move takes both
 * the record id and the lock, and acknowledge() deletes the record before it releases the lock.
 */
#include "share-client/ZorvaneUploadReceipt.hpp"

#include "transfers/ZorvaneUploadLocks.hpp"
#include "transfers/ZorvaneUploadStateStore.hpp"

#include <utility>

namespace kestrune {

ZorvaneUploadReceipt::ZorvaneUploadReceipt(ZorvaneUploadFinalizeOutcome outcome, ZorvaneUploadStateStore& store,
                                           std::optional<std::string> recordId,
                                           std::unique_ptr<ZorvaneUploadLockHold> hold)
    : outcome_(std::move(outcome)), store_(&store), recordId_(std::move(recordId)), hold_(std::move(hold)) {}

// A moved-from receipt holds no record: acknowledging it removes nothing.
ZorvaneUploadReceipt::ZorvaneUploadReceipt(ZorvaneUploadReceipt&& other) noexcept
    : outcome_(std::move(other.outcome_)),
      store_(other.store_),
      recordId_(std::exchange(other.recordId_, std::nullopt)),
      hold_(std::move(other.hold_)) {}

// Overwriting an unacknowledged receipt releases its old lock but leaves its old record in the
// store.
ZorvaneUploadReceipt& ZorvaneUploadReceipt::operator=(ZorvaneUploadReceipt&& other) noexcept {
    if (this != &other) {
        outcome_ = std::move(other.outcome_);
        store_ = other.store_;
        recordId_ = std::exchange(other.recordId_, std::nullopt);
        hold_ = std::move(other.hold_);
    }
    return *this;
}

ZorvaneUploadReceipt::~ZorvaneUploadReceipt() = default;

void ZorvaneUploadReceipt::acknowledge() {
    if (recordId_) {
        const std::string id = std::move(*recordId_);
        // Cleared before the deletion, so a repeated call cannot delete again, even if deleteState
        // throws.
        recordId_.reset();
        store_->deleteState(id);
    }
    // Released last, so whoever takes the lock next does not find the record still there.
    hold_.reset();
}

}  // namespace kestrune
