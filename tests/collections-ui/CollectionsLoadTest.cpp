// The Collections page's load against the real sharing model and test server: the five answers
// stored together or not at all, one request for the spaces, the covers a few albums at a time,
// the world map, a sign-out or an identity change while answers are on their way, and the line a
// failed first load shows.
#include "CollectionsRootFixture.hpp"

#include "collections/PersonalAlbumCoverLoad.hpp"
#include "support/TestGate.hpp"

#include <algorithm>
#include <map>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class CollectionsLoadTest : public CollectionsRootFixture {};

TEST_F(CollectionsLoadTest, TheFourFieldsAppearTogetherThenCoversSeveralAtATimeAndTheWorldMap) {
    auto bootstrapGate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/bootstrap", {TestFault::hold(bootstrapGate)});
    auto coverGate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/personal-albums/a1/items", {TestFault::hold(coverGate)});
    const std::size_t spacesBefore = requests("GET", "/api/spaces");

    makePage().appear();
    EXPECT_TRUE(page->loading());
    ASSERT_TRUE(bootstrapGate->waitForArrivals(1));
    ASSERT_TRUE(waitFor([&] {
        return requests("GET", "/api/library/download-links") == 1 && requests("GET", "/api/library/recent-uploads") == 1 &&
               requests("GET", "/api/library/people") == 1 && requests("GET", "/api/spaces") == spacesBefore + 1;
    }));
    // The four other answers are in, and nothing of them shows while the bootstrap is held.
    ASSERT_TRUE(waitFor([&] { return model->runningTaskCount() == 1; }));
    settle();
    EXPECT_FALSE(page->state().bootstrap);
    EXPECT_TRUE(page->state().recent.empty());
    EXPECT_FALSE(page->state().people.enabled);
    EXPECT_TRUE(page->loading());

    bootstrapGate->release();
    ASSERT_TRUE(waitFor([&] { return page->state().bootstrap.has_value(); }));
    EXPECT_EQ(page->state().recent.size(), 3u);
    EXPECT_TRUE(page->state().people.enabled);
    ASSERT_EQ(page->state().people.people.size(), 1u);
    EXPECT_TRUE(page->state().links.empty());
    EXPECT_EQ(albumTitles(), (std::vector<std::string>{"Summer", "Empty", "Winter", "Photos", "Trips"}));

    // The first album's cover is held; the next album's request and the map's go out beside it,
    // and no cover is stored before all are in.
    ASSERT_TRUE(coverGate->waitForArrivals(1));
    ASSERT_TRUE(waitFor([&] {
        return requests("GET", "/api/library/map") == 1 && requests("GET", "/api/library/personal-albums/a3/items") == 1;
    }));
    settle();
    EXPECT_TRUE(page->state().personalAlbumCovers.empty());
    coverGate->release();
    ASSERT_TRUE(waitFor([&] { return page->state().personalAlbumCovers.size() == 2; }));
    waitIdle();
    // Never for the empty album.
    auto asked = coverRequests();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"/api/library/personal-albums/a1/items",
                                               "/api/library/personal-albums/a3/items"}));
    EXPECT_EQ(page->state().personalAlbumCovers.at("a1").id, "p2");
    EXPECT_EQ(page->state().personalAlbumCovers.at("a3").id, "p3");

    const auto map = server.http().requestsTo("GET", "/api/library/map");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].query, "north=90.0&south=-90.0&east=180.0&west=-180.0&zoom=3.0");
    ASSERT_EQ(page->state().mapClusters.size(), 1u);
    EXPECT_EQ(page->state().mapClusters[0].id, "c-1");
    // The load's own request for the spaces, and no other.
    EXPECT_EQ(requests("GET", "/api/spaces"), spacesBefore + 1);
    EXPECT_FALSE(page->hasLoadError());
}

// Each load asks for the spaces once, and has the shared albums' covers read again: the album's
// newest photo while no cover was chosen, then the one chosen meanwhile, after the next load.
TEST_F(CollectionsLoadTest, EachLoadAsksForTheSpacesOnceAndReadsTheSharedCoversAgain) {
    for (const std::string id : {"g1", "g2"}) {
        library().addItem("g-1", {{"id", id}, {"kind", "file"}, {"name", id + ".jpg"}, {"mime", "image/jpeg"}});
    }
    const auto sharedCover = [&]() -> std::string {
        for (const auto& row : page->albums()->rows()) {
            if (row.albumID == "g-1") return row.cover ? row.cover->id : "none";
        }
        return "no row";
    };
    const std::size_t spacesBefore = requests("GET", "/api/spaces");
    const std::size_t coversBefore = requests("GET", "/api/spaces/g-1/cover");
    loadedPage();
    EXPECT_EQ(requests("GET", "/api/spaces"), spacesBefore + 1);
    EXPECT_EQ(requests("GET", "/api/spaces/g-1/cover"), coversBefore + 1);
    EXPECT_EQ(sharedCover(), "g2");

    library().setCover("g-1", "g1");
    page->load();
    waitIdle();
    EXPECT_EQ(requests("GET", "/api/spaces"), spacesBefore + 2);
    EXPECT_EQ(requests("GET", "/api/spaces/g-1/cover"), coversBefore + 2);
    EXPECT_EQ(sharedCover(), "g1");
}

// Twelve albums with covers: at most a few are asked for at once; a refused one gets no cover and
// the others go on, each cover on its own album.
TEST_F(CollectionsLoadTest, CoversLoadAFewAtATimeAndAFailureStopsNoOther) {
    std::vector<std::string> albums;
    for (int i = 0; i < 10; ++i) {
        const std::string id = "c" + std::to_string(i);
        albums.push_back(id);
        library().addPersonalAlbum(id, "Album " + id);
        for (const std::string end : {"-first", "-last"}) {
            library().addItem("s-1", {{"id", id + end}, {"kind", "file"}, {"name", id + end + ".jpg"},
                                      {"mime", "image/jpeg"}});
            library().addItemToPersonalAlbum(id, id + end);
        }
    }
    server.http().script("GET", "/api/library/personal-albums/c3/items",
                         {TestFault::answer(404, R"({"detail":"Album not found"})")});
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/personal-albums/.*/items", {TestFault::hold(gate)}, true);

    makePage().appear();
    // The load's answers need the event loop before any cover is asked for.
    ASSERT_TRUE(waitFor([&] { return gate->waiting() == PersonalAlbumCoverLoad::inFlightLimit; }));
    // Once the map and the shared albums' covers are done, only the held covers are left running,
    // and nothing more was asked for while none of them answered.
    ASSERT_TRUE(waitFor([&] {
        return requests("GET", "/api/library/map") == 1 && !model->isSpaceOverviewRunning() &&
               model->runningTaskCount() == PersonalAlbumCoverLoad::inFlightLimit;
    }));
    EXPECT_EQ(coverRequests().size(), PersonalAlbumCoverLoad::inFlightLimit);
    EXPECT_TRUE(page->state().personalAlbumCovers.empty());

    gate->release();
    // The covers are stored together, once the last answer is in.
    ASSERT_TRUE(waitFor([&] { return !page->state().personalAlbumCovers.empty(); }));
    waitIdle();
    // Every album with items asked for once (a1, a3 and the ten), c3 refused.
    EXPECT_EQ(coverRequests().size(), 12u);
    std::map<std::string, std::string> expected{{"a1", "p2"}, {"a3", "p3"}};
    for (const std::string& id : albums) {
        if (id != "c3") expected[id] = id + "-last";
    }
    std::map<std::string, std::string> stored;
    for (const auto& [album, cover] : page->state().personalAlbumCovers) stored[album] = cover.id;
    EXPECT_EQ(stored, expected);
    EXPECT_FALSE(page->hasLoadError());
}

// The people request refused (404 is not retried): none of the four is stored, and since nothing
// was ever loaded the page says why; F5 then loads. A later failure keeps what is shown, silently.
TEST_F(CollectionsLoadTest, ARefusedPeopleRequestStoresNothingAndAFirstLoadSaysWhy) {
    server.http().script("GET", "/api/library/people", {TestFault::answer(404, R"({"detail":"People are unavailable"})")});
    loadedPage();
    EXPECT_FALSE(page->state().bootstrap);
    EXPECT_TRUE(page->state().recent.empty());
    EXPECT_TRUE(page->state().links.empty());
    EXPECT_FALSE(page->state().people.enabled);
    EXPECT_EQ(coverRequests().size(), 0u);
    EXPECT_EQ(requests("GET", "/api/library/map"), 0u);
    ASSERT_TRUE(page->hasLoadError());
    EXPECT_NE(page->loadError()->find("People are unavailable"), std::string::npos) << *page->loadError();

    page->load();
    waitIdle();
    EXPECT_TRUE(page->state().bootstrap);
    EXPECT_EQ(page->state().recent.size(), 3u);
    EXPECT_FALSE(page->hasLoadError());

    server.http().script("GET", "/api/library/people", {TestFault::answer(404, R"({"detail":"People are unavailable"})")});
    library().addPersonalAlbum("a4", "Later");
    page->load();
    waitIdle();
    EXPECT_EQ(page->state().bootstrap->personalAlbums.size(), 3u);
    EXPECT_TRUE(page->state().people.enabled);
    EXPECT_FALSE(page->hasLoadError());
}

TEST_F(CollectionsLoadTest, ASignOutDuringAHeldLoadStoresNothingAndAsksForNoCoverOrMap) {
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/bootstrap", {TestFault::hold(gate)});
    makePage().appear();
    ASSERT_TRUE(gate->waitForArrivals(1));
    model->resetToSignedOut();
    EXPECT_FALSE(page->loading());
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    settle();
    EXPECT_FALSE(page->state().bootstrap);
    EXPECT_TRUE(page->state().recent.empty());
    EXPECT_FALSE(page->loading());
    EXPECT_FALSE(page->hasLoadError());
    EXPECT_EQ(coverRequests().size(), 0u);
    EXPECT_EQ(requests("GET", "/api/library/map"), 0u);
}

// A page replaced by the next identity's (kept, retired) or destroyed: the answers still on their
// way reach nothing, and neither loads on nor writes the window's snapshot.
TEST_F(CollectionsLoadTest, ALateAnswerAfterAnIdentityChangeReachesNothing) {
    restoration->restoration().update("acct-1", [](SceneSnapshot& snapshot) {
        snapshot.collectionPath = {CollectionRoute::personalAlbum("gone")};
    });
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "retired");
        auto gate = std::make_shared<TestGate>();
        server.http().script("GET", "/api/library/bootstrap", {TestFault::hold(gate)});
        const std::size_t mapBefore = requests("GET", "/api/library/map");
        makePage().appear();
        ASSERT_TRUE(gate->waitForArrivals(1));
        if (destroyed) {
            page.reset();
        } else {
            page->retire();
        }
        gate->release();
        ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
        settle();
        if (page) {
            EXPECT_FALSE(page->state().bootstrap);
            EXPECT_TRUE(page->state().recent.empty());
            page->load();
            EXPECT_FALSE(page->loading());
        }
        EXPECT_EQ(requests("GET", "/api/library/map"), mapBefore);
        EXPECT_EQ(snapshot().collectionPath, std::vector<CollectionRoute>{CollectionRoute::personalAlbum("gone")});
    }
}

// Clusters off the globe are dropped as they arrive; the rest are kept as received.
TEST_F(CollectionsLoadTest, MapClustersOffTheGlobeAreDropped) {
    auto cluster = [](const std::string& id, const std::string& latitude, const std::string& longitude) {
        return R"({"id":")" + id + R"(","latitude":)" + latitude + R"(,"longitude":)" + longitude +
               R"(,"count":2,"item":{"id":"p1","kind":"file"}})";
    };
    const std::string body = R"({"clusters":[)" + cluster("north-of-pole", "95", "10") + "," +
                             cluster("huge", "1e308", "0") + "," + cluster("west", "10", "-180.5") + "," +
                             cluster("paris", "48.85", "2.35") + "," + cluster("corner", "-90", "180") + "]}";
    server.http().script("GET", "/api/library/map", {TestFault::answer(200, body)});
    loadedPage();
    std::vector<std::string> ids;
    for (const auto& kept : page->state().mapClusters) ids.push_back(kept.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"paris", "corner"}));
}

}  // namespace
