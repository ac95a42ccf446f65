// The sharing model's session: restore, refresh, the sign-in completion, the runner's contract,
// resets at awkward moments and the overview of covers and counts, against the real test server.
#include "ShareModelFixture.hpp"

#include "restoration/ui/SceneRestorationModel.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"
#include "support/TestGate.hpp"

#include <QSignalSpy>

#include <stdexcept>

using namespace kestrune;
using namespace kestrune::testing;
using nlohmann::json;

namespace {

// Adds two things that tests opt into. No library data exists until populateFirstAccount runs, and
// the restoration model takes part only once a test binds a scene and passes it to
// setSceneRestoration. Its files live below the fixture's root folder.
class ShareModelSessionTest : public ShareModelFixture {
protected:
    // acct-1: "Trips" with a folder, an older and a newer photo; "Empty" holding only a folder;
    // "Shared" whose owner chose a cover. A passkey and a favourite.
    void populateFirstAccount() {
        // The order of these calls matters to the first test, which compares the published space
        // ids as a list: s-trips, s-empty, s-shared.
        libraries.addSpace("acct-1", "s-trips", "Trips", "owner");
        libraries.addSpace("acct-1", "s-empty", "Empty", "editor", "album");
        libraries.addSpace("acct-1", "s-shared", "Shared", "viewer");
        auto& library = libraries.library("acct-1");
        // A folder neither counts as an item nor serves as a cover. Trips holds three entries but
        // is expected to count 2, and its cover is "new", because capture time 2000 is later than
        // 1000.
        library.addItem("s-trips", {{"id", "f1"}, {"kind", "folder"}, {"name", "Day 1"}});
        library.addItem("s-trips", {{"id", "old"}, {"kind", "file"}, {"name", "old.jpg"}, {"capture_time", 1000}});
        library.addItem("s-trips", {{"id", "new"}, {"kind", "file"}, {"name", "new.jpg"}, {"capture_time", 2000}});
        library.addItem("s-empty", {{"id", "f2"}, {"kind", "folder"}, {"name", "Nothing"}});
        // The chosen cover is a text file without a capture time, next to a picture that has one.
        // The cover can therefore only come out as "chosen" if the owner's choice wins over the
        // search for the newest photo.
        library.addItem("s-shared", {{"id", "chosen"}, {"kind", "file"}, {"name", "a.txt"}});
        library.addItem("s-shared", {{"id", "pic"}, {"kind", "file"}, {"name", "b.png"}, {"capture_time", 5}});
        library.setCover("s-shared", "chosen");
        library.addFavorite("new");
        passkeyRoutes.addPasskey("acct-1", {{"id", "pk-1"},
                                            {"label", "Laptop"},
                                            {"transports", json::array({"internal"})},
                                            {"backup_eligible", true},
                                            {"backup_state", true},
                                            {"synced", true}});
    }

    SceneRestorationModel restoration{roots.root() / "restoration"};
};

// Walks one session through its whole life: a saved session is restored, all that the model
// publishes from it is checked, then a reset must take it back. The observer is connected before
// the restore starts, so the status list holds the complete sequence.
TEST_F(ShareModelSessionTest, ASavedSessionIsRestoredEndToEndAndResetClearsIt) {
    populateFirstAccount();
    saveSession("acct-1");
    restoration.restoration().bind("scene-1");
    auto model = makeModel();
    model->setSceneRestoration(&restoration);
    std::vector<std::string> statuses;
    QObject::connect(model->operationStatus(), &ShareOperationStatus::statusMessageChanged,
                     [&] { statuses.push_back(model->statusMessage()); });

    // The 3 matches the spaces seeded for acct-1. Counts and covers are read further down, so the
    // overview has to be complete before the checks begin.
    restoreAndWait(*model, 3);
    // Comparing the whole list also proves that no other status was shown between the start of the
    // restore and its end.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Restoring Share session…", "Connected"}));
    std::vector<std::string> spaceIDs;
    for (const auto& space : model->spaces()) spaceIDs.push_back(space.id);
    EXPECT_EQ(spaceIDs, (std::vector<std::string>{"s-trips", "s-empty", "s-shared"}));
    EXPECT_EQ(model->authenticatedAccountID(), "acct-1");
    EXPECT_EQ(model->authenticatedUsername(), "Ada");
    EXPECT_EQ(model->favoriteItemIDs(), (std::set<std::string>{"new"}));
    ASSERT_EQ(model->passkeys().size(), 1u);
    EXPECT_EQ(model->passkeys()[0].id, "pk-1");
    EXPECT_TRUE(model->didAttemptAutomaticSessionRestore());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // The restore also writes the last-account record. Its passkey flag comes from the list the
    // server returned, here the single key pk-1.
    const auto record = ZorvaneShareLastAccount::load(recordKeychain);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->accountID, "acct-1");
    EXPECT_EQ(record->username, "Ada");
    EXPECT_TRUE(record->hasPasskey);
    EXPECT_EQ(restoration.restoration().activeAccountID(), "acct-1");
    // The preview context carries the same account generation as the model. The generation is 1
    // after this first sign-in and moves on to 2 with the reset below, so the two states differ in
    // more than the account.
    EXPECT_EQ(model->previewContext()->state(),
              (ZorvaneSharePreviewContext::State{true, "acct-1", model->accountGeneration()}));
    EXPECT_EQ(model->accountGeneration(), 1u);
    EXPECT_EQ(shortcutUpdates, 1);
    // Spaces without countable items still get an entry: s-empty is listed with 0 here, yet it is
    // absent from the covers below, since it has nothing to show.
    EXPECT_EQ(model->spaceItemCounts(), (std::map<std::string, int>{{"s-trips", 2}, {"s-empty", 0}, {"s-shared", 2}}));
    std::map<std::string, std::string> covers;
    for (const auto& [space, item] : model->spaceCoverItems()) covers[space] = item.id;
    EXPECT_EQ(covers, (std::map<std::string, std::string>{{"s-trips", "new"}, {"s-shared", "chosen"}}));

    // Created only after the restore, so it counts just the writes of the reset. The connected
    // flag, the account and the generation all change there, but observers must see one combined
    // change, not three partial ones.
    QSignalSpy previewWrites(model->previewContext(), &ZorvaneSharePreviewContext::stateChanged);
    model->resetToSignedOut();
    EXPECT_EQ(previewWrites.count(), 1);
    EXPECT_EQ(model->previewContext()->state(), (ZorvaneSharePreviewContext::State{false, std::nullopt, 2}));
    EXPECT_FALSE(model->isConnected());
    EXPECT_TRUE(model->spaces().empty());
    EXPECT_TRUE(model->spaceCoverItems().empty());
    EXPECT_TRUE(model->spaceItemCounts().empty());
    EXPECT_TRUE(model->favoriteItemIDs().empty());
    EXPECT_TRUE(model->passkeys().empty());
    EXPECT_EQ(model->authenticatedAccountID(), std::nullopt);
    EXPECT_EQ(model->authenticatedUsername(), std::nullopt);
    EXPECT_EQ(model->statusMessage(), "Not connected");
    EXPECT_EQ(restoration.restoration().activeAccountID(), std::nullopt);
    EXPECT_EQ(shortcutUpdates, 2);
    // The reset leaves this flag set. Clearing it would let the next automatic restore run again
    // right after a sign-out.
    EXPECT_TRUE(model->didAttemptAutomaticSessionRestore());
    // Writing the value it already has changes nothing in the preview context.
    model->setConnected(false);
    EXPECT_EQ(previewWrites.count(), 1);
}

// Each row runs one operation body and states what the runner makes of its end. A normal return
// keeps the current status, a cancellation gives "Cancelled" without an error, and other
// exceptions give "Failed" with their text. Only the not-authenticated error also disconnects the
// model.
TEST_F(ShareModelSessionTest, TheRunnerPublishesEachOutcomeAndEndsItsOwnKeepAlive) {
    struct Row {
        std::string name;
        bool keepAlive;
        std::function<void(ShareOperationContext&)> body;
        std::string status;
        std::optional<std::string> error;
        bool connected;
    };
    const std::string notSignedIn = ZorvaneShareError::notAuthenticated().errorDescription();
    const Row rows[] = {
        {"success leaves its status", true,
         [](ShareOperationContext& context) {
             // The body reaches the model through a post instead of touching it directly. The
             // runner must not overwrite the posted status on success, which the next row confirms
             // from the other side: with no post, "Working" stays.
             context.post([](ShareViewModel& model) { model.setStatusMessage("Uploaded"); });
         },
         "Uploaded", std::nullopt, true},
        {"success without a status", false, [](ShareOperationContext&) {}, "Working", std::nullopt, true},
        {"cancellation", true, [](ShareOperationContext&) { throw CancellationError(); }, "Cancelled", std::nullopt, true},
        {"lost session", false, [](ShareOperationContext&) { throw ZorvaneShareError::notAuthenticated(); }, "Failed",
         notSignedIn, false},
        {"server error", true, [](ShareOperationContext&) { throw ZorvaneShareError::badResponse(500, "boom"); },
         "Failed", ZorvaneShareError::badResponse(500, "boom").errorDescription(), true},
        {"other error", false, [](ShareOperationContext&) { throw std::runtime_error("disk full"); }, "Failed",
         "disk full", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The event list belongs to the fixture and outlives the model of one row. Without
        // clearing it, the size check of 2 below would also count the events of earlier rows.
        keepAliveEvents.clear();
        auto model = makeModel();
        model->setConnected(true);
        // Gives the start of the operation something to clear; the error must be gone while the
        // body is still held.
        model->setErrorMessage("old failure");
        auto gate = std::make_shared<std::atomic<bool>>(false);
        // The gate holds the body until the busy state has been inspected; otherwise a short body
        // could finish before the checks. Gate and body are captured by value, so the operation
        // holds no reference to this loop's variables.
        model->runOperation("Working", row.keepAlive, [gate, body = row.body](ShareOperationContext& context) {
            while (!*gate) std::this_thread::yield();
            body(context);
        });
        EXPECT_TRUE(model->isBusy());
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        // A keep-alive operation begins with a progress of 0, while one without keep-alive shows
        // none at all. Both must be back to none when the operation has ended.
        EXPECT_EQ(model->progress(), row.keepAlive ? std::optional<double>(0) : std::nullopt);
        // Busy: a second operation is dropped whatever its text.
        bool secondRan = false;
        model->runOperation("Other", false, [&secondRan](ShareOperationContext&) { secondRan = true; });
        EXPECT_EQ(model->statusMessage(), "Working");
        *gate = true;
        ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
        // Lets events that are still queued arrive, so a late post or a wrongly started second
        // operation would show up in the checks that follow.
        settle();
        EXPECT_FALSE(secondRan);
        EXPECT_EQ(model->statusMessage(), row.status);
        EXPECT_EQ(model->errorMessage(), row.error);
        EXPECT_EQ(model->isConnected(), row.connected);
        EXPECT_EQ(model->progress(), std::nullopt);
        EXPECT_FALSE(model->hasOperationTask());
        // Derives the flag expected in the keep-alive's end event. "Uploaded" and the untouched
        // "Working" count as success and expect "end true"; the cancellation row expects "end
        // false", although it reports no error.
        const bool succeeded = row.status != "Failed" && row.status != "Cancelled";
        if (row.keepAlive) {
            ASSERT_EQ(keepAliveEvents.size(), 2u);
            // rfind with position 0 tests for a prefix. What follows the # is deliberately not
            // compared.
            EXPECT_EQ(keepAliveEvents[0].rfind("begin Working #", 0), 0u);
            EXPECT_EQ(keepAliveEvents[1].rfind(succeeded ? "end true Working #" : "end false Working #", 0), 0u);
        } else {
            EXPECT_TRUE(keepAliveEvents.empty());
        }
        // Checked for rows without keep-alive as well, which must never have left the lock held.
        EXPECT_FALSE(inhibitor.holding);
    }
}

// A reset makes the model idle at once, while the refresh it cut is still waiting for its answer.
// The test starts a transfer in that gap, then lets the old answer through: it must neither
// publish anything nor release the lock the new transfer took.
TEST_F(ShareModelSessionTest, AResetDuringAHeldRefreshLeavesNoTraceAndKeepsANewTransfersLock) {
    populateFirstAccount();
    saveSession("acct-1");
    auto model = makeModel();
    restoreAndWait(*model, 3);

    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/spaces", {TestFault::hold(gate)});
    model->refresh();
    // The reset must hit a request that is already at the server. Without this wait it could come
    // before the request was sent, and the late answer would never be exercised.
    ASSERT_TRUE(gate->waitForArrivals(1));
    // A transfer of the old session holds the lock too.
    model->resetToSignedOut();
    // Checked without waiting: the held answer has not been released yet, so idleness cannot
    // depend on the old task having ended.
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->statusMessage(), "Not connected");
    EXPECT_FALSE(model->hasOperationTask());

    // A transfer started after the reset takes the lock; the old refresh ending must not end it.
    auto transferGate = std::make_shared<std::atomic<bool>>(false);
    model->runOperation("Uploading", true, [transferGate](ShareOperationContext&) {
        while (!*transferGate) std::this_thread::yield();
    });
    EXPECT_TRUE(inhibitor.holding);
    gate->release();
    // The cut refresh and the new upload both count as running tasks, although only the upload is
    // the model's current operation. The upload is still gated, so a count of 1 means that the
    // refresh has ended.
    ASSERT_TRUE(waitFor([&] { return model->runningTaskCount() == 1; }));
    settle();
    // The late answer carried acct-1's three spaces; an empty list shows that they were dropped
    // after the reset.
    EXPECT_TRUE(model->spaces().empty());
    EXPECT_EQ(model->statusMessage(), "Uploading");
    EXPECT_TRUE(model->isBusy());
    EXPECT_TRUE(inhibitor.holding);
    *transferGate = true;
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_FALSE(inhibitor.holding);
}

// Keep-alives from several operations share one lock. The test overlaps three of them, ends them
// one by one and checks that each end removes only its own entry, with the lock released after the
// last.
TEST_F(ShareModelSessionTest, AKeepAliveOfAnOperationCutByAResetStillEndsButOnlyItsOwn) {
    auto model = makeModel();
    auto gate = std::make_shared<std::atomic<bool>>(false);
    model->runOperation("Uploading", true, [gate](ShareOperationContext&) {
        while (!*gate) std::this_thread::yield();
    });
    EXPECT_TRUE(inhibitor.holding);
    // The body only watches its gate, so it keeps running after the reset, and its keep-alive can
    // end only when the body returns.
    model->resetToSignedOut();
    // A transfer of another window, and one of this window after the reset, hold the lock too.
    const auto otherWindow = keepAlive.begin("Downloading original…", [] { return std::pair{std::string(), std::optional<double>()}; });
    auto newGate = std::make_shared<std::atomic<bool>>(false);
    model->runOperation("Uploading again", true, [newGate](ShareOperationContext&) {
        while (!*newGate) std::this_thread::yield();
    });
    *gate = true;
    // Four events are three begins (Uploading, the other window's download, Uploading again) and
    // one end, so index 3 is the end of the cut operation.
    ASSERT_TRUE(waitFor([&] { return keepAliveEvents.size() == 4; }));
    // The end reports true because the body returned normally, even though its operation was cut.
    // The # in the prefix matters: it keeps "Uploading again" from matching.
    EXPECT_EQ(keepAliveEvents[3].rfind("end true Uploading #", 0), 0u) << keepAliveEvents[3];
    // The other window's download and the new upload remain, and the status still belongs to the
    // new upload.
    EXPECT_EQ(keepAlive.activeCount(), 2u);
    EXPECT_TRUE(inhibitor.holding);
    EXPECT_EQ(model->statusMessage(), "Uploading again");
    *newGate = true;
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    // The model is idle, but the other window's entry still holds the lock until it is ended by
    // its own token.
    EXPECT_TRUE(inhibitor.holding);
    keepAlive.end(otherWindow, true);
    EXPECT_FALSE(inhibitor.holding);
}

// Covers when an automatic restore counts as attempted. A definite answer, whether connected, no
// session or an expired one, sets the flag. A server failure or a busy model leaves it clear, so
// that a later call may try again.
TEST_F(ShareModelSessionTest, RestoreStates) {
    struct Row {
        std::string name;
        std::function<void()> arrange;
        bool busy;
        bool connected;
        bool attemptedAfter;
        std::string status;
    };
    const Row rows[] = {
        {"success", [this] { saveSession("acct-1"); }, false, true, true, "Connected"},
        {"no saved session", [] {}, false, false, true, "Not connected"},
        {"session ended on the server",
         [this] { server.expireSession(saveSession("acct-1")); }, false, false, true, "Not connected"},
        {"server unavailable",
         [this] {
             saveSession("acct-1");
             // A 503 says nothing about whether the saved session is still good, so this must not
             // use up the automatic attempt as the expired session does.
             server.http().script("GET", "/api/spaces", {TestFault::answer(503, R"({"detail":"busy"})")}, true);
         },
         false, false, false, "Failed"},
        {"busy", [this] { saveSession("acct-1"); }, true, false, false, "Blocking"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Vault and server scripts are shared by the rows, so they are emptied before arrange
        // fills them; in the other order a row would lose its own setup.
        vault.remove();
        server.http().clearScripts();
        row.arrange();
        auto model = makeModel();
        auto gate = std::make_shared<std::atomic<bool>>(false);
        // Occupies the runner, so that the restore below is dropped: "Blocking" stays as the
        // status and the flag stays clear.
        if (row.busy) {
            model->runOperation("Blocking", false, [gate](ShareOperationContext&) {
                while (!*gate) std::this_thread::yield();
            });
        }
        model->restoreSavedSession();
        // The busy row cannot be waited for here, as its operation runs until the gate opens
        // further down.
        if (!row.busy) {
            ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
        }
        settle();
        EXPECT_EQ(model->isConnected(), row.connected);
        EXPECT_EQ(model->didAttemptAutomaticSessionRestore(), row.attemptedAfter);
        EXPECT_EQ(model->statusMessage(), row.status);
        *gate = true;
        ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
        // Whether a second call runs follows the flag.
        const auto lifecycle = model->operationLifecycle().generation;
        // The generation serves as the sign that an operation has started. After "success" the
        // flag is set and the generation stays the same; after "server unavailable" or "busy" the
        // flag is clear and the model is not connected, so it has to change.
        model->restoreSavedSession();
        EXPECT_EQ(model->operationLifecycle().generation != lifecycle, !row.attemptedAfter && !model->isConnected());
        ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
        settle();
    }
}

// Contrasts a refresh of the connected account, which must not touch the passkeys, with a
// completion that finds another account and has to replace everything of the first one.
TEST_F(ShareModelSessionTest, ACompletionForAnotherAccountSwitchesAndOneForTheSameKeepsPasskeys) {
    populateFirstAccount();
    libraries.addSpace("acct-2", "s-bo", "Bo's", "owner");
    restoration.restoration().bind("scene-1");
    auto model = makeModel();
    model->setSceneRestoration(&restoration);
    saveSession("acct-1");
    restoreAndWait(*model, 3);
    ASSERT_EQ(model->passkeys().size(), 1u);

    // Signing in again as the same account: the passkeys stay until the new list replaces them.
    std::vector<std::size_t> passkeyCounts;
    // Records the list size at each change signal, so a brief clearing would be noticed even if
    // the list were filled again afterwards.
    QObject::connect(model.get(), &ShareViewModel::passkeysChanged,
                     [&] { passkeyCounts.push_back(model->passkeys().size()); });
    model->refresh();  // connected: a refresh only reloads the spaces
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_TRUE(passkeyCounts.empty());

    // Another account's session in the web view: passkeys are cleared at once, the restoration follows.
    waitForOverview(*model, 3);
    // The web view now holds acct-2's session, and the saved session of acct-1 is removed before
    // the completion runs, leaving the web view's cookie as the one to sign in with.
    webView.setCookie(server.sessionCookie(server.signIn("acct-2")));
    vault.remove();
    model->runOperation("Connecting to Zorvane Share…", false,
                        [&](ShareOperationContext& context) { model->completeWebSignIn(context); });
    waitForOverview(*model, 1);
    EXPECT_EQ(model->authenticatedAccountID(), "acct-2");
    // Exactly one change, seen with an empty list: the key of acct-1 is cleared, and acct-2 has
    // none to publish after it.
    EXPECT_EQ(passkeyCounts, (std::vector<std::size_t>{0}));
    EXPECT_EQ(restoration.restoration().activeAccountID(), "acct-2");
    EXPECT_EQ(model->spaces().size(), 1u);
    // Comparing the whole map shows that no count of acct-1's three spaces survived the switch.
    EXPECT_EQ(model->spaceItemCounts(), (std::map<std::string, int>{{"s-bo", 0}}));
    EXPECT_TRUE(model->favoriteItemIDs().empty());
}

// Checks what the completion falls back on when the server's answers are incomplete. A missing
// user name is taken from the saved record only if that record is for the same account; otherwise
// the model shows no name and the new record stores the account id, "acct-3", in its place.
TEST_F(ShareModelSessionTest, CompletionEdgeCases) {
    server.addAccount("acct-3", "");
    libraries.addSpace("acct-3", "s-3", "Three", "owner");
    struct Row {
        std::string name;
        std::function<void()> arrange;
        std::optional<std::string> username;
        ZorvaneShareLastAccount record;
        bool favoritesEmpty;
    };
    const Row rows[] = {
        {"no user name, record of another account",
         [this] { ZorvaneShareLastAccount::save(recordKeychain, "acct-9", "Nine", true, Date{1}); },
         std::nullopt, {"acct-3", "acct-3", false, 0}, true},
        {"no user name, own record",
         [this] { ZorvaneShareLastAccount::save(recordKeychain, "acct-3", "Trinity", true, Date{1}); },
         "Trinity", {"acct-3", "Trinity", false, 0}, true},  // the list answered: none
        {"passkey list fails: the record's flag stays",
         [this] {
             // The record says true and the list request fails, so the flag is kept. In the row
             // before, the list answered with no keys, and the same flag turned to false.
             ZorvaneShareLastAccount::save(recordKeychain, "acct-3", "Trinity", true, Date{1});
             server.http().script("GET", "/api/account/passkeys", {TestFault::answer(500, "{}")}, true);
         },
         "Trinity", {"acct-3", "Trinity", true, 0}, true},
        {"favourites fail: connected with none",
         [this] {
             // The server does hold a favourite, so the empty set can only come from the failed
             // request, which must not prevent the connection.
             libraries.library("acct-3").addFavorite("gone");
             server.http().script("GET", "/api/library/favorites", {TestFault::answer(500, "{}")}, true);
         },
         std::nullopt, {"acct-3", "acct-3", false, 0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows must not inherit a record. The last row expects no user name, but the record left
        // by the row before it would supply "Trinity".
        recordKeychain.deleteItem(std::string(ZorvaneShareLastAccount::keychainService),
                                  std::string(ZorvaneShareLastAccount::keychainAccount));
        server.http().clearScripts();
        row.arrange();
        saveSession("acct-3");
        auto model = makeModel();
        restoreAndWait(*model, 1);
        EXPECT_EQ(model->statusMessage(), "Connected");
        EXPECT_EQ(model->authenticatedUsername(), row.username);
        auto record = ZorvaneShareLastAccount::load(recordKeychain);
        ASSERT_TRUE(record);
        // The time of writing is not part of the expectation, so it is set to the 0 used in the
        // rows before the records are compared as a whole.
        record->updatedAt = 0;
        EXPECT_EQ(*record, row.record);
        EXPECT_EQ(model->favoriteItemIDs().empty(), row.favoritesEmpty);
    }
}

// A saved session is found, but the server refuses it partway through the completion, once at each
// of two routes. The model must end signed out without ever having shown "Connected", and the
// last-account record must stay as it was.
TEST_F(ShareModelSessionTest, ASessionLostDuringTheCompletionIsNeverShownAsConnected) {
    populateFirstAccount();
    ZorvaneShareLastAccount::save(recordKeychain, "acct-1", "Ada", false, Date{7});
    const auto before = ZorvaneShareLastAccount::load(recordKeychain);
    for (const char* route : {"/api/me", "/api/account/passkeys"}) {
        SCOPED_TRACE(route);
        server.http().script("GET", route, {TestFault::unauthorized()});
        saveSession("acct-1");
        auto model = makeModel();
        std::vector<std::string> statuses;
        QObject::connect(model->operationStatus(), &ShareOperationStatus::statusMessageChanged,
                         [&] { statuses.push_back(model->statusMessage()); });
        model->restoreSavedSession();
        // Waits for all running work, not just for the model to be idle, because a reset makes it
        // idle while the cut operation may still be ending.
        ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
        settle();
        EXPECT_FALSE(model->isConnected());
        // Not "Failed", which is what the runner publishes for a lost session thrown by an
        // ordinary body: here the reset ends the operation before its outcome could be shown.
        EXPECT_EQ(model->statusMessage(), "Not connected");
        // The final status alone would miss a "Connected" that was shown briefly and then
        // replaced, so the whole history is searched.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Connected"), 0);
        EXPECT_EQ(ZorvaneShareLastAccount::load(recordKeychain), before);
        EXPECT_TRUE(model->spaces().empty());
        EXPECT_EQ(model->authenticatedAccountID(), std::nullopt);
    }
}

TEST_F(ShareModelSessionTest, ASessionLostDuringACompletionWithoutTheRunnerIsNeverShownAsConnected) {
    // As the passkey sign-in runs it: no runner operation whose reset could cancel it.
    populateFirstAccount();
    const auto before = ZorvaneShareLastAccount::load(recordKeychain);
    // The first set refuses the first account request at once. The second lets one through and
    // refuses the next, so the session is lost after the completion has already had a good answer.
    for (const std::vector<TestFault>& meAnswers :
         {std::vector<TestFault>{TestFault::unauthorized()}, {TestFault::pass(), TestFault::unauthorized()}}) {
        server.http().clearScripts();
        server.http().script("GET", "/api/me", meAnswers);
        server.http().script("GET", "/api/account/passkeys", {TestFault::unauthorized()});
        saveSession("acct-1");
        auto model = makeModel();
        ZorvaneShareClient& client = model->client();
        std::vector<std::string> statuses;
        QObject::connect(model->operationStatus(), &ShareOperationStatus::statusMessageChanged,
                         [&] { statuses.push_back(model->statusMessage()); });
        // Calls the completion directly in a task, with nullptr where a runner operation would
        // pass its context.
        Task<void> completion([&] { model->completeSignIn(ZorvaneShareSessionSource::saved(), nullptr); });
        ASSERT_TRUE(waitFor([&] { return completion.isDone() && !model->hasRunningWork(); }));
        settle();
        // With no runner to turn the failure into a status, the completion has to throw it to its
        // caller; value() passes on what the task's body threw.
        EXPECT_THROW(completion.value(), std::exception);
        EXPECT_FALSE(model->isConnected());
        EXPECT_EQ(model->authenticatedAccountID(), std::nullopt);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Connected"), 0);
        EXPECT_EQ(ZorvaneShareLastAccount::load(recordKeychain), before);
        (void)client;
    }
}

// Both entry points must report unusable settings as a failed operation and recover on the same
// model once the settings can be read.
TEST_F(ShareModelSessionTest, AnUnusableSettingsFileFailsTheOperationAndTheNextTryAgain) {
    // The explicit refresh, and the automatic restore a window runs each time it comes back.
    const std::pair<const char*, void (ShareViewModel::*)()> entries[] = {
        {"refresh", &ShareViewModel::refresh},
        {"automatic restore", &ShareViewModel::restoreSavedSession},
    };
    for (const auto& [name, start] : entries) {
        SCOPED_TRACE(name);
        server.http().clearLog();
        // The previous entry ended with a saved session in the vault; each entry starts without
        // one.
        vault.remove();
        settingsSource = []() -> ZorvaneShareSettings { throw ZorvaneShareSettingsError("The server origin is not usable."); };
        auto model = makeModel();
        (model.get()->*start)();
        ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
        EXPECT_EQ(model->statusMessage(), "Failed");
        EXPECT_EQ(model->errorMessage(), "The server origin is not usable.");
        EXPECT_FALSE(model->isConnected());
        // If this flag were set, the second restoreSavedSession call below would do nothing and
        // the window could not recover by itself.
        EXPECT_FALSE(model->didAttemptAutomaticSessionRestore());
        // The failure comes before any network use: without settings, no request may go out.
        EXPECT_TRUE(server.http().requests().empty());

        // The file is mended: the same call runs again and connects.
        settingsSource = [this] { return server.settings(); };
        saveSession("acct-1");
        (model.get()->*start)();
        ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
        EXPECT_TRUE(model->isConnected());
        // Work can go on after the model is idle and connected. Waiting for it keeps its requests
        // out of the next entry, which expects an empty log.
        ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
        settle();
    }
}

}  // namespace
