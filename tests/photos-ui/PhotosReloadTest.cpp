// The Photos page's load against the real sharing model and test server: the window's and the
// server's settings, the album filter, overlapping requests, failures and the viewed item.
#include "PhotosRootFixture.hpp"

#include "photos/LibraryAlbumFilterStore.hpp"
#include "photos/PhotoRangeSelection.hpp"
#include "photos/ui/ImmersiveIdlePresenter.hpp"
#include "support/TestGate.hpp"

using namespace kestrune;
using namespace kestrune::testing;
using nlohmann::json;

namespace {

// These tests run the Photos page's load from stored settings through server requests to the list
// shown, then compare the page with the window's snapshot, the stored album filter and the number
// of list requests. Photos, albums and stored values go in first, then openWindow, then the page,
// because the page is built on the restoration that openWindow creates. Tests about overlap hold
// one list answer behind a gate, wait until the request has arrived, change something, and only
// then release it.
class PhotosReloadTest : public PhotosRootFixture {};

// A fresh window takes the server's sort and filter at the cost of a second list request, even
// when they equal the defaults. A filter the app does not know voids the whole choice: that row's
// server also says "saved", yet the sort stays "capture" and one request is enough.
TEST_F(PhotosReloadTest, TheServersSettingsApplyOnlyToTheFirstLoadOfAFreshWindow) {
    addPhoto("still");
    addPhoto("clip", "file", "video/mp4");
    struct Row {
        std::string name;
        bool onDisk;
        json preferences;
        std::size_t requests;
        std::string sort, filter;  // the page's, and the snapshot's
        std::vector<std::string> shown;
    };
    // addPhoto gives later items a larger capture_time but a smaller created_at: "still" gets 101
    // and 1899, "clip" 102 and 1898. The two sorts therefore show opposite orders, which is how
    // the last row proves that "saved" was in force.
    const std::vector<Row> rows = {
        {"fresh window: the server's choice", false, {{"photos_sort", "saved"}, {"photos_filter", "video"}}, 2,
         "saved", "video", {"clip"}},
        {"fresh window, server on the defaults: still asked again", false,
         {{"photos_sort", "capture"}, {"photos_filter", "all"}}, 2, "capture", "all", {"still", "clip"}},
        {"a filter the app does not know: not applied", false, {{"photos_sort", "saved"}, {"photos_filter", "raw"}}, 1,
         "capture", "all", {"still", "clip"}},
        {"relaunched window keeps its own", true, {{"photos_sort", "capture"}, {"photos_filter", "video"}}, 1, "saved",
         "all", {"clip", "still"}},
    };
    // Every row shares one restoration folder, so each needs its own scene name to avoid finding
    // the snapshot of the row before.
    int scene = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json preferences = row.preferences;
        preferences["people_enabled"] = false;
        library().setPreferences(preferences);
        // The relaunched window had chosen "saved".
        std::function<void(SceneSnapshot&)> chosen;
        // Only the sort is edited, so the filter stays "all"; the server's "video" in that row
        // must not replace it.
        if (row.onDisk) chosen = [](SceneSnapshot& snapshot) { snapshot.photoSort = "saved"; };
        openWindow("scene-" + std::to_string(scene++), row.onDisk, chosen);
        // The server's request log grows over the whole test, so each row counts from where the
        // last one stopped.
        const std::size_t before = photoRequests();
        loadedPage();
        EXPECT_EQ(photoRequests() - before, row.requests);
        EXPECT_EQ(page->sortText().toStdString(), row.sort);
        EXPECT_EQ(page->filterText().toStdString(), row.filter);
        // The snapshot has to match the page here, since a relaunched window reads its choices
        // from it and not from the server.
        EXPECT_EQ(snapshot().photoSort, row.sort);
        EXPECT_EQ(snapshot().photoFilter, row.filter);
        EXPECT_EQ(shownIDs(), row.shown);
        EXPECT_FALSE(page->hasError()) << page->errorText().toStdString();

        // Later loads of the same page never ask the server's choice again.
        const std::size_t after = photoRequests();
        page->requestReload();
        waitIdle();
        EXPECT_EQ(photoRequests() - after, 1u);
    }
}

// The stored tokens are set against those the server reports as applied. If some were applied, the
// filter shrinks to them; if none were, the filter stays whole, the page is marked unsupported and
// the list is unfiltered.
TEST_F(PhotosReloadTest, TheAlbumFilterFollowsWhatTheServerApplied) {
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "One");
    library().addPersonalAlbum("a2", "Two");
    addPhoto("in-one");
    addPhoto("in-two");
    addPhoto("loose");
    library().addItemToPersonalAlbum("a1", "in-one");
    library().addItemToPersonalAlbum("a2", "in-two");
    struct Row {
        std::string name;
        std::vector<std::string> stored;
        bool serverApplies;
        LibraryAlbumFilter filter;  // after the load, in memory and stored
        // True only where a filter was set and the server applied none of it; a partly applied
        // filter does not count.
        bool unsupported;
        std::vector<std::string> shown;
    };
    const std::vector<Row> rows = {
        {"no filter", {}, true, {}, false, {"in-one", "in-two", "loose"}},
        {"both applied", {"p:a1", "p:a2"}, true, {"p:a1", "p:a2"}, false, {"in-one", "in-two"}},
        {"one of two applied: the filter narrows to it", {"p:a1", "p:gone"}, true, {"p:a1"}, false, {"in-one"}},
        {"an older server applies none", {"p:a1", "p:a2"}, false, {"p:a1", "p:a2"}, true, {"in-one", "in-two", "loose"}},
        {"a token the client refuses is dropped", {"p:a1", "p:x,y"}, true, {"p:a1"}, false, {"in-one"}},
    };
    int scene = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        library().setAppliesAlbumFilters(row.serverApplies);
        // The key belongs to the account and not to the scene, so this also overwrites what the
        // previous row's load left behind.
        defaults.setStringArray(albumFilterDefaultsKey("acct-1"), row.stored);
        openWindow("album-" + std::to_string(scene++));
        loadedPage();
        EXPECT_FALSE(page->hasError()) << page->errorText().toStdString();
        EXPECT_EQ(page->albumFilterTokens(), row.filter);
        EXPECT_EQ(page->albumFilterUnsupported(), row.unsupported);
        EXPECT_EQ(shownIDs(), row.shown);
        // Read back from the store, so a filter narrowed in memory but not saved would fail here.
        EXPECT_EQ(loadAlbumFilter("acct-1", defaults), row.filter);
    }
}

TEST_F(PhotosReloadTest, AFilterChangedDuringALoadIsKeptAndLoadedNext) {
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "One");
    addPhoto("in-one");
    addPhoto("loose");
    library().addItemToPersonalAlbum("a1", "in-one");
    // A relaunched window: the server's settings add no request of their own.
    openWindow("scene", true);
    auto gate = std::make_shared<TestGate>();
    // The first list request must be on its way without a filter before the filter changes;
    // otherwise it could already carry the album and there would be no overlap to test.
    server.http().script("GET", "/api/library/photos", {TestFault::hold(gate)});
    makePage().appear();
    ASSERT_TRUE(gate->waitForArrivals(1));

    page->applyAlbumFilter(LibraryAlbumFilter{"p:a1"});
    // With a load running, the change does not start a second one beside it; it is only marked to
    // follow.
    EXPECT_TRUE(page->reloadPending());
    gate->release();
    // The held page is applied, unfiltered, and leaves the new filter alone.
    ASSERT_TRUE(waitFor([&] { return page->itemCount() == 2; }));
    // The held answer belongs to a request that named no albums. Judged against the new filter, it
    // would look like a server that applies none, and the page would wrongly report the filter as
    // unsupported.
    EXPECT_EQ(page->albumFilterTokens(), LibraryAlbumFilter{"p:a1"});
    EXPECT_FALSE(page->albumFilterUnsupported());
    // Then the chained load shows the album.
    ASSERT_TRUE(waitFor([&] { return page->itemCount() == 1 && !page->loading(); }));
    waitIdle();
    EXPECT_EQ(shownIDs(), std::vector<std::string>{"in-one"});
    EXPECT_EQ(photoRequests(), 2u);
    EXPECT_EQ(loadAlbumFilter("acct-1", defaults), LibraryAlbumFilter{"p:a1"});
}

// Requests made during a load collapse into one pending mark, not a queue: five reloads and an
// appear add a single load, so the held request plus one more makes 2.
TEST_F(PhotosReloadTest, ManyRequestsDuringALoadMakeExactlyOneMore) {
    addPhoto("a");
    // Opened as a relaunched window, so that taking over the server's settings cannot add a
    // request to the count.
    openWindow("scene", true);
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/photos", {TestFault::hold(gate)});
    makePage().appear();
    ASSERT_TRUE(gate->waitForArrivals(1));
    for (int i = 0; i < 5; ++i) page->requestReload();
    page->appear();  // a reappearing page with nothing loaded yet asks too
    gate->release();
    waitIdle();
    EXPECT_EQ(photoRequests(), 2u);
    EXPECT_FALSE(page->reloadPending());

    // Signed out, a request does nothing and leaves nothing pending.
    model->resetToSignedOut();
    page->requestReload();
    EXPECT_FALSE(page->loading());
    EXPECT_FALSE(page->reloadPending());
}

// A refused bootstrap and a 200 answer whose "items" is a number must end alike: an error text,
// with the previous list untouched.
TEST_F(PhotosReloadTest, AFailedLoadShowsItsTextAndKeepsTheList) {
    addPhoto("a");
    addPhoto("b");
    struct Row {
        std::string name;
        std::string method, path;
        TestFault fault;
    };
    const std::vector<Row> rows = {
        {"the bootstrap fails", "GET", "/api/library/bootstrap",
         TestFault::answer(403, R"({"detail":"no library for you"})")},
        {"a page that does not decode", "GET", "/api/library/photos", TestFault::answer(200, R"({"items": 5})")},
    };
    openWindow("scene");
    loadedPage();
    ASSERT_EQ(page->itemCount(), 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The library grows before each failing load, so a list that was replaced despite the
        // failure would differ from "a", "b".
        addPhoto("more-" + row.name);
        server.http().script(row.method, row.path, {row.fault});
        page->requestReload();
        waitIdle();
        EXPECT_TRUE(page->hasError());
        EXPECT_FALSE(page->errorText().isEmpty());
        EXPECT_EQ(shownIDs(), (std::vector<std::string>{"a", "b"}));
    }
    // The next good load clears the line.
    page->requestReload();
    waitIdle();
    EXPECT_FALSE(page->hasError());
    // The two photos added before the failing loads appear now: 2 + 2 = 4.
    EXPECT_EQ(page->itemCount(), 4);
}

TEST_F(PhotosReloadTest, ALoadThatOutlivesItsPageOrAccountChangesNothing) {
    addPhoto("a");
    openWindow("scene");
    // A page that is gone when its answers come takes none of them.
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/photos", {TestFault::hold(gate)});
    makePage().appear();
    ASSERT_TRUE(gate->waitForArrivals(1));
    page.reset();
    gate->release();
    // The page is gone, so waitIdle, which reads page->loading(), cannot be used; the sharing
    // model outlives the page and tells when the work has ended.
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    settle();

    // The account's session ends meanwhile: its answers reach nothing.
    gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/photos", {TestFault::hold(gate)});
    makePage().appear();
    ASSERT_TRUE(gate->waitForArrivals(1));
    model->resetToSignedOut();
    // Signing out ends the loading state at once, while the answer is still held.
    EXPECT_FALSE(page->loading());
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    settle();
    // The library still holds "a", so an empty list shows that the late answer was not applied.
    EXPECT_TRUE(page->items().empty());
    EXPECT_FALSE(page->bootstrap());
    EXPECT_FALSE(page->hasError());
    EXPECT_FALSE(page->loading());
}

// The item named in the snapshot is looked up once the list has loaded. A missing one is erased
// from the snapshot, while a listed one stays there even if the viewer cannot open yet.
TEST_F(PhotosReloadTest, TheViewedItemReopensOnceWithoutOriginOrLeavesTheSnapshot) {
    addPhoto("a");
    addPhoto("b");
    struct Row {
        std::string name;
        std::string viewed;
        bool idleViewer;
        std::size_t opens;
        bool kept;
    };
    const std::vector<Row> rows = {
        {"listed: reopened", "b", false, 1, true},
        {"no longer listed: forgotten", "gone", false, 0, false},
        {"listed, with no viewer yet: kept for later", "b", true, 0, true},
    };
    int scene = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        presenter.opens.clear();
        presenter.finish();
        openWindow("viewed-" + std::to_string(scene++), false,
                   [&](SceneSnapshot& snapshot) { snapshot.viewedItems["photos"] = row.viewed; });
        ImmersiveIdlePresenter idle;
        // Built by hand because makePage always passes the recording presenter. The cast gives
        // both arms of the conditional one reference type, so neither presenter is copied.
        page = std::make_unique<PhotosRootModel>(*model, *restoration,
                                                    row.idleViewer ? static_cast<ImmersivePresenting&>(idle) : presenter,
                                                    defaults, &scheduler);
        page->appear();
        waitIdle();
        ASSERT_EQ(presenter.opens.size(), row.opens);
        if (row.opens) {
            const auto& open = presenter.opens.front();
            EXPECT_EQ(open.scope, "photos");
            EXPECT_EQ(open.itemID, "b");
            // No cell was clicked, so there is no frame to grow from; a click without a usable
            // frame gets a fallback square instead.
            EXPECT_TRUE(open.openingSourceRect.isEmpty());
            EXPECT_EQ(open.items.size(), 2u);
        }
        EXPECT_EQ(snapshot().viewedItems.count("photos"), row.kept ? 1u : 0u);
        // Once per page.
        presenter.finish();
        // The item is still listed and the viewer is closed, so only the page's own memory of
        // having reopened it prevents a second opening.
        page->requestReload();
        waitIdle();
        EXPECT_EQ(presenter.opens.size(), row.opens);
        // The page was built on `idle`, a local of this loop body, so it has to be destroyed
        // before `idle` goes out of scope.
        page.reset();
    }
}

// The answer lists "a", "b", "a"; the first "a" keeps its place and the repeat is dropped, from
// the shown items and the selection order alike.
TEST_F(PhotosReloadTest, ARepeatedIdShowsOneCellAndRangesStillBegin) {
    addPhoto("a");
    addPhoto("b");
    server.http().script("GET", "/api/library/photos",
                         {TestFault::answer(200, json({{"items", json::array({{{"id", "a"}, {"kind", "file"}},
                                                                              {{"id", "b"}, {"kind", "file"}},
                                                                              {{"id", "a"}, {"kind", "file"}}})}})
                                                     .dump())});
    openWindow("scene");
    loadedPage();
    EXPECT_EQ(shownIDs(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(page->selectionOrder(), (std::vector<std::string>{"a", "b"}));
    // The range is built from the page's own selection order, as that is where a repeated id would
    // reach it.
    PhotoRangeSelection range(page->selectionOrder());
    EXPECT_TRUE(range.begin("b", page->selected()));
}

}  // namespace
