#pragma once

#include "transfers/ZorvaneUploadFinalizeOutcome.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kestrune {

class ZorvaneUploadLockHold;
class ZorvaneUploadStateStore;

// What an upload hands back: its outcome, and the committed record kept for it until the caller
// has used the outcome and says so. Until then a process that dies keeps the record, and the next
// upload of the same source adopts its item instead of making a second one. The source's lock is
// held as long as the receipt lives unacknowledged, so no upload of this client begins on the
// record in between. Dropped without acknowledge(), the record stays, as after a crash. Move-only;
// must not outlive the client that made it.
class ZorvaneUploadReceipt {
public:
    ZorvaneUploadReceipt(ZorvaneUploadFinalizeOutcome outcome, ZorvaneUploadStateStore& store,
                         std::optional<std::string> recordId, std::unique_ptr<ZorvaneUploadLockHold> hold);
    ZorvaneUploadReceipt(ZorvaneUploadReceipt&&) noexcept;
    ZorvaneUploadReceipt& operator=(ZorvaneUploadReceipt&&) noexcept;
    ZorvaneUploadReceipt(const ZorvaneUploadReceipt&) = delete;
    ZorvaneUploadReceipt& operator=(const ZorvaneUploadReceipt&) = delete;
    ~ZorvaneUploadReceipt();

    const ZorvaneUploadFinalizeOutcome& outcome() const { return outcome_; }

    // The caller has used the outcome: the record goes and the source's lock is let go. Once;
    // later calls do nothing.
    void acknowledge();

private:
    ZorvaneUploadFinalizeOutcome outcome_;
    ZorvaneUploadStateStore* store_;
    std::optional<std::string> recordId_;
    std::unique_ptr<ZorvaneUploadLockHold> hold_;
};

}  // namespace kestrune
