// The sharing model's account data beside the runner: the overview of covers and counts, and
// favourites with their one-time move from the device to the server.
#include "ShareModelFixture.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-client/ZorvaneFavoritesMigrationKey.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "support/TestGate.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>

using namespace kestrune;
using namespace kestrune::testing;
using nlohmann::json;

namespace {

// The key under which the device's own list of favourite ids is kept. It goes once a move has
// finished and stays when a move is left open.
constexpr const char* legacyKey = "Zorvane.Library.FavoriteItemIDs.v1";
// Names the account that may move the device's ids. The table below expects an account named here
// to send them and a different account to leave them alone.
constexpr const char* targetKey = "Zorvane.Library.FavoritesMigrationTargetAccount.v2";
// Set beside the per-account flag from favoritesMigrationKey when a move finishes. An account that
// was already flagged does not set it.
constexpr const char* migratedV1Key = "Zorvane.Library.FavoritesMigratedToServer.v1";

class ShareModelLibraryTest : public ShareModelFixture {
protected:
};

TEST_F(ShareModelLibraryTest, TheOverviewCountsAndCoversEverySpace) {
    // Used as a created_at, this leaves no headroom: any scaling up of the value would overflow a
    // signed 64-bit integer. The row expects the huge value still to sort as newest and its
    // negative as oldest.
    constexpr auto huge = std::numeric_limits<std::int64_t>::max();
    // An empty count means the model publishes no entry for the space, which differs from a count
    // of 0. An empty cover likewise means no entry.
    struct Row {
        std::string space;
        std::vector<json> items;
        std::optional<std::string> serverCover;
        std::optional<int> count;
        std::optional<std::string> cover;
    };
    // Without a server cover, the newest item that can be pictured wins: n2 at time 3 beats n1 at
    // 1, while the text file n3 at 9 is passed over. Equal times keep the first item. The
    // created_at row needs seconds scaled to milliseconds: 1,700,000,000 becomes
    // 1,700,000,000,000, one more than c1's capture time. Folders are not counted, and a server
    // cover holds even for a text file.
    const std::vector<Row> rows = {
        {"folders-only", {{{"id", "fo1"}, {"kind", "folder"}, {"name", "A"}}}, std::nullopt, 0, std::nullopt},
        {"no-server-cover",
         {{{"id", "n1"}, {"kind", "file"}, {"name", "a.jpg"}, {"capture_time", 1}},
          {{"id", "n2"}, {"kind", "file"}, {"name", "b.mov"}, {"capture_time", 3}},
          {{"id", "n3"}, {"kind", "file"}, {"name", "c.txt"}, {"capture_time", 9}}},
         std::nullopt, 3, "n2"},
        {"preview-url",
         {{{"id", "p1"}, {"kind", "file"}, {"name", "doc.pdf"}, {"preview_url", "/p/p1"}, {"browser_mtime", 7}}},
         std::nullopt, 1, "p1"},
        {"equal-times",
         {{{"id", "e1"}, {"kind", "file"}, {"name", "a.png"}, {"capture_time", 5}},
          {{"id", "e2"}, {"kind", "file"}, {"name", "b.png"}, {"capture_time", 5}}},
         std::nullopt, 2, "e1"},
        {"created-at-only",
         {{{"id", "c1"}, {"kind", "file"}, {"name", "a.jpg"}, {"capture_time", 1'699'999'999'999}},
          {{"id", "c2"}, {"kind", "file"}, {"name", "b.vessa"}, {"created_at", 1'700'000'000}}},
         std::nullopt, 2, "c2"},
        {"extreme-created-at",
         {{{"id", "x1"}, {"kind", "file"}, {"name", "a.jpg"}, {"created_at", huge}},
          {{"id", "x2"}, {"kind", "file"}, {"name", "b|\u0001.jpg"}, {"created_at", -huge}}},
         std::nullopt, 2, "x1"},
        {"server-cover", {{{"id", "s1"}, {"kind", "file"}, {"name", "a.txt"}}, {{"id", "s2"}, {"kind", "file"}, {"name", "b.jpg"}}},
         "s1", 2, "s1"},
        {"cover-fails", {{{"id", "f1"}, {"kind", "file"}, {"name", "a.jpg"}}}, "f1", 1, "f1"},
        {"items-fail", {{{"id", "i1"}, {"kind", "file"}, {"name", "a.jpg"}}}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        libraries.addSpace("acct-1", row.space, row.space, "owner");
        for (const json& item : row.items) libraries.library("acct-1").addItem(row.space, item);
        if (row.serverCover) libraries.library("acct-1").setCover(row.space, *row.serverCover);
    }
    // Undecodable answers for one space's cover and another's listing.
    server.http().script("GET", "/api/spaces/cover-fails/cover", {TestFault::answer(200, "{\"cover\": 5}")}, true);
    // A failed listing must leave this space without count or cover, while the other spaces still
    // get theirs. In the row above, a failed cover answer falls back to the listing, which yields
    // f1.
    server.http().script("GET", "/api/spaces/items-fail/items", {TestFault::answer(200, "[]")}, true);
    saveSession("acct-1");
    auto model = makeModel();
    // One less than the nine rows, because items-fail gets no count. Waiting for nine would run
    // into the hang guard.
    restoreAndWait(*model, rows.size() - 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.space);
        const auto count = model->spaceItemCounts().find(row.space);
        // A missing map entry is turned into nullopt, so that "no count" and "count 0" cannot pass
        // for each other.
        EXPECT_EQ(count == model->spaceItemCounts().end() ? std::nullopt : std::optional(count->second), row.count);
        const auto cover = model->spaceCoverItems().find(row.space);
        EXPECT_EQ(cover == model->spaceCoverItems().end() ? std::nullopt : std::optional(cover->second.id), row.cover);
    }
}

TEST_F(ShareModelLibraryTest, ANewPassSilencesTheOldOneAndPrunesLeftSpaces) {
    libraries.addSpace("acct-1", "a", "A", "owner");
    libraries.addSpace("acct-1", "b", "B", "owner");
    libraries.library("acct-1").addItem("a", {{"id", "a1"}, {"kind", "file"}, {"name", "a.jpg"}});
    libraries.library("acct-1").addItem("b", {{"id", "b1"}, {"kind", "file"}, {"name", "b.jpg"}});
    saveSession("acct-1");
    auto model = makeModel();
    restoreAndWait(*model, 2);

    // The next pass is held at its first listing; the space "b" leaves the account meanwhile.
    auto gate = std::make_shared<TestGate>();
    // Holds the second pass at its listing of "a", so that a third pass can overtake it.
    server.http().script("GET", "/api/spaces/a/items", {TestFault::hold(gate)});
    server.setSpaces("acct-1", json::array({{{"id", "a"}, {"name", "A"}, {"kind", "gallery"}, {"role", "owner"}}}));
    // The item count of "a" goes from 1 to 2, which lets the checks tell the first pass's result
    // from that of a later one.
    libraries.library("acct-1").addItem("a", {{"id", "a2"}, {"kind", "file"}, {"name", "c.jpg"}});
    model->refresh();
    ASSERT_TRUE(waitFor([&] { return gate->waiting() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    // Pruned at the start, before any answer.
    EXPECT_EQ(model->spaceItemCounts(), (std::map<std::string, int>{{"a", 1}}));
    EXPECT_EQ(model->spaceCoverItems().count("b"), 0u);

    // A newer pass starts; the held one must publish nothing when it is answered.
    model->startSpaceOverview();
    // Reaching 2 while the gate is still closed shows that the newer pass does not wait for the
    // held one.
    ASSERT_TRUE(waitFor([&] { return model->spaceItemCounts().at("a") == 2; }));
    // A third item is added before the gate opens, so a listing put together only now would count
    // 3. The final check for 2 would catch it being published.
    libraries.library("acct-1").addItem("a", {{"id", "a3"}, {"kind", "file"}, {"name", "d.jpg"}});
    gate->release();
    // Nothing visible should change, so there is no new value to wait for. The test waits for the
    // work to end and then drains the posted events, or the check could pass too early.
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    settle();
    EXPECT_EQ(model->spaceItemCounts().at("a"), 2);
}

TEST_F(ShareModelLibraryTest, DeviceFavoritesMoveToTheServerOncePerAccount) {
    // In target and targetAfter, "me" stands for the row's own account. The sent ids are in the
    // escaped form of the request path and must be listed in sorted order.
    struct Row {
        std::string name;
        std::optional<std::vector<std::string>> stored;
        std::optional<std::string> target;
        bool migratedBefore;
        std::vector<std::string> serverFavorites;
        std::vector<std::string> knownItems;
        std::vector<std::pair<std::string, int>> scripted;  // id -> status of its PUT
        std::vector<std::string> sent;
        std::set<std::string> published;
        bool finished;  // flags written and keys removed
        std::optional<std::string> targetAfter;
    };
    // For "first account claims and sends", the device holds a and s and the server has s, so just
    // a is sent and both are published. An unknown id does not block the finish, but the 409 on a
    // does: b is still sent and published, while the ids and the target stay for another try. Of
    // the odd ids, "..", "." and the empty one are not sent at all.
    const Row rows[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, {"s"}, {"s"}, {}, {}, {"s"}, false, std::nullopt},
        {"first account claims and sends", std::vector<std::string>{"a", "s"}, std::nullopt, false, {"s"}, {"a", "s"}, {},
         {"a"}, {"a", "s"}, true, std::nullopt},
        {"already on the server", std::vector<std::string>{"s"}, "me", false, {"s"}, {"s"}, {}, {}, {"s"}, true,
         std::nullopt},
        {"another account's ids", std::vector<std::string>{"a"}, "other", false, {}, {"a"}, {}, {}, {}, false, "other"},
        {"done already", std::vector<std::string>{"a"}, "me", true, {}, {"a"}, {}, {}, {}, false, "me"},
        {"unknown ids are skipped", std::vector<std::string>{"gone", "a"}, "me", false, {}, {"a"}, {}, {"a", "gone"},
         {"a"}, true, std::nullopt},
        {"a failure keeps it open", std::vector<std::string>{"a", "b"}, "me", false, {}, {"a", "b"}, {{"a", 409}},
         {"a", "b"}, {"b"}, false, "me"},
        {"odd ids", std::vector<std::string>{"x/y", "..", ".", "", "q?x", "50%"}, "me", false, {}, {}, {},
         {"50%25", "q%3Fx", "x%2Fy"}, {}, true, std::nullopt},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row is an account of its own, with a fresh defaults file.
        const std::string account = "fav-" + std::to_string(index++);
        // Puts the row's real account id in place of "me". Other names and nullopt pass through
        // unchanged.
        auto mine = [&](const std::optional<std::string>& value) {
            return value == "me" ? std::optional(account) : value;
        };
        std::filesystem::remove(defaults.file());
        // Scripts are set by method and path without the account, so one left from an earlier row
        // could answer this row's request for the same item id.
        server.http().clearScripts();
        server.addAccount(account, "Me");
        libraries.addSpace(account, account + "-space", "Space", "owner");
        auto& library = libraries.library(account);
        for (const auto& item : row.knownItems) {
            library.addItem(account + "-space", {{"id", item}, {"kind", "file"}, {"name", item + ".jpg"}});
        }
        for (const auto& favorite : row.serverFavorites) library.addFavorite(favorite);
        for (const auto& [item, status] : row.scripted) {
            server.http().script("PUT", "/api/library/items/" + item + "/favorite",
                                 {TestFault::answer(status, R"({"detail":"conflict"})")});
        }
        if (row.stored) defaults.setStringArray(legacyKey, *row.stored);
        if (row.target) defaults.setString(targetKey, *mine(row.target));
        if (row.migratedBefore) defaults.setBoolean(favoritesMigrationKey(account), true);
        // The server's request log runs on across the rows, so this row's requests start at this
        // index.
        const std::size_t before = server.http().requests().size();
        saveSession(account);
        auto model = makeModel();
        // No separate wait for the move follows, so the checks below count on it having ended by
        // the time the overview is done.
        restoreAndWait(*model, 1);

        std::vector<std::string> sent;
        const auto requests = server.http().requests();
        const std::string prefix = "/api/library/items/";
        for (std::size_t i = before; i < requests.size(); ++i) {
            const auto& path = requests[i].path;
            if (requests[i].method == "PUT" && path.rfind(prefix, 0) == 0) {
                // Cuts the fixed start and end off the path: "/api/library/items/x%2Fy/favorite"
                // has 33 characters, and taking off 19 and 9 leaves the 5 of "x%2Fy".
                sent.push_back(path.substr(prefix.size(), path.size() - prefix.size() - std::string("/favorite").size()));
            }
        }
        // The order of sending is not part of the expectation, so both sides are compared sorted.
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, row.sent);
        EXPECT_EQ(model->favoriteItemIDs(), row.published);
        EXPECT_EQ(defaults.boolean(favoritesMigrationKey(account)).value_or(false), row.finished || row.migratedBefore);
        // Unlike the per-account flag, this one stays unset in the "done already" row, because no
        // move finishes there.
        EXPECT_EQ(defaults.boolean(migratedV1Key).value_or(false), row.finished);
        EXPECT_EQ(defaults.stringArray(legacyKey).has_value(), row.stored && !row.finished);
        EXPECT_EQ(defaults.string(targetKey), mine(row.targetAfter));
    }
}

TEST_F(ShareModelLibraryTest, ASignOutDuringTheMoveEndsItWithoutATrace) {
    libraries.addSpace("acct-1", "s", "S", "owner");
    libraries.library("acct-1").addItem("s", {{"id", "a"}, {"kind", "file"}, {"name", "a.jpg"}});
    libraries.library("acct-1").addItem("s", {{"id", "b"}, {"kind", "file"}, {"name", "b.jpg"}});
    defaults.setStringArray(legacyKey, {"a", "b"});
    auto gate = std::make_shared<TestGate>();
    server.http().script("PUT", "/api/library/items/a/favorite", {TestFault::hold(gate)});
    saveSession("acct-1");
    auto model = makeModel();
    // restoreAndWait is not used, since the test has to act while the first PUT of the move is
    // still pending.
    model->restoreSavedSession();
    ASSERT_TRUE(waitFor([&] { return gate->waiting() == 1; }));
    // The gate is still closed here, so the sign-out is certain to come before the answer to "a".
    model->resetToSignedOut();
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    settle();
    EXPECT_TRUE(model->favoriteItemIDs().empty());
    EXPECT_FALSE(model->isConnected());
    // The move stays open: "b" was never sent, and the ids wait for the next load.
    EXPECT_TRUE(server.http().requestsTo("PUT", "/api/library/items/b/favorite").empty());
    EXPECT_EQ(defaults.stringArray(legacyKey), (std::vector<std::string>{"a", "b"}));
    // The value is an optional, so this checks that the key is absent, not that it holds false.
    EXPECT_FALSE(defaults.boolean(migratedV1Key));
}

// A PUT/DELETE route for one item's favourite whose answers the test scripts, each optionally
// held at a gate: later routes win over the library's.
struct FavoriteAnswers {
    struct Answer {
        std::shared_ptr<TestGate> gate;
        int status;
    };
    std::mutex mutex;
    // PUT and DELETE share this one queue, so answers are handed out in the order the requests
    // arrive, whatever their method.
    std::deque<Answer> answers;
};

TEST_F(ShareModelLibraryTest, OnlyTheNewestChangeOfAnItemMayUndo) {
    libraries.addSpace("acct-1", "s", "S", "owner");
    libraries.library("acct-1").addItem("s", {{"id", "x"}, {"kind", "file"}, {"name", "x.jpg"}});
    // Shared with the route handlers because the server belongs to the fixture and outlives this
    // test's local variables.
    auto answers = std::make_shared<FavoriteAnswers>();
    for (const char* method : {"PUT", "DELETE"}) {
        // The handler does not touch the account's library, so a favourite seen in the model comes
        // from the model's own change.
        server.http().route(method, "/api/library/items/[^/]+/favorite", [answers](const TestRequest&, TestResponse& response) {
            FavoriteAnswers::Answer answer;
            {
                std::lock_guard lock(answers->mutex);
                // An answer has to be queued before the change that uses it, as front() on an
                // empty deque is undefined.
                answer = answers->answers.front();
                answers->answers.pop_front();
            }
            // The gate is passed after the lock is let go. Waiting under it would keep the newer
            // request from taking its answer, and the test from queueing more.
            if (answer.gate) answer.gate->pass();
            response.setJson({{"detail", answer.status == 200 ? "ok" : "refused"}}, answer.status);
        });
    }
    saveSession("acct-1");
    auto model = makeModel();
    restoreAndWait(*model, 1);
    auto queue = [&](std::shared_ptr<TestGate> gate, int status) {
        std::lock_guard lock(answers->mutex);
        answers->answers.push_back({std::move(gate), status});
    };
    auto idle = [&] { return waitFor([&] { return !model->hasRunningWork(); }); };
    const std::string refused = ZorvaneShareError::badResponse(409, "refused").errorDescription();

    // An older change fails after a newer one succeeded: the newer state stays, no error.
    auto first = std::make_shared<TestGate>();
    queue(first, 409);
    queue(nullptr, 200);
    model->setFavorite(true, "x");
    // Makes sure the PUT has taken the held 409 before the DELETE is sent; otherwise the two could
    // swap answers.
    ASSERT_TRUE(waitFor([&] { return first->waiting() == 1; }));
    model->setFavorite(false, "x");
    // One task left means the newer change is done and just the held one remains, so the failure
    // arrives last.
    ASSERT_TRUE(waitFor([&] { return model->runningTaskCount() == 1; }));
    first->release();
    ASSERT_TRUE(idle());
    settle();
    EXPECT_FALSE(model->favoriteItemIDs().contains("x"));
    // Undoing the older change would also leave "x" unmarked, so it is the missing error that
    // shows the late failure was ignored.
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // The only change fails: the heart returns and the error is shown.
    queue(nullptr, 409);
    model->setFavorite(true, "x");
    // Checked without waiting for the server: the model shows the change at once and takes it back
    // if the request fails.
    EXPECT_TRUE(model->favoriteItemIDs().contains("x"));
    ASSERT_TRUE(idle());
    settle();
    EXPECT_FALSE(model->favoriteItemIDs().contains("x"));
    // An assertion rather than an expectation, because the next line dereferences the message.
    ASSERT_TRUE(model->errorMessage());
    EXPECT_NE(model->errorMessage()->find("409"), std::string::npos) << *model->errorMessage();

    // The first change of "y" fails late, after a reset and a new sign-in in which "y" was
    // changed again (again its first change): the new change stays.
    model->setErrorMessage(std::nullopt);
    // Both changes of "y" are the first in their session, so a per-item counter that restarted at
    // the reset would give them the same number and let the stale failure undo the new change.
    auto stale = std::make_shared<TestGate>();
    queue(stale, 409);
    queue(nullptr, 200);
    model->setFavorite(true, "y");
    ASSERT_TRUE(waitFor([&] { return stale->waiting() == 1; }));
    model->resetToSignedOut();
    model->refresh();
    ASSERT_TRUE(waitFor([&] { return model->isConnected() && !model->isBusy(); }));
    waitForOverview(*model, 1);
    model->setFavorite(true, "y");
    // The stale request outlives the reset and still counts as running, so 1 means that the new
    // change has finished.
    ASSERT_TRUE(waitFor([&] { return model->runningTaskCount() == 1; }));
    stale->release();
    ASSERT_TRUE(idle());
    settle();
    // Here an undo would show, as it would take "y" out of the favourites again.
    EXPECT_TRUE(model->favoriteItemIDs().contains("y")) << model->errorMessage().value_or("-");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    (void)refused;
}

}  // namespace
