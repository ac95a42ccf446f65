#pragma once

#include "platform/concurrency/TaskContext.hpp"
#include "share-client/ZorvaneShareAuthenticatedTransport.hpp"
#include "share-client/ZorvaneSharePreviewGate.hpp"

#include <cstdint>
#include <vector>

namespace kestrune {

// Runs an image fetch as a request of the transport's current session while holding one permit
// of `gate` (the process-wide gate of four by default). The permit is held only while the fetch
// runs: it is released on every outcome, and never held across the scope's checks.
template <class F>
std::vector<std::uint8_t> withGatedRequestScope(ZorvaneShareAuthenticatedTransport& transport, F&& operation,
                                                ZorvaneSharePreviewGate& gate = ZorvaneSharePreviewGate::media()) {
    return transport.withRequestScope([&]() -> std::vector<std::uint8_t> {
        gate.acquirePermit();
        ZorvaneSharePreviewGatePermit permit(gate, ZorvaneSharePreviewGatePermit::adopt);
        checkCancellation();
        return operation();
    });
}

}  // namespace kestrune
