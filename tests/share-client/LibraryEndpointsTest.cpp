// The library, item and account endpoints against the HTTPS test server with real library state:
// what the server received, what the client returned, and what the server kept.
#include "support/ShareClientFixture.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/crypto/Sha256.hpp"
#include "share-client/ZorvaneShareMediaAccess.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"
#include "support/ZorvaneLibraryServerState.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Keeps the order of the items, so a comparison with an expected list checks the sorting as well
// as the selection. No items give [] and not null.
json itemIDs(const std::vector<ZorvaneShareItem>& items) {
    json ids = json::array();
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

// Seeds one library on the test server and connects a client to it before each test. GoogleTest
// builds a new fixture object for each test, so changes made by one test don't reach the next;
// within a test, the table rows share the same library and build on each other.
class LibraryEndpoints : public ShareClientFixture {
protected:
    LibraryEndpoints() {
        mountLibraryRoutes(server, library);
        library.setPersonalVault("vault", "album-default");
        library.addSpace("space-1", "Photos", "owner");
        library.addSpace("shared-view", "Family", "viewer");
        library.addSpace("shared-edit", "Team", "editor");
        // The capture times run against the order of insertion on purpose: sorted by capture the
        // three items come as i2 (1000), i/3 (2000), i1 (3000), while sorted by storage i1 comes
        // first. A test can so tell which sort was applied.
        library.addItem("vault", {{"id", "i1"}, {"kind", "photo"}, {"name", "a.jpg"}, {"media_type", "still"}, {"capture_time", 3000}});
        library.addItem("vault", {{"id", "i2"}, {"kind", "video"}, {"name", "b.mov"}, {"media_type", "video"}, {"capture_time", 1000}});
        // The slash in the id must travel as %2F, or the server would see two path segments.
        library.addItem("vault", {{"id", "i/3"}, {"kind", "file"}, {"name", "c.vessa"}, {"media_type", "vessa"}, {"capture_time", 2000}});
        library.addItem("space-1", {{"id", "folder-1"}, {"kind", "folder"}, {"name", "Trip"}});
        // Lies inside folder-1, so a listing of space-1 without a parent shows only the folder. It
        // has no capture time and comes out ahead of the dated items in a capture sort.
        library.addItem("space-1", {{"id", "i4"}, {"kind", "photo"}, {"media_type", "still"}}, "folder-1");
        library.addItem("shared-view", {{"id", "v1"}, {"kind", "photo"}});
        library.addPersonalAlbum("album-default", "Default", 1);
        library.addPersonalAlbum("album-trips", "Trips", 50);
        library.addItemToPersonalAlbum("album-trips", "i1");
        library.addPerson({{"id", "p1"}, {"name", "Ada"}, {"pinned", 0}, {"face_count", 3}});
        // The map tests depend on these positions. The region with latitudes 40 to 60.25 and
        // longitudes 0.5 to 20 holds c1 at 52.5, 13.4 but not c2 at -33.9, 151.2, so it returns
        // one cluster and the whole world returns two.
        library.addCluster("c1", 52.5, 13.4, 7, "i1");
        library.addCluster("c2", -33.9, 151.2, 2, "i2");
        library.addFavorite("i2");
        library.addPasskey("pk 1");
    }

    void SetUp() override {
        client = makeClient();
        sessionValue = connectWithNewSession(*client);
        // Changes need the token, so its absence is a fatal failure here: GoogleTest then skips
        // the test body, and the rows don't fail one after another for the same reason.
        ASSERT_TRUE(client->authenticatedTransport().csrfToken());
    }

    // The requests of the library routes since the last clearLog (identity look-ups left out).
    std::vector<TestRequest> libraryRequests() {
        std::vector<TestRequest> found;
        for (const auto& request : server.http().requests()) {
            // Compares the path alone, since the query is held in a field of its own. Tests that
            // must prove that nothing at all was sent read server.http().requests() directly
            // instead.
            if (request.path != "/api/me") found.push_back(request);
        }
        return found;
    }

    // The same call from a task, with the back-off of the manual clock run through.
    template <class T>
    T run(std::function<T()> call) {
        return runAdvancing<T>(std::move(call));
    }

    RedirectedRoots roots;
    ZorvaneLibraryServerState library{std::string(HttpsTestServer::mediaHost)};
    // Members are destroyed in reverse order, so the client goes before the library state and the
    // redirected roots declared above it. Keep it below them.
    std::unique_ptr<ZorvaneShareClient> client;
    std::string sessionValue;
};

struct ExpectedRequest {
    std::string method;
    // The path and query exactly as sent.
    std::string target;
    // Absent: no body at all (and no Content-Type); present: a JSON body with Content-Type.
    std::optional<json> body;
    // True: the X-CSRF-Token header must equal the token of the current session. False: the header
    // must be absent, so a read that sends a token fails too.
    bool csrf;
};

// A read carries neither a body nor a token.
ExpectedRequest read(std::string target) { return {"GET", std::move(target), std::nullopt, false}; }
// A change carries the token whether or not it has a body. Passing nullopt and json::object() are
// different expectations: the first means no body and no Content-Type, as for the favourites, the
// second a body of {}, as for the reindex call.
ExpectedRequest change(std::string method, std::string target, std::optional<json> body) {
    return {std::move(method), std::move(target), std::move(body), true};
}

// Walks a table of calls in order against one library, so the rows are not independent. "read the
// cover back" needs the cover chosen just before it, "copy again" needs the first copy, and
// unmarking i2 leaves exactly i1 because an earlier row marked it. Put a new row where the state
// it leaves behind can't disturb the later ones.
TEST_F(LibraryEndpoints, EachEndpointSendsItsRequestAndDecodesTheAnswer) {
    struct Row {
        const char* name;
        // Turns the typed answer into JSON so that one table can hold endpoints with different
        // return types. Calls that return nothing give json(nullptr), which the row expects as
        // nullptr.
        std::function<json(ZorvaneShareClient&)> call;
        ExpectedRequest request;
        json result;
        // What the server must hold afterwards.
        std::function<void(const ZorvaneLibraryServerState&)> kept = [](const auto&) {};
    };
    // In a json brace list even a single value makes an array: json{"i2"} is ["i2"], whereas
    // json("i4") is the plain string. The two spellings are not interchangeable in the result
    // column. The recent uploads come newest first: v1 was added last and i4 before it, so a limit
    // of 2 gives v1, i4.
    const std::vector<Row> rows = {
        {"spaces",
         [](ZorvaneShareClient& c) {
             json spaces = json::array();
             for (const auto& space : c.spaces()) spaces.push_back({space.id, space.kind, space.role});
             return spaces;
         },
         read("/api/spaces"), json{{"space-1", "gallery", "owner"}}},
        {"favourite ids", [](ZorvaneShareClient& c) { return json(c.favoriteItemIDs()); },
         read("/api/library/favorites"), json{"i2"}},
        {"recent uploads up to a limit", [](ZorvaneShareClient& c) { return itemIDs(c.recentUploads(2)); },
         read("/api/library/recent-uploads?limit=2"), json{"v1", "i4"}},
        {"people",
         [](ZorvaneShareClient& c) {
             const auto answer = c.people();
             json people = json::array();
             // The name is dereferenced without a check, which holds because the one seeded person
             // has a name. The same row expects an answer with recognition switched off and no
             // mode, since no earlier row has touched those preferences.
             for (const auto& person : answer.people) people.push_back({person.id, *person.name, person.faceCount});
             return json{answer.enabled, answer.mode.has_value(), people};
         },
         read("/api/library/people"), json{false, false, {{"p1", "Ada", 3}}}},
        {"bootstrap",
         [](ZorvaneShareClient& c) {
             const auto bootstrap = c.libraryBootstrap();
             json albums = json::array();
             for (const auto& album : bootstrap.personalAlbums) albums.push_back(album.name);
             return json{bootstrap.personalVaultSpaceID, bootstrap.defaultPersonalAlbumID, bootstrap.preferences.photosSort,
                         albums};
         },
         read("/api/library/bootstrap"),
         json{"vault", "album-default", "capture", {"Default", "Trips"}}},
        {"photos filtered by personal albums",
         [](ZorvaneShareClient& c) {
             // The tokens are passed with album-trips first but sent in sorted order, with the
             // colon as %3A and the comma as %2C. The same selection so gives the same address in
             // whatever order it was made. album-default holds no items, which leaves i1 from
             // album-trips as the only photo.
             const auto page = c.libraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all,
                                               {"p:album-trips", "p:album-default"});
             return json{itemIDs(page.items), *page.appliedAlbums};
         },
         read("/api/library/photos?sort=capture&type=all&albums=p%3Aalbum-default%2Cp%3Aalbum-trips"),
         json{{"i1"}, {"p:album-default", "p:album-trips"}}},
        {"photos filtered by a shared album, unknown and bare tokens not applied",
         [](ZorvaneShareClient& c) {
             // Five tokens are sent, but the answer names only the two that fit: p:album-trips
             // brings i1 and s:shared-view brings v1. p:gone names no album, s:album-trips has the
             // wrong prefix and album-trips has none. v1 has no capture time, so it precedes i1.
             const auto page = c.libraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all,
                                               {"s:shared-view", "p:album-trips", "p:gone", "s:album-trips", "album-trips"});
             // Both inner lists hold exactly two strings here, and a json brace list made up only
             // of such pairs becomes an object, not an array. The comparison works because the
             // expected value is written as the same kind of brace list and turns into the same
             // object. Changing one side to json::array would make the row fail.
             return json{itemIDs(page.items), *page.appliedAlbums};
         },
         read("/api/library/photos?sort=capture&type=all&albums=album-trips%2Cp%3Aalbum-trips%2Cp%3Agone%2Cs%3Aalbum-trips%2Cs%3Ashared-view"),
         json{{"v1", "i1"}, {"p:album-trips", "s:shared-view"}}},
        {"photos without albums, oldest capture first",
         [](ZorvaneShareClient& c) {
             // Without albums the client leaves the parameter out altogether and the answer has no
             // applied list. The order is i4 without a time, then 1000, 2000 and 3000. v1 is
             // missing: the item in the space shared for viewing appears only when its album is
             // asked for.
             const auto page = c.libraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all, {});
             return json{itemIDs(page.items), page.appliedAlbums.has_value()};
         },
         read("/api/library/photos?sort=capture&type=all"),
         json{{"i4", "i2", "i/3", "i1"}, false}},
        {"photos of one media type",
         [](ZorvaneShareClient& c) {
             return itemIDs(c.libraryPhotos(ZorvaneLibrarySort::saved, ZorvaneLibraryMediaFilter::vessa, {}).items);
         },
         read("/api/library/photos?sort=saved&type=vessa"),
         json{"i/3"}},
        {"photos oldest stored first",
         [](ZorvaneShareClient& c) {
             // The saved sort goes by insertion: i1 was added before i4. A capture sort would put
             // i4 first, so this row tells the two apart.
             return itemIDs(c.libraryPhotos(ZorvaneLibrarySort::saved, ZorvaneLibraryMediaFilter::still, {}).items);
         },
         read("/api/library/photos?sort=saved&type=still"),
         json{"i1", "i4"}},
        {"personal album items", [](ZorvaneShareClient& c) { return itemIDs(c.personalAlbumItems("album-trips")); },
         read("/api/library/personal-albums/album-trips/items"), json{"i1"}},
        {"space items", [](ZorvaneShareClient& c) { return itemIDs(c.items("space-1", std::nullopt)); },
         read("/api/spaces/space-1/items"), json{"folder-1"}},
        {"folder items", [](ZorvaneShareClient& c) { return itemIDs(c.items("space-1", "folder-1")); },
         read("/api/spaces/space-1/items?parent_id=folder-1"), json{"i4"}},
        {"map of the whole world",
         [](ZorvaneShareClient& c) {
             json clusters = json::array();
             // Whole numbers must be written with a decimal part, 90 as 90.0 and a zoom of 3 as
             // 3.0, because the target is compared as text.
             for (const auto& cluster : c.libraryMap(90, -90, 180, -180, 3)) {
                 clusters.push_back({cluster.id, cluster.count, cluster.item.id});
             }
             return clusters;
         },
         read("/api/library/map?north=90.0&south=-90.0&east=180.0&west=-180.0&zoom=3.0"),
         json{{"c1", 7, "i1"}, {"c2", 2, "i2"}}},
        {"map of a region",
         [](ZorvaneShareClient& c) { return json(c.libraryMap(60.25, 40, 20, 0.5, 7.5).size()); },
         read("/api/library/map?north=60.25&south=40.0&east=20.0&west=0.5&zoom=7.5"), json(1)},
        {"filter preference alone",
         [](ZorvaneShareClient& c) {
             // Only the arguments that were given become members of the body. A null or a default
             // for the others would fail the comparison of the whole body and could reset
             // preferences the user never touched.
             c.updateLibraryPreferences(std::nullopt, ZorvaneLibraryMediaFilter::vessa, std::nullopt, std::nullopt);
             return json(nullptr);
         },
         change("PUT", "/api/library/preferences", json{{"photos_filter", "vessa"}}), nullptr,
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ(s.preferences()["photos_filter"], "vessa"); }},
        {"people on with a mode",
         [](ZorvaneShareClient& c) {
             c.updateLibraryPreferences(std::nullopt, std::nullopt, true, "local");
             return json(nullptr);
         },
         change("PUT", "/api/library/preferences", json{{"people_enabled", true}, {"people_mode", "local"}}), nullptr,
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ(s.preferences()["people_mode"], "local"); }},
        {"no preference given",
         [](ZorvaneShareClient& c) {
             // Even with nothing to change, the call sends its PUT with an empty object; it
             // doesn't return early. The row expects one request like the others.
             c.updateLibraryPreferences(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
             return json(nullptr);
         },
         change("PUT", "/api/library/preferences", json::object()), nullptr},
        {"rename a person",
         [](ZorvaneShareClient& c) {
             // The body must hold the name alone. The check that pinned is still 0 shows that a
             // rename leaves the pin as it was.
             c.updatePerson("p1", "Grace", std::nullopt);
             return json(nullptr);
         },
         change("PATCH", "/api/library/people/p1", json{{"name", "Grace"}}), nullptr,
         [](const ZorvaneLibraryServerState& s) {
             EXPECT_EQ((*s.person("p1"))["name"], "Grace");
             EXPECT_EQ((*s.person("p1"))["pinned"], 0);
         }},
        {"pin a person",
         [](ZorvaneShareClient& c) {
             // The client sends a JSON boolean while the server state keeps 1, so the request and
             // the stored value are checked against different types.
             c.updatePerson("p1", std::nullopt, true);
             return json(nullptr);
         },
         change("PATCH", "/api/library/people/p1", json{{"pinned", true}}), nullptr,
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ((*s.person("p1"))["pinned"], 1); }},
        {"re-run people recognition",
         [](ZorvaneShareClient& c) {
             c.reindexPeople();
             return json(nullptr);
         },
         change("POST", "/api/library/people/reindex", json::object()), nullptr,
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ(s.reindexCount(), 1); }},
        {"create a personal album",
         [](ZorvaneShareClient& c) {
             const auto album = c.createPersonalAlbum("Summer");
             return json{album.name, album.itemCount};
         },
         change("POST", "/api/library/personal-albums", json{{"name", "Summer"}}), json{"Summer", 0},
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ(s.personalAlbumIDs().size(), 3u); }},
        {"add an item to an album",
         [](ZorvaneShareClient& c) {
             c.addItem("i2", "album-trips");
             return json(nullptr);
         },
         change("POST", "/api/library/personal-albums/album-trips/items", json{{"item_id", "i2"}}), nullptr,
         [](const ZorvaneLibraryServerState& s) {
             EXPECT_EQ(s.personalAlbumItems("album-trips"), (std::vector<std::string>{"i1", "i2"}));
         }},
        {"mark a favourite",
         [](ZorvaneShareClient& c) {
             // The favourite is expressed by the method and the path alone, with no body. The
             // server appends to its list: i2 was seeded, so i1 comes second.
             c.setFavorite("i1", true);
             return json(nullptr);
         },
         change("PUT", "/api/library/items/i1/favorite", std::nullopt), nullptr,
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ(s.favorites(), (std::vector<std::string>{"i2", "i1"})); }},
        {"unmark a favourite",
         [](ZorvaneShareClient& c) {
             c.setFavorite("i2", false);
             return json(nullptr);
         },
         change("DELETE", "/api/library/items/i2/favorite", std::nullopt), nullptr,
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ(s.favorites(), (std::vector<std::string>{"i1"})); }},
        {"a space without cover",
         [](ZorvaneShareClient& c) { return json(c.spaceCover("space-1").has_value()); },
         read("/api/spaces/space-1/cover"), json(false)},
        {"choose a space cover",
         [](ZorvaneShareClient& c) { return json(c.setSpaceCover("space-1", "i4").id); },
         change("PUT", "/api/spaces/space-1/cover", json{{"item_id", "i4"}}), json("i4"),
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ(s.spaceCover("space-1"), "i4"); }},
        {"read the cover back", [](ZorvaneShareClient& c) { return json(c.spaceCover("space-1")->id); },
         read("/api/spaces/space-1/cover"), json("i4")},
        {"copy to a space",
         [](ZorvaneShareClient& c) { return json(c.copyItem("i4", "shared-edit")); },
         change("POST", "/api/items/i4/copy-to-space", json{{"destination_space_id", "shared-edit"}}), json(false),
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ(s.spaceItems("shared-edit").size(), 1u); }},
        {"copy again reuses the copy",
         [](ZorvaneShareClient& c) { return json(c.copyItem("i4", "shared-edit")); },
         change("POST", "/api/items/i4/copy-to-space", json{{"destination_space_id", "shared-edit"}}), json(true),
         [](const ZorvaneLibraryServerState& s) { EXPECT_EQ(s.spaceItems("shared-edit").size(), 1u); }},
        {"delete an item whose id holds a slash",
         [](ZorvaneShareClient& c) {
             // If the slash were sent bare, the path would have one segment more and would not
             // name this item. The check on i1 shows that no other item was removed in its place.
             c.deleteItem("i/3");
             return json(nullptr);
         },
         change("DELETE", "/api/items/i%2F3", std::nullopt), nullptr,
         [](const ZorvaneLibraryServerState& s) {
             EXPECT_FALSE(s.hasItem("i/3"));
             EXPECT_TRUE(s.hasItem("i1"));
         }},
        {"revoke a passkey",
         [](ZorvaneShareClient& c) {
             c.revokePasskey("pk 1");
             return json(nullptr);
         },
         change("POST", "/api/account/passkeys/pk%201/revoke", json::object()), nullptr,
         [](const ZorvaneLibraryServerState& s) { EXPECT_TRUE(s.passkeyIDs().empty()); }},
        {"create a download link",
         [](ZorvaneShareClient& c) {
             // The repeated i1 is dropped while the order of first appearance is kept: i1, i2, i1
             // is sent as i1, i2 and the link counts 2 items. The row gives no expected body,
             // because the body holds a random key; the loop below checks it in a branch of its
             // own.
             const auto link = c.createDownloadLink({"i1", "i2", "i1"}, "Trip", 604800);
             return json{link.label, link.itemCount, link.url.rfind("https://", 0) == 0};
         },
         change("POST", "/api/library/download-links", std::nullopt), json{"Trip", 2, true},
         [](const ZorvaneLibraryServerState& s) {
             // A fatal assertion returns only from the lambda it stands in. It protects the index
             // below, but the loop over the rows goes on.
             ASSERT_EQ(s.downloadLinks().size(), 1u);
             EXPECT_EQ(s.downloadLinks()[0]["item_ids"], json({"i1", "i2"}));
         }},
        {"download links",
         [](ZorvaneShareClient& c) {
             json links = json::array();
             // Each link becomes a list of label and count. The expected side has to spell out
             // json::array, because json{{"Trip", 2}} would be read as the object {"Trip": 2}. The
             // link itself comes from the row before.
             for (const auto& link : c.downloadLinks()) links.push_back({*link.label, link.itemCount});
             return links;
         },
         read("/api/library/download-links"), json::array({json{"Trip", 2}})},
        {"signed media address",
         [](ZorvaneShareClient& c) { return json(c.signedMediaViewURL("i1").toString()); },
         read("/api/items/i1/view"),
         json("https://" + std::string(HttpsTestServer::mediaHost) + "/media/view/i1?exp=1900000000&sig=c2lnbmVk")},
    };

    // Read once, because the rows share one session. A row that signed in again would leave this
    // token stale for the rows after it.
    const std::string token = server.csrfToken(sessionValue);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so that the single request expected below can only come from this
        // row's call.
        server.http().clearLog();
        json result;
        // Fatal on purpose: a call that throws may leave out a change that later rows build on.
        ASSERT_NO_THROW(result = row.call(*client));
        EXPECT_EQ(result, row.result);
        // Called without a test for presence, since rows without a server-side check carry a
        // default that does nothing.
        row.kept(library);

        const auto requests = libraryRequests();
        // Must stay fatal, because front() on an empty vector is undefined. A count of 1 also
        // rules out hidden retries and extra look-ups.
        ASSERT_EQ(requests.size(), 1u);
        const TestRequest& sent = requests.front();
        EXPECT_EQ(sent.method, row.request.method);
        // The question mark is added only when there is a query, so an address without one is
        // compared without a trailing mark.
        EXPECT_EQ(sent.query.empty() ? sent.path : sent.path + "?" + sent.query, row.request.target);
        EXPECT_EQ(sent.headers.value("X-CSRF-Token"), row.request.csrf ? std::optional(token) : std::nullopt);
        if (row.request.method == "POST" && row.request.target == "/api/library/download-links") {
            // The key is random: check its form and the rest of the body.
            json body = json::parse(sent.body);
            EXPECT_TRUE(isLowerHex(body["client_key"].get<std::string>(), 32));
            // With the key taken out, the rest is compared as a whole, so an extra or missing
            // member fails as well as a wrong value.
            body.erase("client_key");
            EXPECT_EQ(body, (json{{"item_ids", {"i1", "i2"}}, {"label", "Trip"}, {"expires_in", 604800}}));
            EXPECT_EQ(sent.headers.value("Content-Type"), "application/json");
        } else if (row.request.body) {
            EXPECT_EQ(sent.headers.value("Content-Type"), "application/json");
            EXPECT_EQ(json::parse(sent.body), *row.request.body);
        } else {
            EXPECT_EQ(sent.headers.value("Content-Type"), std::nullopt);
            EXPECT_TRUE(sent.body.empty());
        }
    }
}

TEST_F(LibraryEndpoints, AServerThatDoesNotFilterByAlbumSaysNothingAboutAlbums) {
    // The unfiltered list comes back although two albums were asked for. The absent applied list
    // is what lets a caller tell this apart from a server that did filter; an empty list in its
    // place would claim that filtering took place.
    library.setAppliesAlbumFilters(false);
    const auto page =
        client->libraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all, {"p:album-trips", "s:shared-view"});
    EXPECT_EQ(itemIDs(page.items), (json{"i4", "i2", "i/3", "i1"}));
    EXPECT_FALSE(page.appliedAlbums);
}

TEST_F(LibraryEndpoints, FailuresAreReportedAsTheServerMeantThem) {
    struct Row {
        const char* name;
        // Faults scripted on the route the call uses: method, path pattern, steps.
        std::optional<std::tuple<std::string, std::string, std::vector<TestFault>>> script;
        // Makes the one call whose failure is under test. Its result is ignored, since the row
        // counts as failed if the call returns at all.
        std::function<void(ZorvaneShareClient&)> call;
        ZorvaneShareError::Kind kind;
        // Compared only when the kind is badResponse; the other kinds write 0 here as a filler.
        int status;
        // A fragment of the error's description.
        std::string text;
        // Requests that reached the library routes. 0 marks input the client refuses before
        // sending, such as an album id with a comma, which would read as two ids in the joined
        // list.
        std::size_t requests;
        // The back-off waits this call makes on the manual clock. {750ms} means one retry, an
        // empty list means none.
        std::vector<Duration> sleeps;
        std::function<void(const ZorvaneLibraryServerState&)> kept = [](const auto&) {};
    };
    using K = ZorvaneShareError::Kind;
    const std::string outcomeText = "The request may have succeeded on the server. Confirm the result before retrying.";
    // The rows fix which calls may be repeated. Reads and adding an item to an album are tried
    // once more after a 503 and then report badResponse. Creating an album is sent once, since a
    // repeat could make a second one: 503, 429 and a lost answer give outcomeUnknown, while 409 is
    // a plain refusal. The order matters: the 503 row expects the 2 seeded albums, and the lost
    // answer later raises the count to 3.
    const std::vector<Row> rows = {
        {"unknown album", std::nullopt, [](auto& c) { c.personalAlbumItems("nope"); }, K::badResponse, 404,
         "Album not found", 1, {}},
        {"deleting in a space the account may only view", std::nullopt, [](auto& c) { c.deleteItem("v1"); },
         K::badResponse, 403, "Only owners and editors", 1, {},
         [](const auto& s) { EXPECT_TRUE(s.hasItem("v1")); }},
        {"copying into a space the account may only view", std::nullopt,
         [](auto& c) { c.copyItem("i1", "shared-view"); }, K::badResponse, 403, "Only owners and editors", 1, {},
         [](const auto& s) { EXPECT_TRUE(s.spaceItems("shared-view").size() == 1); }},
        {"503 on both attempts of a read",
         std::tuple{"GET", "/api/library/bootstrap", std::vector{TestFault::answer(503, R"({"message":"busy"})")}},
         [](auto& c) { c.libraryBootstrap(); }, K::badResponse, 503, "busy", 2, {750ms}},
        {"503 to an album create is not repeated",
         std::tuple{"POST", "/api/library/personal-albums", std::vector{TestFault::answer(503)}},
         [](auto& c) { c.createPersonalAlbum("Again"); }, K::outcomeUnknown, 0, outcomeText, 1, {},
         [](const auto& s) { EXPECT_EQ(s.personalAlbumIDs().size(), 2u); }},
        {"429 to an album create",
         std::tuple{"POST", "/api/library/personal-albums", std::vector{TestFault::answer(429)}},
         [](auto& c) { c.createPersonalAlbum("Again"); }, K::outcomeUnknown, 0, outcomeText, 1, {}},
        {"409 to an album create is a refusal",
         std::tuple{"POST", "/api/library/personal-albums",
                    std::vector{TestFault::answer(409, R"({"detail":{"message":"An album of that name exists"}})")}},
         [](auto& c) { c.createPersonalAlbum("Default"); }, K::badResponse, 409, "An album of that name exists", 1, {}},
        {"answer lost after the album was made",
         std::tuple{"POST", "/api/library/personal-albums", std::vector{TestFault::dropAfterHandling()}},
         [](auto& c) { c.createPersonalAlbum("Lost"); }, K::outcomeUnknown, 0, outcomeText, 1, {},
         [](const auto& s) { EXPECT_EQ(s.personalAlbumIDs().size(), 3u); }},
        {"album answer that is no album",
         std::tuple{"POST", "/api/library/personal-albums", std::vector{TestFault::answer(201, R"({"id":"x"})")}},
         [](auto& c) { c.createPersonalAlbum("X"); }, K::invalidResponse, 0, "album", 1, {}},
        {"503 to adding an item is repeated once",
         std::tuple{"POST", "/api/library/personal-albums/.+/items", std::vector{TestFault::answer(503)}},
         [](auto& c) { c.addItem("i2", "album-trips"); }, K::badResponse, 503, "", 2, {750ms},
         [](const auto& s) { EXPECT_EQ(s.personalAlbumItems("album-trips").size(), 1u); }},
        {"spaces answer without its list",
         std::tuple{"GET", "/api/spaces", std::vector{TestFault::answer(200, R"({"items":[]})")}},
         [](auto& c) { c.spaces(); }, K::invalidResponse, 0, "spaces", 1, {}},
        {"503 on both attempts of the favourites",
         std::tuple{"GET", "/api/library/favorites", std::vector{TestFault::answer(503, R"({"message":"busy"})")}},
         [](auto& c) { c.favoriteItemIDs(); }, K::badResponse, 503, "busy", 2, {750ms}},
        {"people answer that is a list",
         std::tuple{"GET", "/api/library/people", std::vector{TestFault::answer(200, "[]")}},
         [](auto& c) { c.people(); }, K::invalidResponse, 0, "", 1, {}},
        {"download links with a link that is no object",
         std::tuple{"GET", "/api/library/download-links", std::vector{TestFault::answer(200, R"({"links":[1]})")}},
         [](auto& c) { c.downloadLinks(); }, K::invalidResponse, 0, "links", 1, {}},
        {"recent uploads refused",
         std::tuple{"GET", "/api/library/recent-uploads", std::vector{TestFault::answer(403, R"({"detail":"No"})")}},
         [](auto& c) { c.recentUploads(120); }, K::badResponse, 403, "No", 1, {}},
        {"bootstrap wrapped in another member",
         std::tuple{"GET", "/api/library/bootstrap", std::vector{TestFault::answer(200, R"({"bootstrap":{}})")}},
         [](auto& c) { c.libraryBootstrap(); }, K::invalidResponse, 0, "personal_vault_space_id", 1, {}},
        {"photos answer that is not JSON",
         std::tuple{"GET", "/api/library/photos", std::vector{TestFault::answer(200, "<html>")}},
         [](auto& c) { c.libraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all, {}); },
         K::invalidResponse, 0, "not valid JSON", 1, {}},
        {"cover answer without the cover",
         std::tuple{"PUT", "/api/spaces/[^/]+/cover", std::vector{TestFault::answer(200, R"({"cover":null})")}},
         [](auto& c) { c.setSpaceCover("space-1", "i4"); }, K::invalidResponse, 0,
         "Zorvane Share response is invalid: server did not return the selected Album cover", 1, {}},
        {"copy answer without reused",
         std::tuple{"POST", "/api/items/[^/]+/copy-to-space", std::vector{TestFault::answer(200, R"({"item_id":"x"})")}},
         [](auto& c) { c.copyItem("i4", "shared-edit"); }, K::invalidResponse, 0, "reused", 1, {}},
        {"album ids that would split", std::nullopt,
         [](auto& c) { c.libraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all, {"a,b"}); },
         K::invalidResponse, 0, "album identifier", 0, {}},
        {"an identifier that is a path step", std::nullopt, [](auto& c) { c.deleteItem(".."); }, K::invalidResponse, 0,
         "identifier", 0, {}, [](const auto& s) { EXPECT_TRUE(s.hasItem("i1")); }},
        {"an empty identifier", std::nullopt, [](auto& c) { c.items("", std::nullopt); }, K::invalidResponse, 0,
         "identifier", 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The scripts below stay in force after their first use, so one left over from the
        // previous row would answer this row's call.
        server.http().clearScripts();
        server.http().clearLog();
        if (row.script) {
            const auto& [method, pattern, steps] = *row.script;
            // The last argument keeps the script answering once its steps are used up. That is why
            // a row with a single 503 step can expect 2 requests that both fail.
            server.http().script(method, pattern, steps, true);
        }
        // The clock's list of waits grows through the whole test. Remembering its length here lets
        // the check below compare only the waits this row added.
        const std::size_t sleepsBefore = clock.sleeps().size();
        try {
            // Goes through run so that the clock is moved on while the call waits; a retry row
            // then needs no real 750 ms. The 0 is there only because the helper has to return a
            // value.
            run<int>([&] {
                row.call(*client);
                return 0;
            });
            // Non-fatal, so the request count, the waits and the server state of the row are still
            // checked. An exception of any type other than ZorvaneShareError passes the catch and
            // ends the test.
            ADD_FAILURE() << "no error";
        } catch (const ZorvaneShareError& error) {
            EXPECT_EQ(error.kind(), row.kind);
            if (row.kind == K::badResponse) {
                EXPECT_EQ(error.status(), row.status);
            }
            EXPECT_NE(error.errorDescription().find(row.text), std::string::npos) << error.errorDescription();
        }
        EXPECT_EQ(libraryRequests().size(), row.requests);
        const auto sleeps = clock.sleeps();
        EXPECT_EQ(std::vector<Duration>(sleeps.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), sleeps.end()), row.sleeps);
        row.kept(library);
    }
}

TEST_F(LibraryEndpoints, TransientFailuresOfRepeatableCallsAreRetried) {
    // A 502 and then success: one retry after 0.75 s.
    server.http().script("POST", "/api/items/[^/]+/copy-to-space", {TestFault::answer(502)});
    // False means that the copy is a new one and not a reused one: the attempt answered with 502
    // had not made a copy yet.
    EXPECT_FALSE(run<bool>([&] { return client->copyItem("i4", "shared-edit"); }));
    // An answer lost after a favourite was set: the repeat finds it set and succeeds.
    server.http().clearLog();
    // The server carries out the change and then drops the connection, so the client can't know
    // that it took effect. Repeating is harmless because setting a favourite twice leaves the same
    // state.
    server.http().script("PUT", "/api/library/items/[^/]+/favorite", {TestFault::dropAfterHandling()});
    run<int>([&] {
        client->setFavorite("i1", true);
        return 0;
    });
    EXPECT_EQ(libraryRequests().size(), 2u);
    // The list holds i1 once although the request arrived twice.
    EXPECT_EQ(library.favorites(), (std::vector<std::string>{"i2", "i1"}));
}

TEST_F(LibraryEndpoints, ChangesNeedATokenAndSendNothingWithoutOne) {
    // A client that never connected has no CSRF token.
    auto fresh = makeClient();
    // The fixture's own client has already signed in and left requests in the log, so the log is
    // cleared after the setup and before the calls.
    server.http().clearLog();
    // The first entry also fixes an order of checks: with nothing selected and no token, the error
    // is the missing token. With a token the same call reports that at least one item has to be
    // selected, as the pending-key test shows.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"download link with nothing selected", [&] { fresh->createDownloadLink({}, "", 604800); }},
        {"album", [&] { fresh->createPersonalAlbum("A"); }},
        {"preferences", [&] { fresh->updateLibraryPreferences(ZorvaneLibrarySort::saved, std::nullopt, std::nullopt, std::nullopt); }},
        {"favourite", [&] { fresh->setFavorite("i1", true); }},
        {"delete", [&] { fresh->deleteItem("i1"); }},
        {"cover", [&] { fresh->setSpaceCover("space-1", "i4"); }},
        {"copy", [&] { fresh->copyItem("i1", "space-1"); }},
        {"person", [&] { fresh->updatePerson("p1", "X", std::nullopt); }},
        {"reindex", [&] { fresh->reindexPeople(); }},
        {"add item", [&] { fresh->addItem("i1", "album-trips"); }},
        {"revoke", [&] { fresh->revokePasskey("pk 1"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorKind(call), ZorvaneShareError::Kind::csrfMissing);
    }
    // Looks at the unfiltered log, so an identity look-up to fetch a token would fail the test
    // too.
    EXPECT_TRUE(server.http().requests().empty());
}

TEST_F(LibraryEndpoints, AFailedTokenRefreshIsNotReportedAsAPossibleCreate) {
    // The server refuses the token; getting a new one then fails with an unusable identity
    // answer. The album was certainly not made, so the error says what went wrong.
    server.rejectNextCsrfChecks(1);
    // Repeats for as long as the test runs, so that a second attempt to refresh the token can't
    // succeed by chance.
    server.http().script("GET", "/api/me", {TestFault::answer(200, R"({"unexpected":true})")}, true);
    // The token is checked before the album is made, so a refused token proves that nothing was
    // created. Reporting outcomeUnknown would send the user looking for an album that can't exist.
    EXPECT_EQ(errorKind([&] { client->createPersonalAlbum("Never"); }), ZorvaneShareError::Kind::invalidResponse);
    EXPECT_EQ(library.personalAlbumIDs().size(), 2u);
}

// Follows the key that makes a repeated create recognisable to the server. The log is not cleared
// during the test, so the keys pile up two to a phase: 0 and 1 around the restart, 2 and 3 for the
// lost answer, 4 and 5 for the undecodable one, 6 and 7 for the refusal, 8 and 9 for the changed
// label. An extra create in between shifts the later indexes.
TEST_F(LibraryEndpoints, PendingDownloadLinkKeySurvivesRestartsAndIsForgottenOnRefusal) {
    const auto storeFile = ZorvaneDownloadLinkCreateStore::defaultDirectory() / "pending-download-link.json";
    // Reads the whole log anew on each call, oldest request first, so a vector fetched earlier
    // doesn't grow and has to be assigned again after each create.
    auto sentKeys = [&] {
        std::vector<std::string> keys;
        for (const auto& request : server.http().requests()) {
            if (request.method == "POST" && request.path == "/api/library/download-links") {
                keys.push_back(json::parse(request.body)["client_key"].get<std::string>());
            }
        }
        return keys;
    };
    // The lifetime is fixed, so two requests here differ only in their items or their label.
    auto create = [&](const std::vector<std::string>& ids, const std::string& label) {
        return client->createDownloadLink(ids, label, 604800);
    };
    const std::string outcomeText = "The request may have succeeded on the server. Confirm the result before retrying.";

    // 503: outcome unknown, the key stays on disk.
    server.http().script("POST", "/api/library/download-links", {TestFault::answer(503)});
    try {
        create({"i1", "i2"}, "Trip");
        ADD_FAILURE();
    } catch (const ZorvaneShareError& error) {
        EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::outcomeUnknown);
        EXPECT_EQ(error.errorDescription(), outcomeText);
    }
    ASSERT_TRUE(std::filesystem::exists(storeFile));
    EXPECT_EQ(sentKeys().size(), 1u);  // never repeated by the client itself

    // The application starts again: the same request sends the same key and succeeds.
    client.reset();
    client = makeClient();
    sessionValue = connectWithNewSession(*client);
    // The list with i1 twice has to match the pending {"i1", "i2"}. Duplicates are therefore
    // removed before the request is compared with the stored one; otherwise this call would get a
    // new key.
    const auto first = create({"i1", "i2", "i1"}, "Trip");
    auto keys = sentKeys();
    // Fatal, because the next line indexes both entries.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1], keys[0]);
    // A decoded success ends the pending state, so a later identical request counts as a new wish
    // and makes a new link.
    EXPECT_FALSE(std::filesystem::exists(storeFile));

    // The answer is lost after the server made the link: the repeat gets the same link back.
    server.http().script("POST", "/api/library/download-links", {TestFault::dropAfterHandling()});
    EXPECT_EQ(errorKind([&] { create({"i2"}, "Lost"); }), ZorvaneShareError::Kind::outcomeUnknown);
    const auto again = create({"i2"}, "Lost");
    keys = sentKeys();
    EXPECT_EQ(keys[3], keys[2]);
    EXPECT_NE(keys[2], keys[0]);
    // One link for "Trip" and one for "Lost". The server made the second on the attempt whose
    // answer was lost and recognised the key when the repeat came.
    EXPECT_EQ(library.downloadLinks().size(), 2u) << "the repeat made no second link";
    EXPECT_NE(again.id, first.id);

    // A 2xx answer that does not decode keeps the key, so the repeat finds the link made.
    server.http().script("POST", "/api/library/download-links", {TestFault::answer(201, R"({"id":"x"})")});
    EXPECT_EQ(errorKind([&] { create({"i1"}, "Odd"); }), ZorvaneShareError::Kind::invalidResponse);
    EXPECT_TRUE(std::filesystem::exists(storeFile));
    create({"i1"}, "Odd");
    keys = sentKeys();
    EXPECT_EQ(keys[5], keys[4]);

    // A refusal forgets the key: the next attempt is a new request.
    server.http().script("POST", "/api/library/download-links",
                         {TestFault::answer(409, R"({"detail":{"message":"conflict"}})")});
    try {
        create({"i1", "i2"}, "Refused");
        ADD_FAILURE();
    } catch (const ZorvaneShareError& error) {
        EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::badResponse);
        EXPECT_EQ(error.status(), 409);
    }
    EXPECT_FALSE(std::filesystem::exists(storeFile));
    create({"i1", "i2"}, "Refused");
    keys = sentKeys();
    // After a refusal the server is known to have made nothing, so keeping the old key would serve
    // no purpose and the same selection starts afresh.
    EXPECT_NE(keys[7], keys[6]);

    // Changing only the label is another request with another key, replacing the pending one.
    server.http().script("POST", "/api/library/download-links", {TestFault::answer(500), TestFault::answer(500)});
    EXPECT_EQ(errorKind([&] { create({"i1"}, "A"); }), ZorvaneShareError::Kind::outcomeUnknown);
    // There is room for one pending request. After this call the file holds the key of "B", and
    // "A" can no longer be resumed; the steps below rely on "B" being the pending one.
    EXPECT_EQ(errorKind([&] { create({"i1"}, "B"); }), ZorvaneShareError::Kind::outcomeUnknown);
    keys = sentKeys();
    EXPECT_NE(keys[9], keys[8]);

    // Nothing selected: refused here, and the pending record stays as it was.
    const auto before = readFile(storeFile);
    try {
        create({}, "B");
        ADD_FAILURE();
    } catch (const ZorvaneShareError& error) {
        EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::server);
        EXPECT_EQ(error.errorDescription(), "Select at least one item.");
    }
    EXPECT_EQ(readFile(storeFile), before);

    // A signed-out answer keeps the key too.
    server.http().script("POST", "/api/library/download-links", {TestFault::unauthorized()});
    // This is the pending request "B" again. Being signed out says nothing about the earlier
    // attempt that ended in a 500, so its key must outlive the error and be there after the next
    // sign-in.
    EXPECT_EQ(errorKind([&] { create({"i1"}, "B"); }), ZorvaneShareError::Kind::notAuthenticated);
    EXPECT_EQ(readFile(storeFile), before);

    // Signing out forgets it with the rest of the account's pending state.
    client->logout();
    EXPECT_FALSE(std::filesystem::exists(storeFile));
}

TEST_F(LibraryEndpoints, SignedMediaAddressMustBeTheExpectedRedirect) {
    const std::string media = "https://" + std::string(HttpsTestServer::mediaHost);
    const struct {
        const char* name;
        // Each answer breaks one part of the expected form: status 303, https, the media host
        // without a port or user name, and a path that ends exactly in the requested item. The
        // explicit port is refused even though 443 is the default for https, so the address is
        // held to its written form and not merely to where it leads.
        TestFault answer;
    } refused[] = {
        {"plain http", TestFault::redirect("http://" + std::string(HttpsTestServer::mediaHost) + "/media/view/i1?sig=x", 303)},
        {"explicit port", TestFault::redirect(media + ":443/media/view/i1?sig=x", 303)},
        {"user name", TestFault::redirect("https://u@" + std::string(HttpsTestServer::mediaHost) + "/media/view/i1", 303)},
        {"service host", TestFault::redirect("https://" + std::string(HttpsTestServer::originHost) + "/media/view/i1", 303)},
        {"trailing slash", TestFault::redirect(media + "/media/view/i1/", 303)},
        {"another item", TestFault::redirect(media + "/media/view/i2?sig=x", 303)},
        {"a 302", TestFault::redirect(media + "/media/view/i1?sig=x", 302)},
        {"a 200 with a body", TestFault::answer(200, std::string(100000, 'x'))},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        // Without the repeat argument the answer serves one request, so it is used up before the
        // next row adds its own.
        server.http().script("GET", "/api/items/i1/view", {row.answer});
        try {
            client->signedMediaViewURL("i1");
            ADD_FAILURE() << "accepted";
        } catch (const ZorvaneShareError& error) {
            // The message is the same for each refused form, so it doesn't reveal which part was
            // wrong. The row name in the trace does.
            EXPECT_EQ(error.errorDescription(),
                      "Zorvane Share response is invalid: metadata authorization did not return the expected media redirect");
        }
    }
    // An id that needs encoding is matched in its decoded form.
    library.addItem("vault", {{"id", "a b"}, {"kind", "photo"}});
    // The id "a b" is compared after decoding, while the returned URL keeps the encoded path with
    // %20.
    EXPECT_EQ(client->signedMediaViewURL("a b").path(), "/media/view/a%20b");

    // Every answer the transport reads as a signed-out session ends the session here too, and the
    // owner is told; the sign-in page's address may come with a trailing slash or a query.
    const struct {
        const char* name;
        TestFault answer;
    } signedOut[] = {
        {"302 to /login", TestFault::redirectToLogin()},
        {"303 to /login/", TestFault::redirect("/login/", 303)},
        {"303 to /login/ with a return path", TestFault::redirect("/login/?next=%2Fapi%2Fitems", 303)},
        {"absolute address of /login/", TestFault::redirect(server.http().url("/login/").toString(), 303)},
        {"401", TestFault::unauthorized()},
    };
    for (const auto& row : signedOut) {
        SCOPED_TRACE(row.name);
        // The first row uses the session from the setup. Each later row finds the session ended by
        // the one before and has to sign in again, or it would fail without ever meeting its own
        // answer.
        if (client->authenticatedTransport().isInvalidated()) sessionValue = connectWithNewSession(*client);
        // Runs what is still queued for the main executor before the count is taken, so a late
        // notice from the previous row isn't credited to this one.
        drainMain();
        const int told = sessionInvalidatedCalls;
        server.http().script("GET", "/api/items/i1/view", {row.answer});
        EXPECT_EQ(errorKind([&] { client->signedMediaViewURL("i1"); }), ZorvaneShareError::Kind::notAuthenticated);
        EXPECT_TRUE(client->authenticatedTransport().isInvalidated());
        // The notice is delivered through the main executor, so the counter can't be relied on
        // until the queue has run. The owner must then have been told exactly once.
        drainMain();
        EXPECT_EQ(sessionInvalidatedCalls, told + 1);
    }
}

TEST_F(LibraryEndpoints, GatedFetchesHoldAPermitOnlyWhileTheyRun) {
    // With a capacity of 1, a permit that wasn't returned would leave none for the next fetch, so
    // each step also depends on the clean-up of the step before.
    ZorvaneSharePreviewGate gate(1);
    auto& transport = client->authenticatedTransport();
    EXPECT_EQ(withGatedRequestScope(transport, [&] {
                  EXPECT_EQ(gate.inFlight(), 1);
                  return std::vector<std::uint8_t>{1, 2};
              }, gate),
              (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(gate.inFlight(), 0);
    // The exception passes through to the caller unchanged in type, and the permit is returned on
    // that way out too.
    EXPECT_THROW(withGatedRequestScope(transport, []() -> std::vector<std::uint8_t> { throw ZorvaneShareError::badResponse(500, "x"); }, gate),
                 ZorvaneShareError);
    EXPECT_EQ(gate.inFlight(), 0);
    // The session ended while the fetch ran: its bytes are dropped, the permit is back.
    EXPECT_THROW(withGatedRequestScope(transport, [&] {
                     // Ends the session from inside the fetch, after the permit was taken. The
                     // bytes belong to an account that is no longer signed in, so the caller gets
                     // a cancellation in place of data. The transport stays signed out, which the
                     // last step needs.
                     client->logout();
                     return std::vector<std::uint8_t>{1};
                 }, gate),
                 CancellationError);
    EXPECT_EQ(gate.inFlight(), 0);
    // A signed-out transport takes no permit at all.
    EXPECT_EQ(errorKind([&] { withGatedRequestScope(transport, [] { return std::vector<std::uint8_t>{}; }, gate); }),
              ZorvaneShareError::Kind::notAuthenticated);
    EXPECT_EQ(gate.inFlight(), 0);
}

}  // namespace

namespace {

// Uses the bare fixture, because the check has to begin with a client that never connected and
// with no saved session; the library fixture signs in during its setup.
class SavedSessionCheck : public ShareClientFixture {};

TEST_F(SavedSessionCheck, LooksForAUsableSessionCookieWithoutAsking) {
    const std::string value = server.signIn("acct-1");
    // Empties the log after the sign-in, so that the check for no requests covers just the
    // look-ups that follow.
    server.http().clearLog();

    // An isolated client has its cookie: no keychain, no web view needed.
    EXPECT_TRUE(makeClient(server.sessionCookie(value))->hasSavedSession());

    // Nothing anywhere.
    auto client = makeClient();
    // This false is the baseline for the lines below: the same client later answers true, so the
    // result must be worked out on each call and not remembered.
    EXPECT_FALSE(client->hasSavedSession());
    // The sign-in web view holds the session cookie.
    webView.setCookie(server.sessionCookie(value));
    EXPECT_TRUE(client->hasSavedSession());
    // Removes the web view's cookie first, so that the next true can come only from the keychain.
    webView.deleteCookie(server.sessionCookie(value));
    // The keychain holds a saved session.
    ASSERT_TRUE(vault.save(server.sessionCookie(value)));
    EXPECT_TRUE(client->hasSavedSession());
    // Has to stand before the connect below, which does send requests.
    EXPECT_TRUE(server.http().requests().empty()) << "the check never asks the server";

    // Signed in, then signed out: the session is gone everywhere.
    client->connect(ZorvaneShareSessionSource::cookie(server.sessionCookie(value)));
    EXPECT_TRUE(client->hasSavedSession());
    client->logout();
    // Lets the server's side of the logout finish, so that the last check doesn't run while it is
    // still in progress.
    client->waitForServerLogout();
    EXPECT_FALSE(client->hasSavedSession());
}

}  // namespace
