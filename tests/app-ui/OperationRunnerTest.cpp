#include "platform/ui/OperationRunner.hpp"

#include "platform/concurrency/Clock.hpp"
#include "support/HangGuard.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// A view model as the application writes them: the runner is its last member.
class RecordingViewModel : public QObject {
public:
    std::vector<std::string> events;
    OperationRunner runner{*this};
};

// Flags when the worker has let go of everything its operation captured.
struct ReleaseFlag {
    explicit ReleaseFlag(std::shared_ptr<std::atomic<bool>> flag) : flag(std::move(flag)) {}
    ReleaseFlag(const ReleaseFlag&) = delete;
    ~ReleaseFlag() { *flag = true; }
    std::shared_ptr<std::atomic<bool>> flag;
};

template <class T>
OperationRunner::Handlers<T> recordingHandlers(RecordingViewModel& model, const std::string& name) {
    OperationRunner::Handlers<T> handlers;
    if constexpr (std::is_void_v<T>) {
        handlers.succeeded = [&model, name] { model.events.push_back(name + " succeeded"); };
    } else {
        handlers.succeeded = [&model, name](T value) {
            model.events.push_back(name + " succeeded " + std::to_string(value));
        };
    }
    handlers.failed = [&model, name](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            model.events.push_back(name + " failed " + e.what());
        }
    };
    handlers.stopped = [&model, name] { model.events.push_back(name + " stopped"); };
    return handlers;
}

bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, kestrune::testing::kHangGuardMs);
}

void deliverPostedEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace

TEST(OperationRunner, ANewerOperationDropsEverythingTheOlderOnePosts) {
    RecordingViewModel model;
    std::latch releaseFirst(1);
    auto firstGone = std::make_shared<std::atomic<bool>>(false);
    const auto first = model.runner.start<int>(
        [&, gone = std::make_shared<ReleaseFlag>(firstGone)](OperationScope& scope) {
            releaseFirst.wait();
            scope.main().post([&] { model.events.push_back("first posted"); });
            scope.progress().post([&] { model.events.push_back("first progress"); });
            return 1;
        },
        recordingHandlers<int>(model, "first"));
    const auto second = model.runner.start<int>([](OperationScope&) { return 2; },
                                                recordingHandlers<int>(model, "second"));
    EXPECT_GT(second, first);
    releaseFirst.count_down();

    // The first worker has posted all it ever will once it has let go of its body.
    ASSERT_TRUE(waitFor([&] { return *firstGone && !model.runner.isRunning(); }));
    deliverPostedEvents();
    EXPECT_EQ(model.events, std::vector<std::string>{"second succeeded 2"});
}

TEST(OperationRunner, ProgressIsCoalescedToTheNewestReportAndArrivesBeforeTheResult) {
    RecordingViewModel model;
    std::latch reported(1);
    std::atomic<int> shown{0};
    int deliveries = 0;
    model.runner.start<void>(
        [&](OperationScope& scope) {
            for (int report = 1; report <= 1000; ++report) {
                scope.progress().post([&, report] {
                    ++deliveries;
                    shown = report;
                    model.events.push_back("progress " + std::to_string(report));
                });
            }
            reported.count_down();
        },
        recordingHandlers<void>(model, "op"));
    // The main thread runs no events until every report has been made.
    reported.wait();
    ASSERT_TRUE(waitFor([&] { return !model.runner.isRunning(); }));
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(model.events, (std::vector<std::string>{"progress 1000", "op succeeded"}));
}

TEST(OperationRunner, AnOperationEndsAsSucceededFailedOrStopped) {
    enum class Cancel { no, yes };
    struct Case {
        const char* name;
        std::function<int()> body;
        Cancel cancel;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"value", [] { return 7; }, Cancel::no, "op succeeded 7"},
        {"error", []() -> int { throw std::runtime_error("disk full"); }, Cancel::no, "op failed disk full"},
        {"cancelled while waiting",
         [] {
             sleepFor(1h, SystemClock::shared());
             return 0;
         },
         Cancel::yes, "op stopped"},
        // A call that was stopped may fail in its own way on the way out: still a stop.
        {"error after the stop",
         []() -> int {
             while (!isCurrentTaskCancelled()) std::this_thread::yield();
             throw std::runtime_error("connection aborted");
         },
         Cancel::yes, "op stopped"},
        // Work that finished before it noticed the stop is done, and says so.
        {"finished before noticing",
         [] {
             while (!isCurrentTaskCancelled()) std::this_thread::yield();
             return 9;
         },
         Cancel::yes, "op succeeded 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingViewModel model;
        model.runner.start<int>([body = c.body](OperationScope&) { return body(); },
                                recordingHandlers<int>(model, "op"));
        EXPECT_TRUE(model.runner.isRunning());
        if (c.cancel == Cancel::yes) model.runner.cancel();
        ASSERT_TRUE(waitFor([&] { return !model.runner.isRunning(); }));
        EXPECT_EQ(model.events, std::vector<std::string>{c.expected});
    }
}

TEST(OperationRunner, DestroyingTheViewModelStopsAndJoinsItsWorkers) {
    auto model = std::make_unique<RecordingViewModel>();
    std::latch bothWaiting(2);
    std::atomic<int> stoppedWorkers{0};
    auto body = [&](OperationScope& scope) {
        bothWaiting.count_down();
        try {
            sleepFor(1h, SystemClock::shared());
        } catch (const CancellationError&) {
            // Still inside the worker: a post now must not reach the dead view model.
            scope.main().post([&] { model->events.push_back("late post"); });
            ++stoppedWorkers;
            throw;
        }
    };
    model->runner.start<void>(body, recordingHandlers<void>(*model, "superseded"));
    model->runner.start<void>(body, recordingHandlers<void>(*model, "current"));
    bothWaiting.wait();
    // A post made before the view model goes is dropped with it.
    model->runner.executor().post([&] { model->events.push_back("queued"); });

    model.reset();
    EXPECT_EQ(stoppedWorkers, 2);  // both joined by the time the view model is gone
    deliverPostedEvents();         // nothing left may run (ASan would see a use after free)
}

TEST(OperationRunner, AnOperationDroppedOrSupersededStillReportsItsEndToWhatItHolds) {
    enum class Then { finish, abandon, supersede };
    struct Case {
        const char* name;
        Then then;
        bool throws;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        // The current operation's own handler comes first, then the end of what it holds.
        {"finished", Then::finish, false, {"op posted", "op succeeded", "op ended"}},
        {"failed", Then::finish, true, {"op posted", "op failed upload refused", "op ended upload refused"}},
        // Dropped: nothing it posts arrives, but its end does, with what its body threw as thrown.
        {"abandoned", Then::abandon, true, {"op ended upload refused"}},
        {"superseded", Then::supersede, false, {"op ended", "newer succeeded"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingViewModel model;
        std::latch release(1);
        auto handlers = recordingHandlers<void>(model, "op");
        handlers.ended = [&model](std::exception_ptr error) {
            std::string text = "op ended";
            try {
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text += std::string(" ") + e.what();
            }
            model.events.push_back(text);
        };
        const bool throws = c.throws;
        auto olderGone = std::make_shared<std::atomic<bool>>(false);
        const auto generation = model.runner.start<void>(
            [&, throws, gone = std::make_shared<ReleaseFlag>(olderGone)](OperationScope& scope) {
                release.wait();
                scope.main().post([&] { model.events.push_back("op posted"); });
                // Not a stop: what the body threw stays a failure even when nobody is left to show it.
                if (throws) throw std::runtime_error("upload refused");
            },
            std::move(handlers));
        if (c.then == Then::abandon) {
            model.runner.abandon();
            EXPECT_FALSE(model.runner.isRunning());
            EXPECT_FALSE(model.runner.isCurrent(generation));
        }
        if (c.then == Then::supersede) {
            model.runner.start<void>(
                [olderGone](OperationScope&) {
                    // The newer one ends after the older has posted all it ever will, so the
                    // events' order is fixed.
                    while (!*olderGone) std::this_thread::yield();
                },
                recordingHandlers<void>(model, "newer"));
        }
        release.count_down();
        ASSERT_TRUE(waitFor([&] { return model.runner.runningTaskCount() == 0 && !model.runner.isRunning(); }));
        deliverPostedEvents();
        EXPECT_EQ(model.events, c.expected);
    }
}

TEST(OperationRunner, AnOperationBesideTheCurrentOneIsNeitherSupersededNorDropped) {
    RecordingViewModel model;
    std::latch release(1);
    std::latch besideStarted(1);
    model.runner.startBeside<int>(
        [&](OperationScope& scope) {
            besideStarted.count_down();
            release.wait();
            EXPECT_FALSE(scope.isStale());
            scope.main().post([&] { model.events.push_back("beside posted"); });
            return 5;
        },
        recordingHandlers<int>(model, "beside"));
    besideStarted.wait();
    // Beside work neither holds the runner nor is cut by what the runner does next.
    EXPECT_FALSE(model.runner.isRunning());
    model.runner.start<int>([](OperationScope&) { return 1; }, recordingHandlers<int>(model, "first"));
    model.runner.abandon();
    model.runner.start<int>([](OperationScope&) { return 2; }, recordingHandlers<int>(model, "second"));
    // The beside worker still waits once the others are gone.
    ASSERT_TRUE(waitFor([&] { return !model.runner.isRunning() && model.runner.runningTaskCount() == 1; }));
    release.count_down();
    ASSERT_TRUE(waitFor([&] { return model.runner.runningTaskCount() == 0; }));
    deliverPostedEvents();
    EXPECT_EQ(model.events, (std::vector<std::string>{"second succeeded 2", "beside posted", "beside succeeded 5"}));
}
