// Request scopes and the retry loop, on a transport that never needs the network.
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/net/HttpTransportError.hpp"
#include "share-client/ZorvaneShareAuthenticatedTransport.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "support/HangGuard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace kestrune;
using kestrune::testing::kHangGuard;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<ZorvaneShareAuthenticatedTransport> makeTransport() {
    return std::make_unique<ZorvaneShareAuthenticatedTransport>(
        Url::parse("https://share.kestrune.test"), std::make_shared<HttpSession>(),
        [] { return std::make_shared<HttpSession>(); });
}

template <class F>
ZorvaneShareError::Kind shareErrorKind(F&& body) {
    try {
        body();
    } catch (const ZorvaneShareError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no ZorvaneShareError";
    return ZorvaneShareError::Kind::server;
}

// Runs `body` in a task, advancing `clock` through every sleep it asks for.
template <class T>
T runAdvancing(ManualClock& clock, std::function<T()> body) {
    Task<T> task(std::move(body));
    std::size_t advanced = 0;
    while (!task.isDone()) {
        if (clock.waitForSleeps(advanced + 1, 20ms)) {
            clock.advance(clock.sleeps()[advanced]);
            ++advanced;
        }
    }
    return task.value();
}

}  // namespace

TEST(ZorvaneShareRequestScope, BindsWorkToTheGenerationItStartedIn) {
    auto transport = makeTransport();
    auto other = makeTransport();
    EXPECT_EQ(transport->requestGeneration(), 0u);

    // The scope ends in a cancellation: its session ended while it ran.
    EXPECT_THROW(transport->withRequestScope([&] {
        transport->invalidate();
        transport->reset();
        EXPECT_EQ(transport->generation(), 2u);
        EXPECT_EQ(transport->requestGeneration(), 0u) << "inside the scope the opening generation counts";
        other->withRequestScope([&] {
            // Only the innermost scope is seen: another transport's scope hides this one's.
            EXPECT_EQ(transport->requestGeneration(), 2u);
            EXPECT_EQ(other->requestGeneration(), 0u);
        });
        // A nested scope of the same transport keeps the outer generation and fails at its entry.
        EXPECT_THROW(transport->withRequestScope([] { return 1; }), CancellationError);
        // Child tasks inherit the scope.
        Task<std::uint64_t> child([&] { return transport->requestGeneration(); });
        EXPECT_EQ(child.value(), 0u);
    }),
                 CancellationError);
}

TEST(ZorvaneShareRequestScope, ResultsOfAnEndedSessionNeverArrive) {
    auto transport = makeTransport();
    // The session ended and a new one began while the operation ran: its result is dropped.
    EXPECT_THROW(transport->withRequestScope([&] {
        transport->invalidate();
        transport->reset();
        return std::string("stale");
    }),
                 CancellationError);

    // An invalidated transport refuses new work before it runs.
    transport->invalidate();
    bool ran = false;
    EXPECT_EQ(shareErrorKind([&] { transport->withRequestScope([&] { ran = true; }); }),
              ZorvaneShareError::Kind::notAuthenticated);
    EXPECT_FALSE(ran);

    transport->reset();
    EXPECT_EQ(transport->withRequestScope([] { return 7; }), 7);
    // The operation's own error passes unchanged.
    EXPECT_EQ(shareErrorKind([&] {
                  transport->withRequestScope([]() -> int { throw ZorvaneShareError::server("Nope."); });
              }),
              ZorvaneShareError::Kind::server);
}

TEST(ZorvaneShareRequestScope, RetryingScopeBacksOffOnlyForTransientFailures) {
    auto transport = makeTransport();
    struct Case {
        const char* name;
        std::function<void(int)> failure;  // called with the attempt number; returns normally to succeed
        int attempts;
        int expectedRuns;
        std::vector<Duration> expectedSleeps;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"time-outs then success",
         [](int attempt) {
             if (attempt <= 3) throw HttpTransportError(HttpTransportError::Kind::timedOut, "timed out");
         },
         5, 4, {750ms, 1500ms, 3000ms}, true},
        {"503 on every attempt",
         [](int) { throw ZorvaneShareError::badResponse(503, "busy"); }, 5, 5, {750ms, 1500ms, 3s, 6s}, false},
        {"404 is final", [](int) { throw ZorvaneShareError::badResponse(404, "gone"); }, 5, 1, {}, false},
        {"invalid response is final", [](int) { throw ZorvaneShareError::invalidResponse("x"); }, 5, 1, {}, false},
        {"TLS failure is final",
         [](int) { throw HttpTransportError(HttpTransportError::Kind::tls, "bad certificate"); }, 5, 1, {}, false},
        {"budget below one runs once",
         [](int) { throw HttpTransportError(HttpTransportError::Kind::connectionLost, "lost"); }, 0, 1, {}, false},
        {"the cap of eight seconds",
         [](int) { throw HttpTransportError(HttpTransportError::Kind::cannotConnect, "refused"); }, 7, 7,
         {750ms, 1500ms, 3s, 6s, 8s, 8s}, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ManualClock clock;
        std::atomic<int> runs{0};
        const bool succeeded = runAdvancing<bool>(clock, [&] {
            try {
                transport->withRetryingRequestScope(testCase.attempts, clock, [&] { testCase.failure(++runs); });
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
        EXPECT_EQ(succeeded, testCase.succeeds);
        EXPECT_EQ(runs, testCase.expectedRuns);
        EXPECT_EQ(clock.sleeps(), testCase.expectedSleeps);
    }
}

TEST(ZorvaneShareRequestScope, CancellingDuringTheBackOffStopsTheRetries) {
    auto transport = makeTransport();
    ManualClock clock;
    std::atomic<int> runs{0};
    Task<void> task([&] {
        transport->withRetryingRequestScope(5, clock, [&] {
            ++runs;
            throw ZorvaneShareError::badResponse(503, "busy");
        });
    });
    ASSERT_TRUE(clock.waitForSleeps(1, kHangGuard));
    task.cancel();
    EXPECT_THROW(task.value(), CancellationError);
    EXPECT_EQ(runs, 1);
}
