// The Collections page's load against the real sharing model and test server: the five answers
// stored together or not at all, the covers one album at a time, the world map, a sign-out or an
// identity change while answers are on their way, and the line a failed first load shows.
#include "CollectionsRootFixture.hpp"

#include "support/TestGate.hpp"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class CollectionsLoadTest : public CollectionsRootFixture {};

TEST_F(CollectionsLoadTest, TheFourFieldsAppearTogetherThenCoversOneAtATimeAndTheWorldMap) {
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

    // The first album's cover is held; the map request goes out beside it, the next album waits.
    ASSERT_TRUE(coverGate->waitForArrivals(1));
    ASSERT_TRUE(waitFor([&] { return requests("GET", "/api/library/map") == 1; }));
    EXPECT_EQ(coverRequests(), (std::vector<std::string>{"/api/library/personal-albums/a1/items"}));
    coverGate->release();
    ASSERT_TRUE(waitFor([&] { return page->state().personalAlbumCovers.size() == 2; }));
    waitIdle();
    // In album order, never for the empty album.
    EXPECT_EQ(coverRequests(), (std::vector<std::string>{"/api/library/personal-albums/a1/items",
                                                         "/api/library/personal-albums/a3/items"}));
    EXPECT_EQ(page->state().personalAlbumCovers.at("a1").id, "p2");
    EXPECT_EQ(page->state().personalAlbumCovers.at("a3").id, "p3");

    const auto map = server.http().requestsTo("GET", "/api/library/map");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].query, "north=90.0&south=-90.0&east=180.0&west=-180.0&zoom=3.0");
    ASSERT_EQ(page->state().mapClusters.size(), 1u);
    EXPECT_EQ(page->state().mapClusters[0].id, "c-1");
    // The load's spaces, then the refresh that follows it.
    EXPECT_EQ(requests("GET", "/api/spaces"), spacesBefore + 2);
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
