// The Collections tab's Qt-free decisions: the path and draft restoration, the connection reset,
// the create-album name, the load's all-or-nothing rule, the covers, the map clusters and the
// viewer's fallback square.
#include "collections/CollectionsAlbumDraft.hpp"
#include "collections/CollectionsLoad.hpp"
#include "collections/CollectionsPathRestoration.hpp"
#include "collections/CollectionsRootState.hpp"
#include "collections/CollectionsViewerFallback.hpp"
#include "collections/LibraryMapClusterCheck.hpp"
#include "collections/PersonalAlbumCoverLoad.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace kestrune;

namespace {

using Route = CollectionRoute;
using Path = std::vector<CollectionRoute>;

// One item is the default because the cover load skips albums that hold none, so a test must pass
// 0 to get an album that is never asked for.
ZorvanePersonalAlbum album(const std::string& id, std::int64_t items = 1) { return {id, "Album " + id, items, {}, {}}; }

// The first album's id also becomes the default album id. An empty list gives an empty id, as
// front() must not be called on an empty vector.
ZorvaneLibraryBootstrap bootstrapWith(std::vector<ZorvanePersonalAlbum> albums) {
    ZorvaneLibraryBootstrap bootstrap;
    bootstrap.personalVaultSpaceID = "vault";
    // Read before the next statement moves the albums away. With the two swapped, `albums` would
    // no longer be sure to hold the ids.
    bootstrap.defaultPersonalAlbumID = albums.empty() ? "" : albums.front().id;
    bootstrap.personalAlbums = std::move(albums);
    return bootstrap;
}

// The kind matters to the cover tests: "file" can be a cover, "folder" cannot.
ZorvaneShareItem item(const std::string& id, const std::string& kind = "file") {
    ZorvaneShareItem made;
    made.id = id;
    made.kind = kind;
    return made;
}

TEST(CollectionsPathRestorationTest, KeepsTheLeadingRoutesThatCanStillBeShown) {
    // The kinds differ in letter case on purpose, as the check on a shared album has to ignore it.
    // The files space has the owner role, the same as the gallery, so only its kind can explain
    // why it is cut.
    const std::vector<ZorvaneShareSpace> spaces = {
        {"g", "Gallery", "GALLERY", "owner"}, {"a", "Album", "Album", "viewer"}, {"p", "Photos", "photos", "editor"},
        {"f", "Files", "files", "owner"},
    };
    const auto withAlbum = bootstrapWith({album("trip")});
    struct Row {
        std::string name;
        std::optional<ZorvaneLibraryBootstrap> bootstrap;
        bool people;
        Path saved;
        // No value and an empty path are different answers. Without a bootstrap there is nothing
        // to check against, so no decision is made. An empty path means the check ran and its
        // first route already failed.
        std::optional<Path> restored;
    };
    // The path is cut at the first route that fails, not filtered. With recent, the files space
    // and map saved, only recent comes back, although map passes by itself in another row. A route
    // shown over a page that is gone would have lost its place in the stack.
    const std::vector<Row> rows = {
        {"nothing loaded: nothing restored", std::nullopt, true, {Route::personalAlbum("trip")}, std::nullopt},
        {"album and people kept whole", withAlbum, true, {Route::personalAlbum("trip"), Route::people()},
         Path{Route::personalAlbum("trip"), Route::people()}},
        {"people off: cut to the album", withAlbum, false, {Route::personalAlbum("trip"), Route::people()},
         Path{Route::personalAlbum("trip")}},
        {"album gone: cut to nothing", bootstrapWith({album("other")}), true,
         {Route::personalAlbum("trip"), Route::people()}, Path{}},
        {"shared kinds in any case pass", withAlbum, true,
         {Route::sharedAlbum("g"), Route::sharedAlbum("a"), Route::sharedAlbum("p"), Route::recent()},
         Path{Route::sharedAlbum("g"), Route::sharedAlbum("a"), Route::sharedAlbum("p"), Route::recent()}},
        {"a space of another kind is cut, whatever its role", withAlbum, true,
         {Route::recent(), Route::sharedAlbum("f"), Route::map()}, Path{Route::recent()}},
        {"an unknown space is cut", withAlbum, true, {Route::sharedAlbum("gone")}, Path{}},
        {"recent, links and map always pass", bootstrapWith({}), false, {Route::links(), Route::map(), Route::recent()},
         Path{Route::links(), Route::map(), Route::recent()}},
        {"an album id is compared exactly", withAlbum, true, {Route::personalAlbum("Trip")}, Path{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The saved path goes in unchanged each time. Restoring depends on the bootstrap for
        // personal albums, on the spaces for shared ones and on the people flag for the people
        // page.
        EXPECT_EQ(CollectionsPathRestoration::validated(row.saved, row.bootstrap, spaces, row.people), row.restored);
    }
}

TEST(CollectionsAlbumDraftTest, ReopensOnlyAnOpenDialogAndFollowsItsText) {
    struct Row {
        std::string name;
        std::map<std::string, std::string> drafts;
        std::optional<std::string> reopened;
    };
    // The open mark decides whether there is a dialog, and the name only fills it. So an open mark
    // without a name gives an empty string, which still reopens the dialog, while a name without
    // the mark gives no value.
    const std::vector<Row> rows = {
        {"no draft", {}, std::nullopt},
        {"open with a name", {{"album.open", "1"}, {"album.name", "Trip"}}, "Trip"},
        {"open without a name", {{"album.open", "1"}}, ""},
        {"open must be exactly 1", {{"album.open", "true"}, {"album.name", "Trip"}}, std::nullopt},
        {"a name alone", {{"album.name", "Trip"}}, std::nullopt},
        {"the people drafts are not the album's", {{"person.id", "p1"}, {"person.name", "Ada"}}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CollectionsAlbumDraft::restoredName(row.drafts), row.reopened);
    }

    // The map starts with a draft of the people dialog, since both dialogs keep their drafts in
    // one map. Writing the album's draft must leave that entry as it was.
    std::map<std::string, std::string> drafts = {{"person.id", "p1"}};
    CollectionsAlbumDraft::write(drafts, true, "Tr");
    EXPECT_EQ(drafts, (std::map<std::string, std::string>{{"album.open", "1"}, {"album.name", "Tr"}, {"person.id", "p1"}}));
    // Closing removes both album keys even though a name is passed along. A name left behind would
    // be stale text in the shared map, so the closed state has no trace of it.
    CollectionsAlbumDraft::write(drafts, false, "Trip");
    EXPECT_EQ(drafts, (std::map<std::string, std::string>{{"person.id", "p1"}}));
}

TEST(CollectionsAlbumDraftTest, TheNameToCreateIsTheTextWithoutBlankEnds) {
    // The blanks to trim include ones outside ASCII, written here as UTF-8 bytes, so a trim that
    // looks at single bytes with isspace would not do. Only the ends are cut: the two spaces
    // within "a  b" stay. When adding a row, remember that a hex escape takes in each hex digit
    // that follows it, so a letter from a to f or a digit right after one needs a split literal.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"", std::nullopt},
        {"   \t\n", std::nullopt},
        {"\xC2\xA0\xE3\x80\x80", std::nullopt},  // no-break and ideographic spaces
        {"  Trip 2024 \n", "Trip 2024"},
        {"Trip", "Trip"},
        {"\xC2\xA0K\xC3\xB6ln\xE2\x80\xA8", "K\xC3\xB6ln"},
        {"a  b", "a  b"},
    };
    for (const auto& [typed, created] : rows) {
        SCOPED_TRACE(typed);
        // No value means there is nothing to create, so text made only of blanks is told apart
        // from a usable name without the caller having to test for an empty string.
        EXPECT_EQ(CollectionsAlbumDraft::nameToCreate(typed), created);
    }
}

TEST(CollectionsRootStateTest, ALostConnectionClearsWhatWasLoadedAndKeepsTheUsersOwn) {
    // The state is filled by hand with loaded data, open dialogs and the user's own choices, so
    // that one call shows which group each field belongs to. A field added to the state should be
    // set here and then expected in one of the two groups below.
    CollectionsRootState state;
    state.collectionPath = {Route::recent()};
    state.didRestorePath = true;
    state.didRestoreDrafts = true;
    state.bootstrap = bootstrapWith({album("a")});
    state.links = {ZorvaneShareDownloadLink{}};
    state.recent = {item("r")};
    state.people.enabled = true;
    state.people.mode = "cloud";
    state.people.people.resize(2);
    state.mapClusters.resize(1);
    state.personalAlbumCovers["a"] = item("c");
    state.pinnedExpanded = false;
    state.albumsExpanded = false;
    state.peopleExpanded = false;
    state.showingSettings = true;
    state.showingCreateAlbum = true;
    state.newAlbumName = "Tri";
    state.createAlbumError = "Refused";
    state.loading = true;

    state.connectionLost();

    EXPECT_FALSE(state.bootstrap);
    EXPECT_TRUE(state.links.empty());
    EXPECT_TRUE(state.recent.empty());
    EXPECT_FALSE(state.people.enabled);
    // The mode is optional and has to lose its value altogether, so a mode from the lost
    // connection cannot be taken for the current one.
    EXPECT_FALSE(state.people.mode);
    EXPECT_TRUE(state.people.people.empty());
    EXPECT_TRUE(state.mapClusters.empty());
    EXPECT_TRUE(state.personalAlbumCovers.empty());
    EXPECT_FALSE(state.showingSettings);
    // The create dialog closes, yet its typed name and its error are among the kept fields checked
    // further down. Closing and forgetting the text are separate steps.
    EXPECT_FALSE(state.showingCreateAlbum);
    EXPECT_FALSE(state.loading);
    // Kept.
    EXPECT_EQ(state.collectionPath, Path{Route::recent()});
    // The restoration marks stay together with the path they describe. Were they cleared, a later
    // restoration could run again over a path the user has since changed.
    EXPECT_TRUE(state.didRestorePath);
    EXPECT_TRUE(state.didRestoreDrafts);
    EXPECT_FALSE(state.pinnedExpanded);
    EXPECT_FALSE(state.albumsExpanded);
    EXPECT_FALSE(state.peopleExpanded);
    EXPECT_EQ(state.newAlbumName, "Tri");
    EXPECT_EQ(state.createAlbumError, "Refused");
}

// Every order of arrival, with one failure at each place: the four fields move together or not at all.
TEST(CollectionsLoadTest, StoresAllFourOnlyWhenAllFiveSucceeded) {
    const auto refused = std::make_exception_ptr(ZorvaneShareError::badResponse(404, "Not found"));
    // -1 stands for a run without a failure, and 0 to 4 name the arrival that fails, counted in
    // the order the list below has before it is reversed.
    for (int failing = -1; failing < 5; ++failing) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE("failing " + std::to_string(failing) + (reversed ? ", last first" : ""));
            CollectionsLoad load(1, 7);
            // The lambdas capture by reference, so they must run while this pass's `load` and
            // `failing` are alive. The spaces report only an error or none: they take part in the
            // decision but bring nothing for storeInto to store, which is why five arrivals fill
            // four fields.
            std::vector<std::function<void()>> arrivals = {
                [&] { load.spacesArrived(failing == 0 ? refused : nullptr); },
                [&] {
                    // The return leaves the lambda after reporting the failure. Without it the
                    // success call below would run too and the same request would arrive twice.
                    if (failing == 1) return load.bootstrapArrived(std::nullopt, refused);
                    load.bootstrapArrived(bootstrapWith({album("a")}), nullptr);
                },
                [&] {
                    if (failing == 2) return load.linksArrived(std::nullopt, refused);
                    load.linksArrived(std::vector<ZorvaneShareDownloadLink>(1), nullptr);
                },
                [&] {
                    if (failing == 3) return load.recentArrived(std::nullopt, refused);
                    load.recentArrived(std::vector<ZorvaneShareItem>{item("r")}, nullptr);
                },
                [&] {
                    if (failing == 4) return load.peopleArrived(std::nullopt, refused);
                    ZorvaneLibraryPeopleResponse people;
                    people.enabled = true;
                    load.peopleArrived(people, nullptr);
                },
            };
            // Reversing turns the first arrival into the last. A failure at place 0 is thus met
            // once before the other results and once after they have all come in.
            if (reversed) std::reverse(arrivals.begin(), arrivals.end());
            for (std::size_t i = 0; i + 1 < arrivals.size(); ++i) arrivals[i]();
            // Checked only without a failure, because with one the outcome before the last arrival
            // depends on whether the failing request has already reported.
            if (failing < 0) {
                EXPECT_EQ(load.outcome(), CollectionsLoad::Outcome::pending);
            }
            arrivals.back()();

            CollectionsRootState state;
            // An earlier item is put in first, so that a failed load which empties the list can be
            // told from one which leaves it alone.
            state.recent = {item("earlier")};
            // Called whatever the outcome is, since the rule is kept by storeInto itself: on a
            // failed load it must write nothing, not even the results that did arrive.
            load.storeInto(state);
            if (failing < 0) {
                EXPECT_EQ(load.outcome(), CollectionsLoad::Outcome::complete);
                ASSERT_TRUE(state.bootstrap);
                EXPECT_EQ(state.links.size(), 1u);
                EXPECT_EQ(state.recent, std::vector<ZorvaneShareItem>{item("r")});
                EXPECT_TRUE(state.people.enabled);
            } else {
                EXPECT_EQ(load.outcome(), CollectionsLoad::Outcome::failed);
                EXPECT_FALSE(state.bootstrap);
                EXPECT_TRUE(state.links.empty());
                EXPECT_EQ(state.recent, std::vector<ZorvaneShareItem>{item("earlier")});
                EXPECT_FALSE(state.people.enabled);
            }
        }
    }
}

TEST(CollectionsLoadTest, OnlyAFailedFirstLoadSaysSo) {
    const auto refused = std::make_exception_ptr(ZorvaneShareError::badResponse(404, "Not found"));
    const auto cancelled = std::make_exception_ptr(CancellationError());
    EXPECT_EQ(CollectionsLoad::failureLine(refused, false), "Zorvane Share returned HTTP 404: Not found");
    // The same error gives a line with false and none with true, so the second argument alone
    // silences it here. A cancellation or a null error gives no line even with false.
    EXPECT_EQ(CollectionsLoad::failureLine(refused, true), std::nullopt);
    EXPECT_EQ(CollectionsLoad::failureLine(cancelled, false), std::nullopt);
    EXPECT_EQ(CollectionsLoad::failureLine(nullptr, false), std::nullopt);
}

// Runs a cover load to its end: every album the load gives is asked for at once, and the one
// answered next is the oldest waiting or the newest; `answers` per album id (none: the request
// fails), and the account after each answer.
struct CoverRun {
    std::vector<std::string> asked;
    std::size_t mostWaiting = 0;
    // No value means the result was withheld, as after a change of account. An empty map is a
    // valid result in which no album has a cover.
    std::optional<std::map<std::string, std::string>> stored;  // album → cover item id
};
CoverRun runCovers(const std::vector<ZorvanePersonalAlbum>& albums,
                   const std::map<std::string, std::optional<std::vector<ZorvaneShareItem>>>& answers,
                   std::optional<std::string> generationMovesAfter, bool newestFirst) {
    // The load is bound to generation 3, and the local `generation` starts at the same number.
    // Answers count only as long as the two agree.
    PersonalAlbumCoverLoad load(albums, 3);
    CoverRun run;
    std::uint64_t generation = 3;
    std::vector<std::string> waiting;
    while (true) {
        // Asks until the load gives no more, either because its limit is reached or because no
        // album is left. An answer frees a place, so this runs again on each pass.
        while (const auto id = load.next()) {
            run.asked.push_back(*id);
            waiting.push_back(*id);
        }
        // Measured after asking and before an answer is taken out, which is when the number
        // waiting is at its peak.
        run.mostWaiting = std::max(run.mostWaiting, waiting.size());
        if (waiting.empty()) break;
        // A copy, not a reference: the erase on the next line would leave a reference into the
        // vector dangling, and the id is still needed below.
        const std::string id = newestFirst ? waiting.back() : waiting.front();
        waiting.erase(newestFirst ? waiting.end() - 1 : waiting.begin());
        EXPECT_FALSE(load.finished());
        const auto answer = answers.find(id);
        // A missing entry and an entry without a value both count as a failed request. An empty
        // vector would instead be an answer with no items.
        if (answer == answers.end() || !answer->second) {
            load.failed(id);
        } else if (!load.arrived(id, *answer->second, true, generation)) {
            break;
        }
        // The account moves only after this answer was handled under the old generation. Take
        // albums a and b, moving after a. Oldest first, b then arrives under 4 and is refused,
        // which ends the loop. Newest first, both are accepted under 3, and only result(), asked
        // with 4, withholds the covers.
        if (generationMovesAfter == id) generation = 4;
    }
    // Holds on both ways out of the loop: when the answers have run out, and when a refused answer
    // ended the load with others still waiting.
    EXPECT_TRUE(load.finished());
    if (const auto covers = load.result(true, generation)) {
        run.stored.emplace();
        for (const auto& [album, cover] : *covers) (*run.stored)[album] = cover.id;
    }
    return run;
}

TEST(CollectionsCoversTest, SeveralAlbumsAtATimeEachItsLastItemThatIsNoFolder) {
    using Answers = std::map<std::string, std::optional<std::vector<ZorvaneShareItem>>>;
    using Covers = std::map<std::string, std::string>;
    struct Row {
        std::string name;
        std::vector<ZorvanePersonalAlbum> albums;
        Answers answers;
        std::optional<std::string> generationMovesAfter;
        std::vector<std::string> asked;
        std::optional<Covers> stored;
    };
    // Each of the six albums has its own item ids, so a cover stored under the wrong album shows
    // up when answers come back out of order.
    std::vector<ZorvanePersonalAlbum> six;
    Answers sixAnswers;
    Covers sixCovers;
    for (const std::string id : {"a", "b", "c", "d", "e", "f"}) {
        six.push_back(album(id, 2));
        sixAnswers[id] = std::vector{item(id + "-first"), item(id + "-last")};
        sixCovers[id] = id + "-last";
    }
    // In the first row album a has an answer ready although its count is 0. If it were asked for,
    // both the list of ids and the cover "x" would give it away. In the second, the search goes
    // back from the end past the folder f and stops at a2, not at a1.
    const std::vector<Row> rows = {
        {"empty albums are never asked for", {album("a", 0), album("b", 2), album("c", 0)},
         Answers{{"a", std::vector{item("x")}}, {"b", std::vector{item("b1"), item("b2")}}}, std::nullopt, {"b"},
         Covers{{"b", "b2"}}},
        {"the last item before trailing folders", {album("a", 3)},
         Answers{{"a", std::vector{item("a1"), item("a2"), item("f", "folder")}}}, std::nullopt, {"a"},
         Covers{{"a", "a2"}}},
        {"all folders give none", {album("a", 3)},
         Answers{{"a", std::vector{item("f1", "folder"), item("f2", "folder"), item("f3", "folder")}}}, std::nullopt,
         {"a"}, Covers{}},
        {"a failure gives that album none and the others go on", {album("a", 1), album("b", 1), album("c", 1)},
         Answers{{"a", std::vector{item("a1")}}, {"b", std::nullopt}, {"c", std::vector{item("c1")}}}, std::nullopt,
         {"a", "b", "c"}, Covers{{"a", "a1"}, {"c", "c1"}}},
        {"only the kind \"folder\" exactly is a folder", {album("a", 1)},
         Answers{{"a", std::vector{item("a1"), item("F", "Folder")}}}, std::nullopt, {"a"}, Covers{{"a", "F"}}},
        {"an album listed twice is asked for once", {album("a", 1), album("b", 1), album("a", 1)},
         Answers{{"a", std::vector{item("a1")}}, {"b", std::vector{item("b1")}}}, std::nullopt, {"a", "b"},
         Covers{{"a", "a1"}, {"b", "b1"}}},
        {"more albums than are asked for at once: each cover on its own album", six, sixAnswers, std::nullopt,
         {"a", "b", "c", "d", "e", "f"}, sixCovers},
        {"another account after an answer: nothing stored", {album("a", 1), album("b", 1)},
         Answers{{"a", std::vector{item("a1")}}, {"b", std::vector{item("b1")}}}, "a", {"a", "b"}, std::nullopt},
        {"another account after the last failure: nothing stored", {album("a", 1)}, Answers{{"a", std::nullopt}}, "a",
         {"a"}, std::nullopt},
    };
    for (const Row& row : rows) {
        // The expected ids and covers are the same for both orders: albums are asked for in list
        // order, and the order of answers must not decide which cover an album gets.
        for (const bool newestFirst : {false, true}) {
            SCOPED_TRACE(row.name + (newestFirst ? ", newest answered first" : ", oldest answered first"));
            const CoverRun run = runCovers(row.albums, row.answers, row.generationMovesAfter, newestFirst);
            EXPECT_EQ(run.asked, row.asked);
            EXPECT_EQ(run.stored, row.stored);
            // The peak must equal the smaller number, not just stay below it. Fewer waiting than
            // the limit allows would mean that albums were held back while places were free.
            EXPECT_EQ(run.mostWaiting, std::min(row.asked.size(), PersonalAlbumCoverLoad::inFlightLimit));
        }
    }
    // A disconnect ends the run as well, and answers still on their way change nothing.
    PersonalAlbumCoverLoad load({album("a"), album("b")}, 3);
    // Two ids in a row without an answer between them, so both requests are on their way when the
    // connection goes.
    ASSERT_EQ(load.next(), "a");
    ASSERT_EQ(load.next(), "b");
    EXPECT_FALSE(load.arrived("a", {item("a1")}, false, 3));
    // Connection and generation are right again here, yet the answer is refused: once ended, a
    // load stays ended. The result below is withheld for the same reason.
    EXPECT_FALSE(load.arrived("b", {item("b1")}, true, 3));
    EXPECT_EQ(load.next(), std::nullopt);
    EXPECT_TRUE(load.finished());
    EXPECT_EQ(load.result(true, 3), std::nullopt);
}

TEST(CollectionsMapClustersTest, OnlyClustersOnTheGlobeAreKept) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Latitude, longitude and whether the cluster stays. The limits themselves count as on the
    // globe. 1e308 is finite, so a test for finite numbers alone would let it through.
    const std::vector<std::tuple<double, double, bool>> rows = {
        {0, 0, true},       {90, 180, true},    {-90, -180, true}, {95, 10, false},   {1e308, 0, false},
        {-90.0001, 0, false}, {0, 180.5, false}, {0, -181, false},  {nan, 0, false},   {0, nan, false},
        {inf, 0, false},    {48.85, 2.35, true},
    };
    std::vector<ZorvaneLibraryMapCluster> clusters;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ZorvaneLibraryMapCluster cluster;
        // The index makes the id, so the comparison at the end shows which row went wrong and also
        // that the kept clusters stay in their order.
        cluster.id = "c" + std::to_string(i);
        cluster.latitude = std::get<0>(rows[i]);
        cluster.longitude = std::get<1>(rows[i]);
        clusters.push_back(cluster);
        if (std::get<2>(rows[i])) kept.push_back(cluster.id);
    }
    std::vector<std::string> result;
    for (const auto& cluster : validMapClusters(clusters)) result.push_back(cluster.id);
    EXPECT_EQ(result, kept);
}

TEST(CollectionsViewerFallbackTest, AQuarterOfTheWidthAtLeast48Centred) {
    // The side is the larger of a quarter of the width and 48, and each origin is half of what is
    // left over. For 390 by 844 the side is 97.5, x is (390 - 97.5) / 2 = 146.25 and y is (844 -
    // 97.5) / 2 = 373.25. A width that is not a number comes out like 0, with x at -24. A view
    // smaller than the square gives negative origins, which keep it centred.
    const std::vector<std::tuple<double, double, PhotoRect>> rows = {
        {390, 844, {146.25, 373.25, 97.5, 97.5}},
        {1024, 600, {384, 172, 256, 256}},
        {192, 100, {72, 26, 48, 48}},   // exactly 48
        {100, 100, {26, 26, 48, 48}},   // below: 48
        {0, 0, {-24, -24, 48, 48}},     // no size yet
        {std::nan(""), 200, {-24, 76, 48, 48}},
    };
    for (const auto& [width, height, expected] : rows) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        EXPECT_EQ(CollectionsViewerFallback::square(width, height), expected);
    }
}

}  // namespace
