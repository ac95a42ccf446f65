// What the Collections list shows, worked out from the root's state: the pinned shortcuts, the
// albums, the people section, the tiles' side; and the people screen's rename drafts.
#include "collections/CollectionsListContent.hpp"
#include "collections/CollectionsRootState.hpp"
#include "collections/PeopleDrafts.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

using Content = CollectionsListContent;

// The default id is stored without checking it against `ids`, so a test can name a default that no
// album has. Each album gets its id and the name "Album " plus that id, which keeps ids the only
// thing the assertions need to compare.
ZorvaneLibraryBootstrap bootstrap(std::string defaultID, std::vector<std::string> ids) {
    ZorvaneLibraryBootstrap made;
    made.defaultPersonalAlbumID = std::move(defaultID);
    for (const auto& id : ids) made.personalAlbums.push_back({id, "Album " + id, 1, {}, {}});
    return made;
}

// Leaving out `name` gives a person with no name at all, which is not the same as an empty one;
// the drafts test relies on this for "p3".
ZorvaneLibraryPerson person(const std::string& id, std::optional<std::string> name = std::nullopt) {
    ZorvaneLibraryPerson made;
    made.id = id;
    made.name = std::move(name);
    return made;
}

TEST(CollectionsListContentTest, PinsOnlyWhatHasContentInTheFixedOrder) {
    CollectionsRootState state;
    EXPECT_TRUE(Content::pinnedDestinations(state).empty());

    // A bootstrap that has loaded but holds no albums must count the same as one that is absent.
    state.bootstrap = bootstrap("none-matches", {});
    EXPECT_TRUE(Content::pinnedDestinations(state).empty()) << "no personal albums, no shortcut";

    // The state is filled in the reverse of the expected order, map first and links last, so a
    // result that followed the order of filling would fail.
    state.mapClusters.push_back({"c", 1, 2, 3, {}});
    state.recent.push_back({});
    state.bootstrap = bootstrap("b", {"a", "b"});
    state.links.push_back({});
    const auto all = Content::pinnedDestinations(state);
    EXPECT_EQ(all, (std::vector<PinnedDestination>{PinnedDestination::links, PinnedDestination::personal,
                                                   PinnedDestination::recent, PinnedDestination::map}));
    // The names are the tiles' album ids and markup names.
    std::vector<std::string> names;
    for (const PinnedDestination destination : all) names.push_back(Content::pinnedDestinationName(destination));
    EXPECT_EQ(names, (std::vector<std::string>{"links", "personal", "recent", "map"}));
    // Taking out the first and third shortcuts checks that the remaining two close up and keep
    // their relative order.
    state.links.clear();
    state.recent.clear();
    EXPECT_EQ(Content::pinnedDestinations(state),
              (std::vector<PinnedDestination>{PinnedDestination::personal, PinnedDestination::map}));
}

TEST(CollectionsListContentTest, ThePinnedAlbumIsTheDefaultElseTheFirst) {
    struct Row {
        std::optional<ZorvaneLibraryBootstrap> bootstrap;
        std::optional<std::string> pinned;
    };
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt},
        {bootstrap("b", {}), std::nullopt},
        {bootstrap("b", {"a", "b", "c"}), "b"},
        {bootstrap("gone", {"a", "b"}), "a"},
        // Exact comparison: a default differing in case matches none.
        {bootstrap("B", {"a", "b"}), "a"},
    };
    for (const auto& row : rows) {
        // Only the id is compared. Wrapping it in `std::optional` gives both branches of the
        // conditional one type, so "no album" can be matched against the row's `nullopt`.
        const auto pinned = Content::pinnedPersonalAlbum(row.bootstrap);
        EXPECT_EQ(pinned ? std::optional(pinned->id) : std::nullopt, row.pinned);
    }
}

// The whole kind has to match once case is ignored: "GALLERY" passes, "galleries" does not. A
// viewer's space is listed while an owner's "files" space is not, and the input order is kept.
TEST(CollectionsListContentTest, ListsGalleriesAlbumsAndPhotosInAnyCaseWhateverTheRole) {
    const std::vector<ZorvaneShareSpace> spaces = {
        {"1", "One", "GALLERY", "viewer"}, {"2", "Two", "files", "owner"}, {"3", "Three", "Album", "owner"},
        {"4", "Four", "photos", "editor"}, {"5", "Five", "galleries", "owner"},
    };
    std::vector<std::string> listed;
    for (const auto& space : Content::albumSpaces(spaces)) listed.push_back(space.id);
    EXPECT_EQ(listed, (std::vector<std::string>{"1", "3", "4"}));
}

TEST(CollectionsListContentTest, ThePeopleSectionFollowsRecognitionAndItsMode) {
    using State = Content::PeopleState;
    std::vector<ZorvaneLibraryPerson> twelve;
    // The ids run from "p0" to "p11", so a strip cut to eight ends at "p7".
    for (int index = 0; index < 12; ++index) twelve.push_back(person("p" + std::to_string(index)));
    struct Row {
        std::string name;
        ZorvaneLibraryPeopleResponse people;
        State state;
        std::size_t strip;
    };
    // State and strip are decided separately: with recognition off, twelve people still give a
    // strip of eight, so a strip with people in it does not mean the state is `people`. The mode
    // matters only when nobody is listed, and only the exact "cloud" gives `noPeopleIndexable`.
    const std::vector<Row> rows = {
        {"nothing loaded yet", {}, State::recognitionOff, 0},
        {"off, even with people", {false, "cloud", twelve}, State::recognitionOff, 8},
        {"on, nobody, cloud", {true, "cloud", {}}, State::noPeopleIndexable, 0},
        {"on, nobody, local", {true, "local", {}}, State::noPeople, 0},
        {"on, nobody, Cloud", {true, "Cloud", {}}, State::noPeople, 0},
        {"on, nobody, no mode", {true, std::nullopt, {}}, State::noPeople, 0},
        {"twelve people", {true, "cloud", twelve}, State::people, 8},
        {"three people", {true, "local", {twelve.begin(), twelve.begin() + 3}}, State::people, 3},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Content::peopleState(row.people), row.state) << row.name;
        const auto strip = Content::stripPeople(row.people);
        EXPECT_EQ(strip.size(), row.strip) << row.name;
        // `back()` on an empty vector is undefined, hence the guard. Matching the last id with the
        // one at the same position in the source shows that the strip ends where a cut from the
        // front would.
        if (!strip.empty()) {
            EXPECT_EQ(strip.back().id, row.people.people[strip.size() - 1].id) << row.name;
        }
    }
}

// The expected sides fit (width - 56) / 3, then clamped: 390 gives 334 / 3 = 111.33, 375 gives
// 106.33 and is raised to 108, 470 gives exactly 138, and 1024 is held there.
TEST(CollectionsListContentTest, TheTileSideIsAThirdOfTheWidthWithin108And138) {
    const std::vector<std::pair<double, double>> rows = {
        {320, 108}, {375, 108}, {390, 111.333333}, {430, 124.666667}, {470, 138}, {1024, 138},
    };
    // The tolerance covers the expected values, which are rounded to six decimals.
    for (const auto& [width, side] : rows) EXPECT_NEAR(Content::tileSide(width), side, 1e-5) << width;
}

TEST(PeopleDraftsTest, OpenTypeAndCloseWriteBothKeysOrNeither) {
    std::map<std::string, std::string> drafts{{"album.name", "kept"}};
    PeopleDrafts::write(drafts, "p2", "Ad");
    EXPECT_EQ(drafts, (std::map<std::string, std::string>{{"album.name", "kept"}, {"person.id", "p2"}, {"person.name", "Ad"}}));
    // Without a person id both keys are erased, even though a name is passed, and the unrelated
    // "album.name" entry stays.
    PeopleDrafts::write(drafts, std::nullopt, "Ada");
    EXPECT_EQ(drafts, (std::map<std::string, std::string>{{"album.name", "kept"}}));
}

// "p2" is listed twice so that the index shows which one was chosen: 1 for "Grace", not 2 for
// "Twin".
TEST(PeopleDraftsTest, ReopensForTheFirstListedPersonTheDraftsName) {
    const std::vector<ZorvaneLibraryPerson> people = {person("p1", "Ada"), person("p2", "Grace"), person("p2", "Twin"),
                                                      person("p3")};
    using Drafts = std::map<std::string, std::string>;
    using Restored = PeopleDrafts::Restored;
    struct Row {
        std::string name;
        Drafts drafts;
        std::optional<Restored> restored;
    };
    // A stored text wins even when empty, so "p1" with "" restores "" and not "Ada". Only a
    // missing "person.name" key falls back to the listed name, and then to an empty text. Without
    // a "person.id" that is still listed, nothing is restored.
    const std::vector<Row> rows = {
        {"no drafts", {}, std::nullopt},
        {"a name alone", {{"person.name", "x"}}, std::nullopt},
        {"the typed text", {{"person.id", "p2"}, {"person.name", "Gra"}}, Restored{1, "Gra"}},
        {"an empty text stays empty", {{"person.id", "p1"}, {"person.name", ""}}, Restored{0, ""}},
        {"no text: the person's name", {{"person.id", "p1"}}, Restored{0, "Ada"}},
        {"no text, no name: empty", {{"person.id", "p3"}}, Restored{3, ""}},
        {"a person no longer listed", {{"person.id", "gone"}, {"person.name", "x"}}, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(PeopleDrafts::restored(row.drafts, people), row.restored) << row.name;
}

}  // namespace
