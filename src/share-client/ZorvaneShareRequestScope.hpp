#pragma once

#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/Uuid.hpp"

#include <cstdint>

namespace kestrune {

// Binds an operation, and every task it starts, to one session generation of one transport:
// work of a session that has ended fails with CancellationError instead of delivering results.
struct ZorvaneShareRequestScope {
    struct Context {
        // The identity of the transport that opened the scope.
        Uuid transport;
        // That transport's generation when its outermost scope opened.
        std::uint64_t generation = 0;

        bool operator==(const Context&) const = default;
    };

    // The innermost scope the running task is in, inherited by the tasks it creates.
    static const TaskLocal<Context>& current();
};

}  // namespace kestrune
