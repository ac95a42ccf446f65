#pragma once

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "share-model/ShareWorkflowSink.hpp"
#include "support/ShareClientFixture.hpp"
#include "support/ZorvaneAccountLibraries.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::testing {

// The main queue as a workflow's view model hands it over: work posted while the run is current
// runs when the test drains the queue; once the run is no longer current, its work is dropped.
class GuardedQueueExecutor final : public MainExecutor {
public:
    GuardedQueueExecutor(QueueMainExecutor& queue, std::shared_ptr<std::atomic<bool>> current)
        : queue_(queue), current_(std::move(current)) {}
    void post(std::function<void()> work) override {
        queue_.post([current = current_, work = std::move(work)] {
            if (*current) work();
        });
    }
    bool isMainThread() const override { return queue_.isMainThread(); }

private:
    QueueMainExecutor& queue_;
    std::shared_ptr<std::atomic<bool>> current_;
};

// A signed-in client of acct-1 against the real test server, and a workflow run on a worker that
// posts through the client's main queue; the test thread is the main thread and drains it. What
// reaches the sink is kept in order, one line per change.
class ShareWorkflowFixture : public ShareClientFixture {
protected:
    void SetUp() override {
        client = makeClient();
        sessionValue = connectWithNewSession(*client);
    }

    ShareWorkflowSink sink() {
        return {[this](double fraction) { posts.push_back("progress " + fractionText(fraction)); },
                [this](const std::string& text) { posts.push_back("status " + text); },
                [this](const std::string& text) { posts.push_back("error " + text); },
                [this](int count) { posts.push_back("uploaded " + std::to_string(count)); }};
    }
    std::function<bool()> isCurrent() const {
        return [current = current] { return current->load(); };
    }
    // What the view model does when its operation is superseded: later posts are dropped and the
    // task is cancelled.
    void stop(Task<void>& task) {
        *current = false;
        task.cancel();
    }

    // Runs `body` on a worker; `during` runs on the main thread meanwhile. Drains the main queue
    // and moves the clock through every back-off until the worker ends; returns its error.
    std::exception_ptr runWorkflow(std::function<void()> body,
                                   const std::function<void(Task<void>&)>& during = {}) {
        std::size_t advanced = clock.sleeps().size();
        Task<void> task(std::move(body));
        if (during) during(task);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!task.isDone() && std::chrono::steady_clock::now() < deadline) {
            mainExecutor.runUntil([&] { return task.isDone(); }, std::chrono::milliseconds(20));
            if (clock.waitForSleeps(advanced + 1, std::chrono::milliseconds(0))) {
                clock.advance(clock.sleeps()[advanced]);
                ++advanced;
            }
        }
        EXPECT_TRUE(task.isDone());
        task.wait();
        drainMain();
        try {
            task.value();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // Drains the main queue until `condition` holds (the worker keeps posting meanwhile).
    bool drainUntil(const std::function<bool()>& condition) {
        return mainExecutor.runUntil(condition, std::chrono::seconds(30));
    }
    bool posted(const std::string& line) const { return std::find(posts.begin(), posts.end(), line) != posts.end(); }

    static std::string fractionText(double fraction) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", fraction);
        return text;
    }
    static bool isCancellation(const std::exception_ptr& error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }
    static std::string errorText(const std::exception_ptr& error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const ZorvaneShareError& failure) {
            return failure.errorDescription();
        } catch (const std::exception& failure) {
            return failure.what();
        }
        return {};
    }

    ZorvaneAccountLibraries libraries{server};
    std::unique_ptr<ZorvaneShareClient> client;
    std::string sessionValue;
    std::shared_ptr<std::atomic<bool>> current = std::make_shared<std::atomic<bool>>(true);
    GuardedQueueExecutor workflowMain{mainExecutor, current};
    std::vector<std::string> posts;
};

}  // namespace kestrune::testing
