// What an upload hands back and when: the committed record stays until the caller acknowledges
// the outcome, so a caller that dies in between gets the same item on its next attempt; and every
// progress report has reached the caller by the time the call returns or throws.
#include "UploadEngineFixture.hpp"

#include <deque>
#include <mutex>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kBytes = "abcdefghij";  // three chunks of 4, 4 and 2 bytes

// A main thread busy with other work: it runs what is posted on a thread of its own, each piece a
// little after it was posted.
class SlowMainThread final : public MainExecutor {
public:
    SlowMainThread() : thread_([this](std::stop_token stop) { runPosted(stop); }) {}
    ~SlowMainThread() override {
        thread_.request_stop();
        posted_.notify_all();
    }

    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        posted_.notify_all();
    }
    bool isMainThread() const override { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void runPosted(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (posted_.wait(lock, stop, [&] { return !queue_.empty(); })) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            std::this_thread::sleep_for(20ms);
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any posted_;
    std::deque<std::function<void()>> queue_;
    std::jthread thread_;
};

class UploadReceiptTest : public UploadEngineFixture {
protected:
    // What reached the caller, in the order it did: "progress <text>" and "returned" or "threw".
    struct Events {
        std::mutex mutex;
        std::vector<std::string> lines;
        void add(std::string line) {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        }
        std::vector<std::string> all() {
            std::lock_guard lock(mutex);
            return lines;
        }
    };

    // One upload through `client` in a task of its own, the caller's events logged.
    static void uploadLogging(ZorvaneShareClient& client, const std::filesystem::path& file, Events& events) {
        Task<void> task([&] {
            try {
                ZorvaneUploadReceipt receipt =
                    client.upload(file, "space-1", std::nullopt, ZorvaneUploadSource::fileURL(file),
                                  [&events](const std::string& text, double) { events.add("progress " + text); });
                events.add("returned");
                receipt.acknowledge();
            } catch (...) {
                events.add("threw");
            }
        });
        task.wait();
    }

    std::vector<std::string> spaceItems() const { return library.spaceItems("space-1"); }
};

TEST_F(UploadReceiptTest, AnOutcomeNeverAcknowledgedIsAdoptedAndAnAcknowledgedOneIsNot) {
    const auto file = writeSource("IMG_0001.HEIC", kBytes);

    // The caller dies after the upload returned and before it used the outcome: no acknowledgement,
    // and the client goes with it.
    std::string first;
    {
        auto dying = makeInlineClient();
        connectWithNewSession(*dying);
        acknowledgeUploads = false;
        const Run run = upload(*dying, file);
        acknowledgeUploads = true;
        ASSERT_FALSE(run.error) << run.errorText();
        first = run.outcome->itemId.value_or("");
        const auto record = onlyRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->phase, ZorvaneUploadPhase::committed);
        EXPECT_EQ(record->itemId, first);
    }

    // Started again, the same source gets that item back: confirmed, not uploaded again.
    auto client = makeInlineClient();
    connectWithNewSession(*client);
    server.http().clearLog();
    const Run again = upload(*client, file);
    ASSERT_FALSE(again.error) << again.errorText();
    EXPECT_EQ(again.outcome->itemId, first);
    EXPECT_EQ(uploadRequests(), std::vector<std::string>{"GET /api/items/" + first + "/view"});
    EXPECT_EQ(spaceItems(), std::vector<std::string>{first});
    // Acknowledged, the record is gone ...
    EXPECT_TRUE(records().empty());

    // ... so the next upload of the same file is a new item of its own.
    const Run later = upload(*client, file);
    ASSERT_FALSE(later.error) << later.errorText();
    ASSERT_TRUE(later.outcome->itemId);
    EXPECT_NE(*later.outcome->itemId, first);
    EXPECT_EQ(spaceItems().size(), 2u);
    EXPECT_TRUE(records().empty());
}

TEST_F(UploadReceiptTest, EveryReportReachesTheCallerBeforeTheCallEnds) {
    SlowMainThread main;
    ZorvaneShareClient client(
        ZorvaneShareClient::Dependencies{server.settings(), server.sessionConfiguration(), vault, sharedCookies,
                                         webView, main, clock});
    connectWithNewSession(client);
    const struct {
        const char* name;
        bool fails;
    } rows[] = {{"committed", false}, {"failed: the server refuses the create", true}};
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.http().clearScripts();
        if (row.fails) server.http().script("POST", ZorvaneUploadRoutes::createPattern, {TestFault::answer(400)});
        const auto file = writeSource("f" + std::to_string(index++) + ".jpg", kBytes);
        Events events;
        uploadLogging(client, file, events);
        const auto lines = events.all();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), row.fails ? "threw" : "returned") << ::testing::PrintToString(lines);
        if (!row.fails) {
            EXPECT_TRUE(lines[lines.size() - 2].starts_with("progress Stored")) << lines[lines.size() - 2];
        }
    }
}

TEST_F(UploadReceiptTest, AStoppedCallEndsWithoutTheMainThreadAndDropsWhatItDidNotDeliver) {
    // The main thread is blocked (it waits for the upload's task, as a closing window does): it
    // runs nothing until the task has ended.
    auto client = makeClient();
    connectWithNewSession(*client);
    const auto file = writeSource("held.jpg", kBytes);
    const auto gate = server.http().makeGate();
    server.http().script("PUT", ZorvaneUploadRoutes::chunkPattern, {TestFault::hold(gate)});
    std::vector<std::string> delivered;
    Task<void> task([&] {
        ZorvaneUploadReceipt receipt =
            client->upload(file, "space-1", std::nullopt, ZorvaneUploadSource::fileURL(file),
                           [&delivered](const std::string& text, double) { delivered.push_back(text); });
        receipt.acknowledge();
    });
    ASSERT_TRUE(gate->waitForArrivals(1));
    task.cancel();
    gate->release();
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!task.isDone() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(task.isDone()) << "the stopped upload waited for the main thread";
    EXPECT_THROW(task.value(), CancellationError);
    drainMain();
    EXPECT_TRUE(delivered.empty()) << ::testing::PrintToString(delivered);
}

}  // namespace
