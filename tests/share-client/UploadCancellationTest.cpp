// Ending an upload half-way: cancelled at the lock, between chunks, during a send and during
// finalize, or ended by a sign-out; and uploads of one source waiting for each other while
// uploads of different sources run together.
#include "UploadEngineFixture.hpp"
#include "share-client/ZorvaneShareUploadHelpers.hpp"
#include "transfers/ZorvaneUploadIdentity.hpp"

#include <atomic>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

constexpr const char* kBytes = "abcdefghij";  // three chunks of 4, 4 and 2 bytes

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class UploadCancellationTest : public UploadEngineFixture {
protected:
    using UploadTask = Task<ZorvaneUploadFinalizeOutcome>;

    // Starts an upload of `file` in its own task; progress goes to progressHook as it is reported.
    std::unique_ptr<UploadTask> start(ZorvaneShareClient& client, const std::filesystem::path& file) {
        return std::make_unique<UploadTask>([&client, file, this] {
            ZorvaneUploadReceipt receipt = client.upload(file, "space-1", std::nullopt, ZorvaneUploadSource::fileURL(file),
                                                         [this](const std::string& text, double) {
                                                             if (progressHook) progressHook(text);
                                                         });
            receipt.acknowledge();
            return receipt.outcome();
        });
    }

    static bool endsCancelled(UploadTask& task) {
        try {
            task.value();
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }

    std::string lockKeyOf(const std::filesystem::path& file) {
        const auto locator = uploadSourceLocator(ZorvaneUploadSource::fileURL(file));
        return uploadLockKey(locator.kind, "space-1", std::nullopt, locator.locator);
    }
};

TEST_F(UploadCancellationTest, ACancelledUploadKeepsWhatTheServerConfirmedAndResumesFromIt) {
    const struct {
        const char* name;
        // Cancel when this text is reported; empty: when chunk 1's send is held at the server.
        std::string at;
        ZorvaneUploadPhase phase;
        std::int64_t confirmed;
        std::vector<std::string> requests;  // of the cancelled attempt, after the create
    } rows[] = {
        {"between chunks", "Uploaded 1/3", ZorvaneUploadPhase::uploading, 4, {"/chunks/0"}},
        {"while a chunk is staged, before its send", "Uploading 2/3…", ZorvaneUploadPhase::uploading, 4, {"/chunks/0"}},
        {"during a send", "", ZorvaneUploadPhase::uploading, 4, {"/chunks/0", "/chunks/1"}},
        {"during finalize", "Committing immutable original…", ZorvaneUploadPhase::finalizing, 10,
         {"/chunks/0", "/chunks/1", "/chunks/2"}},
    };
    auto client = makeInlineClient();
    connectWithNewSession(*client);
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = writeSource("c" + std::to_string(index++) + ".jpg", kBytes);
        server.http().clearLog();
        server.http().clearScripts();
        std::shared_ptr<TestGate> gate;
        if (row.at.empty()) {
            gate = server.http().makeGate();
            server.http().script("PUT", "/api/uploads/.*/chunks/1", {TestFault::hold(gate)});
        }
        std::atomic<UploadTask*> running{nullptr};
        progressHook = [&](const std::string& text) {
            if (text != row.at) return;
            ASSERT_TRUE(eventually([&] { return running.load() != nullptr; }));
            running.load()->cancel();
        };
        auto task = start(*client, file);
        running = task.get();
        if (gate) {
            ASSERT_TRUE(gate->waitForArrivals(1));
            task->cancel();
        }
        EXPECT_TRUE(endsCancelled(*task));
        if (gate) gate->release();
        progressHook = nullptr;

        const auto record = onlyRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->phase, row.phase);
        EXPECT_EQ(record->confirmedBytes, row.confirmed);
        std::vector<std::string> expected = {"POST /api/uploads"};
        for (const auto& put : row.requests) expected.push_back("PUT /api/uploads/" + *record->uploadId + put);
        EXPECT_EQ(uploadRequests(), expected);
        EXPECT_TRUE(chunkFiles().empty());
        EXPECT_FALSE(client->uploadLocks().isHeld(lockKeyOf(file)));

        // The next attempt goes on with the same server upload and makes one item.
        const Run again = upload(*client, file);
        ASSERT_FALSE(again.error) << again.errorText();
        EXPECT_EQ(uploads.upload(*record->uploadId)->itemID, again.outcome->itemId);
        client->uploadStore().removeAll();
    }
}

TEST_F(UploadCancellationTest, UploadsOfOneSourceWaitForEachOtherAndOthersRunAlongside) {
    auto client = makeInlineClient();
    connectWithNewSession(*client);
    const auto file = writeSource("same.jpg", kBytes);
    const auto other = writeSource("other.jpg", "0123456789");
    auto gate = server.http().makeGate();
    server.http().script("POST", "/api/uploads", {TestFault::hold(gate)});

    auto first = start(*client, file);
    ASSERT_TRUE(gate->waitForArrivals(1));
    // Another source is not held up by the first one.
    const Run alongside = upload(*client, other);
    EXPECT_FALSE(alongside.error) << alongside.errorText();

    // The same source waits; cancelled while it waits, it owns nothing and sent nothing.
    auto cancelled = start(*client, file);
    ASSERT_TRUE(eventually([&] { return client->uploadLocks().waiterCount(lockKeyOf(file)) == 1; }));
    cancelled->cancel();
    EXPECT_TRUE(endsCancelled(*cancelled));
    auto second = start(*client, file);
    ASSERT_TRUE(eventually([&] { return client->uploadLocks().waiterCount(lockKeyOf(file)) == 1; }));
    EXPECT_EQ(server.http().requestsTo("POST", "/api/uploads").size(), 2u);  // the held one and `other`

    gate->release();
    const auto firstOutcome = first->value();
    // The second ran after the first: it met the committed record and uploaded anew.
    const auto secondOutcome = second->value();
    EXPECT_NE(firstOutcome.itemId, secondOutcome.itemId);
    EXPECT_EQ(uploads.createdItems().size(), 3u);
    EXPECT_FALSE(client->uploadLocks().isHeld(lockKeyOf(file)));
}

TEST_F(UploadCancellationTest, ASignOutEndsTheUploadAndNothingOfThatSessionFollows) {
    auto client = makeInlineClient();
    connectWithNewSession(*client);
    const auto file = writeSource("a.jpg", kBytes);
    auto gate = server.http().makeGate();
    server.http().script("PUT", "/api/uploads/.*/chunks/1", {TestFault::hold(gate)});
    auto task = start(*client, file);
    ASSERT_TRUE(gate->waitForArrivals(1));

    const std::size_t logged = server.http().requests().size();
    client->logout();
    EXPECT_TRUE(endsCancelled(*task));
    gate->release();
    client->waitForServerLogout();

    const auto requests = server.http().requests();
    for (std::size_t i = logged; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].path.rfind("/api/uploads", 0), 0u) << requests[i].method << " " << requests[i].path;
    }
    // The account's records went with it, the cancelled upload's included.
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(chunkFiles().empty());
    EXPECT_FALSE(client->uploadLocks().isHeld(lockKeyOf(file)));
}

}  // namespace
