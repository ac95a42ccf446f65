// The sharing model's library operations against the real test server: the direct reads and
// edits, the choice of a space, and the cover, copy and delete through the runner.
#include "ShareModelFixture.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "support/TestGate.hpp"

using namespace kestrune;
using namespace kestrune::testing;
using nlohmann::json;

namespace {

// Gives one account three spaces with different roles and checks both the model's published state
// and what the test server received or now holds. connected() fills the server before the session
// is restored, so the model starts from that library. Direct calls answer through their own
// callback, while loading a space, setting a cover, copying and deleting several items go through
// the runner, which takes one operation at a time. Many tests hold a server request or block the
// runner to create an exact moment, act in it, and then let go.
class ShareModelEditsTest : public ShareModelFixture {
protected:
    // acct-1 owns "own" (three photos and a folder holding one) and edits nothing in "seen".
    void populate() {
        // The roles matter: the tests rely on "own" and "dest" accepting changes and on "seen"
        // refusing them.
        libraries.addSpace("acct-1", "own", "Own", "owner");
        libraries.addSpace("acct-1", "seen", "Seen", "viewer");
        libraries.addSpace("acct-1", "dest", "Dest", "editor", "album");
        auto& library = libraries.library("acct-1");
        library.addItem("own", {{"id", "p1"}, {"kind", "file"}, {"name", "one.jpg"}});
        library.addItem("own", {{"id", "p2"}, {"kind", "file"}, {"name", "two.jpg"}});
        library.addItem("own", {{"id", "p3"}, {"kind", "file"}, {"name", "three.jpg"}});
        library.addItem("own", {{"id", "dir"}, {"kind", "folder"}, {"name", "Dir"}});
        // Lies inside "dir", so the top level of "own" lists four entries: p1, p2, p3 and the
        // folder.
        library.addItem("own", {{"id", "inner"}, {"kind", "file"}, {"name", "inner.jpg"}}, "dir");
        library.addItem("seen", {{"id", "v1"}, {"kind", "file"}, {"name", "v.jpg"}});
        library.setPersonalVault("vault", "album-default");
        library.addPersonalAlbum("album-default", "Default");
    }
    std::unique_ptr<ShareViewModel> connected() {
        populate();
        saveSession("acct-1");
        auto model = makeModel();
        // The 3 matches the number of spaces populate() adds.
        restoreAndWait(*model, 3);
        return model;
    }
    // Returns a copy, which stays valid when the model replaces its list. A missing id records a
    // failure and gives an empty item, because an ASSERT cannot be used in a function that returns
    // a value.
    ZorvaneShareItem itemIn(ShareViewModel& model, const std::string& id) {
        for (const auto& item : model.items()) {
            if (item.id == id) return item;
        }
        ADD_FAILURE() << "no item " << id;
        return {};
    }
    // Call it with a free runner: while another operation runs, a selection changes the space but
    // loads nothing. A failed ASSERT here leaves only this helper, and the calling test goes on.
    void selectAndWait(ShareViewModel& model, const std::string& id) {
        model.selectSpace(id);
        ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
        settle();
    }
    // Builds an item without asking the model, for calls where only the id and the kind count.
    static ZorvaneShareItem fileItem(std::string id, std::string kind = "file") {
        ZorvaneShareItem item;
        item.id = std::move(id);
        item.kind = std::move(kind);
        item.name = "x.jpg";
        return item;
    }
};

// Every direct operation: refused before any request while signed out; while signed in, the
// request the server received and what comes back.
TEST_F(ShareModelEditsTest, DirectOperationsSendOneRequestAndReturnTheAnswer) {
    using Call = std::function<void(ShareViewModel&, std::function<void(std::exception_ptr, std::string)>)>;
    // Gives calls with different answer types one shape: each lambda reduces its own result to an
    // error and a short text, so a single loop can run them.
    auto read = [](auto start) -> Call {
        return [start](ShareViewModel& model, std::function<void(std::exception_ptr, std::string)> done) {
            start(model, done);
        };
    };
    struct Row {
        std::string name;
        Call call;
        std::string method;
        std::string target;
        std::string body;
    };
    // The rows run in this order twice, first signed out and then signed in. The second pass
    // changes the library, for example by deleting p3 and creating a link.
    const std::vector<Row> rows = {
        {"bootstrap", read([](ShareViewModel& m, auto done) {
             m.loadLibraryBootstrap([done](auto r) { done(r.error, r.value ? "ok" : ""); });
         }),
         "GET", "/api/library/bootstrap", ""},
        {"recent uploads", read([](ShareViewModel& m, auto done) {
             m.loadRecentUploads([done](auto r) { done(r.error, r.value ? std::to_string(r.value->size()) : ""); });
         }),
         "GET", "/api/library/recent-uploads?limit=120", ""},
        {"download links", read([](ShareViewModel& m, auto done) {
             m.loadDownloadLinks([done](auto r) { done(r.error, r.value ? std::to_string(r.value->size()) : ""); });
         }),
         "GET", "/api/library/download-links", ""},
        {"album items with an odd id", read([](ShareViewModel& m, auto done) {
             // The id has to stay one path segment, so "/" becomes %2F, "?" becomes %3F and "%"
             // becomes %25, while the dots remain.
             m.loadPersonalAlbumItems("a/..?%", [done](auto r) { done(r.error, ""); });
         }),
         "GET", "/api/library/personal-albums/a%2F..%3F%25/items", ""},
        {"people", read([](ShareViewModel& m, auto done) {
             m.loadPeople([done](auto r) { done(r.error, r.value ? "ok" : ""); });
         }),
         "GET", "/api/library/people", ""},
        {"reindex", read([](ShareViewModel& m, auto done) { m.reindexPeople([done](auto e) { done(e, ""); }); }),
         "POST", "/api/library/people/reindex", ""},
        {"add to album", read([](ShareViewModel& m, auto done) {
             m.addItem("p1", "album-default", [done](auto e) { done(e, ""); });
         }),
         "POST", "/api/library/personal-albums/album-default/items", R"({"item_id":"p1"})"},
        {"delete one", read([](ShareViewModel& m, auto done) {
             m.deleteItem(fileItem("p3"), [done](auto e) { done(e, ""); });
         }),
         "DELETE", "/api/items/p3", ""},
        {"download link", read([](ShareViewModel& m, auto done) {
             m.createDownloadLink({"p1", "p2"}, "Trip", 604800,
                                  [done](auto r) { done(r.error, r.value ? r.value->url : ""); });
         }),
         "POST", "/api/library/download-links", R"({"item_ids":["p1","p2"],"label":"Trip","expires_in":604800})"},
        {"photos", read([](ShareViewModel& m, auto done) {
             m.loadLibraryPhotos(ZorvaneLibrarySort{}, ZorvaneLibraryMediaFilter{}, {},
                                 [done](auto r) { done(r.error, r.value ? "ok" : ""); });
         }),
         "GET", "/api/library/photos", ""},
    };
    // Signed out: the not-signed-in error and no request at all.
    {
        // No session is saved or restored for this model, so it is signed out.
        auto model = makeModel();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::optional<std::string> text;
            // The text's presence marks the answer; the error is turned into text inside the
            // callback.
            row.call(*model, [&](std::exception_ptr error, std::string) { text = shareErrorText(error); });
            ASSERT_TRUE(waitFor([&] { return text.has_value(); }));
            EXPECT_EQ(*text, ZorvaneShareError::notAuthenticated().errorDescription());
        }
        // Checked after all rows, so a request from any one of them would show here.
        EXPECT_TRUE(server.http().requests().empty());
    }
    auto model = connected();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken anew for each row, since connecting and the earlier rows have already sent
        // requests.
        const std::size_t before = server.http().requests().size();
        std::optional<std::exception_ptr> outcome;
        row.call(*model, [&](std::exception_ptr error, std::string) { outcome = error; });
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
        const auto requests = server.http().requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        EXPECT_EQ(request.method, row.method);
        const std::string target = request.query.empty() ? request.path : request.path + "?" + request.query;
        // For the photos row only the path is compared; neither its query nor its outcome is
        // checked.
        if (row.name == "photos") {
            EXPECT_EQ(request.path, row.target);
        } else {
            EXPECT_EQ(target, row.target);
            // No album has the odd id, so that one row must end in an error although its request
            // was sent correctly.
            EXPECT_EQ(*outcome == nullptr, row.name != "album items with an odd id") << shareErrorText(*outcome);
        }
        // An empty body in a row means that the body is not checked, not that it must be empty.
        if (!row.body.empty()) {
            // Comparing parsed values makes key order and spacing irrelevant.
            json sent = json::parse(request.body);
            // The link's repeat-safety key is random; that it is sent is the client's own test.
            sent.erase("client_key");
            EXPECT_EQ(sent, json::parse(row.body));
        }
    }
    // One link proves that the signed-out pass created none and the signed-in pass exactly one.
    const auto links = libraries.library("acct-1").downloadLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["item_ids"], json::array({"p1", "p2"}));
    // Nothing of these is published.
    EXPECT_EQ(model->statusMessage(), "Connected");
    EXPECT_FALSE(libraries.library("acct-1").hasItem("p3"));
}

TEST_F(ShareModelEditsTest, CreatedAlbumsRefreshTheShortcutsAndFoldersAreNotDeleted) {
    auto model = connected();
    // Connecting may already have updated the shortcuts, so the test compares with the count at
    // this point.
    const int before = shortcutUpdates;
    std::optional<ShareResult<ZorvanePersonalAlbum>> created;
    model->createPersonalAlbum("Summer", [&](auto result) { created = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return created.has_value(); }));
    ASSERT_TRUE(created->value) << shareErrorText(created->error);
    EXPECT_EQ(libraries.library("acct-1").personalAlbumName(created->value->id), "Summer");
    EXPECT_EQ(shortcutUpdates, before + 1);

    // Without the reset the next wait would be satisfied by the first answer.
    created.reset();
    server.http().script("POST", "/api/library/personal-albums", {TestFault::answer(400, R"({"detail":"bad"})")});
    model->createPersonalAlbum("", [&](auto result) { created = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return created.has_value(); }));
    EXPECT_TRUE(created->error);
    // Still one above the start: a refused creation does not refresh the shortcuts.
    EXPECT_EQ(shortcutUpdates, before + 1);

    // A folder: not a regular file, while signed in, and nothing is sent.
    const std::size_t requests = server.http().requests().size();
    std::optional<std::exception_ptr> outcome;
    model->deleteItem(fileItem("dir", "folder"), [&](std::exception_ptr error) { outcome = error; });
    // There is no wait here, so the refusal has to reach the callback before deleteItem() returns.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(shareErrorText(*outcome), ZorvaneShareError::unsupportedFile().errorDescription());
    EXPECT_EQ(server.http().requests().size(), requests);
    EXPECT_TRUE(model->isConnected());
}

TEST_F(ShareModelEditsTest, SelectingASpace) {
    auto model = connected();
    // Unknown: nothing changes.
    model->selectSpace(std::string("nowhere"));
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->selectedSpaceID(), std::nullopt);

    selectAndWait(*model, "own");
    // Four and not five, as the item inside the folder is not part of the top level.
    EXPECT_EQ(model->items().size(), 4u);
    EXPECT_EQ(model->statusMessage(), "Connected");
    EXPECT_EQ(model->selectedSpace()->name, "Own");
    // The generation serves as the sign of a started operation: if it stays the same, selecting
    // the shown space again loaded nothing.
    const auto lifecycle = model->operationLifecycle().generation;
    model->selectSpace(std::string("own"));  // shown already
    EXPECT_EQ(model->operationLifecycle().generation, lifecycle);

    // While busy: selected and cleared, nothing loaded; selecting again loads.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // Occupies the runner until the flag is set. The flag is shared by value, so it lives as long
    // as either the test or the operation holds it.
    model->runOperation("Blocking", false, [gate](ShareOperationContext&) {
        while (!*gate) std::this_thread::yield();
    });
    model->selectSpace(std::string("seen"));
    EXPECT_EQ(model->selectedSpaceID(), "seen");
    // The old space's four items must not stay visible under the newly selected one.
    EXPECT_TRUE(model->items().empty());
    *gate = true;
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    // The same id is selected already, but its items were not loaded, so this second selection
    // must load them.
    selectAndWait(*model, "seen");
    EXPECT_EQ(model->items().size(), 1u);

    // A space that left the list is no longer the selected space.
    server.setSpaces("acct-1", json::array());
    std::optional<std::exception_ptr> loaded;
    model->loadSpaces([&](std::exception_ptr error) { loaded = error; });
    ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
    // The selected space is looked for among the loaded spaces, so an emptied list gives no space.
    EXPECT_EQ(model->selectedSpace(), std::nullopt);
}

TEST_F(ShareModelEditsTest, AListArrivingAfterTheUserMovedOnIsDropped) {
    auto model = connected();
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/spaces/own/items", {TestFault::hold(gate)});
    model->selectSpace(std::string("own"));
    // Makes sure the request for "own" has reached the server before the selection changes;
    // otherwise the late answer would not be tested.
    ASSERT_TRUE(waitFor([&] { return gate->waiting() == 1; }));
    model->selectSpace(std::string("seen"));  // busy: selected, not loaded
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    settle();
    // Neither the four items of "own" nor the one of "seen": the late list is dropped and the new
    // space was not loaded.
    EXPECT_TRUE(model->items().empty());
    // The dropped load ends as a cancelled operation, not as an error.
    EXPECT_EQ(model->statusMessage(), "Cancelled");
    // The next choice of the same space loads its own items.
    selectAndWait(*model, "seen");
    ASSERT_EQ(model->items().size(), 1u);
    EXPECT_EQ(model->items()[0].id, "v1");

    // reloadItems for a space the user left meanwhile publishes nothing.
    std::optional<std::exception_ptr> reloaded;
    auto held = std::make_shared<TestGate>();
    server.http().script("GET", "/api/spaces/seen/items", {TestFault::hold(held)});
    model->reloadItems("seen", [&](std::exception_ptr error) { reloaded = error; });
    ASSERT_TRUE(waitFor([&] { return held->waiting() == 1; }));
    // This load completes although the reload is still held, because reloadItems() does not occupy
    // the runner.
    selectAndWait(*model, "own");
    held->release();
    ASSERT_TRUE(waitFor([&] { return reloaded.has_value(); }));
    // The four items of "own" remain; the late answer for "seen" would have left one.
    EXPECT_EQ(model->items().size(), 4u);
    // The caller learns through a CancellationError that its answer was dropped, so the callback
    // still runs.
    EXPECT_THROW(std::rethrow_exception(*reloaded), CancellationError);
}

TEST_F(ShareModelEditsTest, CoverAndCopyStartOnlyWhenAllowed) {
    auto model = connected();
    selectAndWait(*model, "own");
    const std::uint64_t start = model->operationLifecycle().generation;
    // Refused silently: a folder, a space the account cannot change, a copy to a viewer's space.
    model->setAlbumCover(itemIn(*model, "dir"));
    // The fields are id, name, kind and role; the viewer role is what rules this target out.
    model->copyItem(itemIn(*model, "p1"), ZorvaneShareSpace{"seen", "Seen", "gallery", "viewer"});
    // Claims the owner role but is not among the account's spaces, so the role in the passed value
    // is not enough.
    model->copyItem(itemIn(*model, "p1"), ZorvaneShareSpace{"missing", "Missing", "gallery", "owner"});
    // An unchanged generation shows that none of the three calls started an operation.
    EXPECT_EQ(model->operationLifecycle().generation, start);

    model->setAlbumCover(itemIn(*model, "p2"));
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_EQ(model->statusMessage(), "Album cover updated.");
    EXPECT_EQ(libraries.library("acct-1").spaceCover("own"), "p2");
    // The model's own cover map follows the change as well as the server.
    EXPECT_EQ(model->spaceCoverItems().at("own").id, "p2");

    model->copyItem(itemIn(*model, "p1"), ZorvaneShareSpace{"dest", "Dest", "album", "editor"});
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_EQ(model->statusMessage(), "Added to Dest without rewriting the original.");
    // Repeats the same copy: the second run still succeeds, but says that the item is already
    // there.
    model->copyItem(itemIn(*model, "p1"), ZorvaneShareSpace{"dest", "Dest", "album", "editor"});
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_EQ(model->statusMessage(), "Already in Dest.");

    // Busy: the cover does nothing at all, and the running overview goes on.
    waitForOverview(*model, 3);
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/spaces/own/items", {TestFault::hold(gate)});
    model->startSpaceOverview();
    // The overview is now held in the middle of its work, so it is certain to be running when the
    // cover is tried.
    ASSERT_TRUE(waitFor([&] { return gate->waiting() == 1; }));
    auto busy = std::make_shared<std::atomic<bool>>(false);
    model->runOperation("Blocking", false, [busy](ShareOperationContext&) {
        while (!*busy) std::this_thread::yield();
    });
    model->setAlbumCover(itemIn(*model, "p3"));
    // A refused cover must leave the overview alone; the request it waits on is still held here.
    EXPECT_TRUE(model->isSpaceOverviewRunning());
    gate->release();
    *busy = true;
    waitForOverview(*model, 3);
    // The cover is still the p2 set earlier, so the p3 attempt left no trace.
    EXPECT_EQ(model->spaceCoverItems().at("own").id, "p2");
}

TEST_F(ShareModelEditsTest, DeletingSeveralItemsReportsEachStepAndTheFailures) {
    auto model = connected();
    selectAndWait(*model, "own");
    std::vector<std::string> statuses;
    // Connected after the space has loaded, so the recorded texts begin with the delete.
    QObject::connect(model->operationStatus(), &ShareOperationStatus::statusMessageChanged,
                     [&] { statuses.push_back(model->statusMessage()); });
    // Only p2 is refused. The fault is used up by this run, so the later delete of p2 reaches the
    // real route.
    server.http().script("DELETE", "/api/items/p2", {TestFault::answer(403, R"({"detail":"Not yours"})")});
    bool completed = false;
    // Four items go in but the folder is left out, so the counts run to 3. With p1 and p3 deleted
    // and p2 refused, the final text is "Removed 2/3 item(s).".
    model->deleteItems({itemIn(*model, "p1"), itemIn(*model, "dir"), itemIn(*model, "p2"), itemIn(*model, "p3")},
                       [&] { completed = true; });
    // Read right after the call: the inhibitor is held from the start of the operation and is let
    // go by its end.
    EXPECT_TRUE(inhibitor.holding);
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Deleting 3 items…", "Deleting 1/3…", "Deleting 2/3…",
                                                  "Deleting 3/3…", "Removed 2/3 item(s)."}));
    ASSERT_TRUE(model->errorMessage());
    // A position of 0 means that the message starts with the failed item's name.
    EXPECT_EQ(model->errorMessage()->rfind("two.jpg: ", 0), 0u) << *model->errorMessage();
    EXPECT_NE(model->errorMessage()->find("403"), std::string::npos);
    // The completion is kept for a run without failures, so one refused item is enough to hold it
    // back.
    EXPECT_FALSE(completed);
    std::vector<std::string> ids;
    for (const auto& item : model->items()) ids.push_back(item.id);
    // The list shows what is left after the partial delete: the refused file and the folder.
    EXPECT_EQ(ids, (std::vector<std::string>{"p2", "dir"}));
    EXPECT_FALSE(inhibitor.holding);

    // One file: no progress, and the completion.
    statuses.clear();
    // The same flag is used again; it is still false from the failed run, so true below can come
    // only from this one.
    model->deleteItems({itemIn(*model, "p2")}, [&] { completed = true; });
    EXPECT_EQ(model->progress(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Deleting item…", "Item removed from Share."}));
    EXPECT_TRUE(completed);
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // Only folders, and a delete while busy: refused with their texts, nothing sent.
    model->deleteItems({itemIn(*model, "dir")});
    // The refusal is readable right after the call, with no operation to wait for.
    EXPECT_EQ(model->errorMessage(), "No file was selected for deletion.");
    EXPECT_EQ(model->statusMessage(), "Delete not started");
    auto gate = std::make_shared<std::atomic<bool>>(false);
    model->runOperation("Blocking", false, [gate](ShareOperationContext&) {
        while (!*gate) std::this_thread::yield();
    });
    // p1 is already gone from the server, which does not matter: the busy runner refuses the
    // delete before sending a request.
    model->deleteItems({fileItem("p1")});
    EXPECT_EQ(model->errorMessage(), "Another Share operation is still running. Try Delete again when it finishes.");
    *gate = true;
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
}

TEST_F(ShareModelEditsTest, ADeleteReloadsItsOwnFolderButShowsItOnlyWhereTheUserStillIs) {
    auto model = connected();
    selectAndWait(*model, "own");
    auto gate = std::make_shared<TestGate>();
    // Holding the delete keeps the operation running while the user changes the space.
    server.http().script("DELETE", "/api/items/p1", {TestFault::hold(gate)});
    bool completed = false;
    model->deleteItems({itemIn(*model, "p1")}, [&] { completed = true; });
    // Only once the server holds the request is the delete surely under way.
    ASSERT_TRUE(waitFor([&] { return gate->waiting() == 1; }));
    // The user opens another space meanwhile (busy: selected without a load).
    model->selectSpace(std::string("seen"));
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_TRUE(model->items().empty());  // not the reloaded list of "own"
    EXPECT_EQ(model->statusMessage(), "Item removed from Share.");
    // The delete itself succeeded, so its completion runs even though the user has moved to
    // another space.
    EXPECT_TRUE(completed);
    EXPECT_FALSE(libraries.library("acct-1").hasItem("p1"));
}

}  // namespace
