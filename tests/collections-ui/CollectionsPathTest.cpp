// The Collections page's navigation path and create-album draft against the window's snapshot:
// restored after the first load that succeeds, cut where it can no longer be shown, and written
// back as the stack moves.
#include "CollectionsRootFixture.hpp"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

using Route = CollectionRoute;
using Path = std::vector<CollectionRoute>;

class CollectionsPathTest : public CollectionsRootFixture {};

TEST_F(CollectionsPathTest, TheSavedPathIsRestoredCutAndThenFollowsTheStack) {
    struct Row {
        std::string name;
        Path saved;
        bool people;
        Path restored;
    };
    const std::vector<Row> rows = {
        {"album and people kept", {Route::personalAlbum("a1"), Route::people()}, true,
         {Route::personalAlbum("a1"), Route::people()}},
        {"people off: cut to the album", {Route::personalAlbum("a1"), Route::people()}, false,
         {Route::personalAlbum("a1")}},
        {"album gone: cut to nothing", {Route::personalAlbum("gone"), Route::map()}, true, {}},
        {"a space that is no album is cut", {Route::sharedAlbum("g-1"), Route::sharedAlbum("f-1")}, true,
         {Route::sharedAlbum("g-1")}},
    };
    int scene = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        library().setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", row.people}});
        openWindow("scene-path-" + std::to_string(scene++),
                   [&](SceneSnapshot& snapshot) { snapshot.collectionPath = row.saved; });
        makePage();
        // Before anything was loaded the path is neither shown nor written.
        page->push(Route::recent());
        EXPECT_EQ(snapshot().collectionPath, row.saved);
        page->appear();
        waitIdle();
        EXPECT_EQ(page->collectionPath(), row.restored);
        EXPECT_EQ(snapshot().collectionPath, row.restored);

        page->push(Route::map());
        Path pushed = row.restored;
        pushed.push_back(Route::map());
        EXPECT_EQ(snapshot().collectionPath, pushed);
        page->goBack();
        EXPECT_EQ(snapshot().collectionPath, row.restored);
    }
}

TEST_F(CollectionsPathTest, ASnapshotPathPublishedLaterIsValidatedAndAdopted) {
    loadedPage();
    const Path wanted = {Route::sharedAlbum("g-1"), Route::personalAlbum("gone"), Route::recent()};
    restoration->restoration().update("acct-1", [&](SceneSnapshot& snapshot) { snapshot.collectionPath = wanted; });
    EXPECT_EQ(page->collectionPath(), Path{Route::sharedAlbum("g-1")});
    EXPECT_EQ(snapshot().collectionPath, Path{Route::sharedAlbum("g-1")});
    EXPECT_EQ(page->pathTitles(), QStringList{"Trips"});

    // Another account's snapshot takes nothing from this page.
    restoration->restoration().activate("acct-2");
    page->push(Route::map());
    EXPECT_TRUE(snapshot().collectionPath.empty());
}

TEST_F(CollectionsPathTest, AnOpenDialogComesBackWithItsTextOnceAfterTheFirstLoad) {
    openWindow("scene-draft", [](SceneSnapshot& snapshot) {
        snapshot.drafts = {{"album.open", "1"}, {"album.name", "Tri"}};
    });
    loadedPage();
    EXPECT_TRUE(page->showingCreateAlbum());
    EXPECT_EQ(page->newAlbumName(), "Tri");

    page->setNewAlbumName(std::string("Trip"));
    EXPECT_EQ(snapshot().drafts.at("album.name"), "Trip");
    page->cancelCreateAlbum();
    EXPECT_EQ(snapshot().drafts.count("album.open"), 0u);
    EXPECT_EQ(snapshot().drafts.count("album.name"), 0u);

    // Looked at once in the page's life: a later load with a draft does not reopen it.
    restoration->restoration().update("acct-1", [](SceneSnapshot& snapshot) {
        snapshot.drafts = {{"album.open", "1"}, {"album.name", "Again"}};
    });
    page->load();
    waitIdle();
    EXPECT_FALSE(page->showingCreateAlbum());
}

}  // namespace
