/*
 * Checks how library and share answers are decoded from wire JSON, and what is then built from
 * some of the records. A table of bodies runs through small decoder functions that turn each
 * record back into JSON, so one loop can compare the successes and check the error texts. Two more
 * tests put each body through both the streaming route and the whole-document route and demand
 * equal outcomes, errors included; one of them also decodes item lists in slices. The last tests
 * cover the text forms of sort and filter values and the order of upload targets. The tests share
 * constant fixtures and no changing state, so they can run in any order.
 */
#include "support/WireRecordTesting.hpp"
#include "share-wire/WireArrayParts.hpp"
#include "share-wire/WireObject.hpp"
#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneLibraryEnvelopes.hpp"
#include "share-client/ZorvaneLibraryMediaFilter.hpp"
#include "share-client/ZorvaneLibraryPeopleResponse.hpp"
#include "share-client/ZorvaneLibraryPhotosPage.hpp"
#include "share-client/ZorvaneLibrarySort.hpp"
#include "share-client/ZorvaneLibraryUploadTarget.hpp"
#include "share-client/ZorvaneShareCreatedDownloadLink.hpp"
#include "share-client/ZorvaneShareEnvelopes.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

using namespace kestrune;
using nlohmann::json;
using kestrune::testing::decodeWireText;
using kestrune::testing::jsonOrNull;
using kestrune::testing::expectWireDecodingFailure;

namespace {

// Gives a positional array, so the order here must match the expected arrays in the rows:
// {"a","n",0,null,7} means no creation time and an update time of 7. An absent time becomes null
// rather than being dropped, which keeps the later position in place.
json describe(const ZorvanePersonalAlbum& album) {
    return {album.id, album.name, album.itemCount, jsonOrNull(album.createdAt), jsonOrNull(album.updatedAt)};
}

// Uses an object rather than an array, so a mismatch shows the key concerned. Every key is present
// even when the optional behind it is empty, so a row for a sparse person has to spell out each
// null.
json describe(const ZorvaneLibraryPerson& person) {
    json face = nullptr;
    // The four numbers form one array in the order x, y, width, height. Without a face box the
    // value stays null, which a row can tell apart from a box of zeros.
    if (person.coverFace) face = {person.coverFace->x, person.coverFace->y, person.coverFace->width, person.coverFace->height};
    return {{"id", person.id},           {"name", jsonOrNull(person.name)},
            {"pinned", person.isPinned()}, {"cover_item_id", jsonOrNull(person.coverItemID)},
            {"first_seen_at", jsonOrNull(person.firstSeenAt)}, {"face_count", person.faceCount},
            {"preview_url", jsonOrNull(person.previewURL)},
            {"cover_item", person.coverItem ? json(person.coverItem->id) : json(nullptr)},
            {"cover_face", face}};
}

// Each decoder turns an answer body into JSON of what the client kept, so a row states it.
using Decoder = std::function<json(const std::string&)>;

// The nested braces decide the JSON shape: a list made up wholly of pairs that start with a string
// becomes an object, any other list an array. So the outer level is an object, while the four
// preference values stay an array such as ["capture","all",false,null].
const Decoder bootstrap = [](const std::string& body) {
    const auto value = decodeWireText<ZorvaneLibraryBootstrap>(body);
    json albums = json::array();
    // Albums keep the order the record holds them in, so the rows also fix that decoding does not
    // reorder them.
    for (const auto& album : value.personalAlbums) albums.push_back(describe(album));
    return json{{"vault", value.personalVaultSpaceID},
                {"default", value.defaultPersonalAlbumID},
                {"preferences",
                 {value.preferences.photosSort, value.preferences.photosFilter, value.preferences.peopleEnabled,
                  jsonOrNull(value.preferences.peopleMode)}},
                {"albums", albums}};
};
// The enabled flag and the list are reported separately: the row with every key has enabled false
// and still expects its person to be kept.
const Decoder people = [](const std::string& body) {
    const auto value = decodeWireText<ZorvaneLibraryPeopleResponse>(body);
    json list = json::array();
    for (const auto& person : value.people) list.push_back(describe(person));
    return json{{"enabled", value.enabled}, {"mode", jsonOrNull(value.mode)}, {"people", list}};
};
const Decoder map = [](const std::string& body) {
    json list = json::array();
    for (const auto& cluster : decodeWireText<ZorvaneLibraryEnvelopes::LibraryMapEnvelope>(body).clusters) {
        // Passing a braced list to push_back on a JSON array appends it as one nested array, so
        // each cluster is a single entry, for example ["c",52.5,13.0,4,"i1"].
        list.push_back({cluster.id, cluster.latitude, cluster.longitude, cluster.count, cluster.item.id});
    }
    return list;
};
const Decoder links = [](const std::string& body) {
    json list = json::array();
    for (const auto& link : decodeWireText<ZorvaneLibraryEnvelopes::LibraryLinksEnvelope>(body).links) {
        // The display entry holds what displayLabel() returns, not the raw label. The rows trace
        // its three outcomes: label "Trip" gives "Trip", an empty label with first_name
        // "IMG_1.HEIC" gives that file name, and neither of them gives "Download Link".
        list.push_back({{"id", link.id},
                        {"display", link.displayLabel()},
                        {"times", {link.createdAt, link.expiresAt, jsonOrNull(link.lastDownloadAt)}},
                        {"counts", {link.revoked, link.downloadCount, link.itemCount}},
                        {"space", {jsonOrNull(link.spaceID), jsonOrNull(link.spaceName)}},
                        {"first_mime", jsonOrNull(link.firstMime)},
                        {"preview_url", jsonOrNull(link.previewURL)}});
    }
    return list;
};
// Reads the record from the top level of the body, unlike the album decoder, which unwraps an
// envelope. That is why the row that nests the same fields under "link" must fail on "id". An
// empty label is kept as it is, while a null one is an error.
const Decoder created = [](const std::string& body) {
    const auto link = decodeWireText<ZorvaneShareCreatedDownloadLink>(body);
    return json{link.id, link.url, link.label, link.expiresAt, link.itemCount};
};
const Decoder album = [](const std::string& body) {
    return describe(decodeWireText<ZorvaneLibraryEnvelopes::LibraryAlbumEnvelope>(body).album);
};
const Decoder photos = [](const std::string& body) {
    // Works in two steps: the body is decoded to an envelope, then turned into a page. The rows
    // look at the page, where the applied albums ["b","a","a"] have become ["a","b"], sorted and
    // without the duplicate.
    const auto page = ZorvaneLibraryPhotosPage::fromEnvelope(decodeWireText<ZorvaneShareEnvelopes::LibraryPhotosEnvelope>(body));
    json ids = json::array();
    for (const auto& item : page.items) ids.push_back(item.id);
    // An empty list of applied albums and no list at all remain different results, [] and null,
    // and there is a row for each.
    return json{{"items", ids}, {"applied", jsonOrNull(page.appliedAlbums)}};
};

// A complete JSON object, spliced into bootstrap bodies as the value of "preferences". It has no
// people_mode, so rows using it expect null in the fourth preference position.
const std::string prefs = R"({"photos_sort":"capture","photos_filter":"all","people_enabled":false})";
// An item with just an id and a kind, reused as cover item, cluster item and photo. Rows built on
// it also show that these two keys are enough, while the row whose cover item lacks "kind" must
// fail.
const std::string item = R"({"id":"i1","kind":"photo"})";

// One case of the table. The rows fill it by position, so reordering the fields or inserting one
// in the middle means changing each row.
struct Row {
    const char* name;
    Decoder decoder;
    std::string body;
    // Absent: decoding must fail, and the error must name `failure`.
    std::optional<json> expected;
    // Read just when `expected` is absent, so rows that succeed leave it out.
    const char* failure = "";
};

TEST(LibraryRecords, DecodeStrictlyAndFailWholeAnswers) {
    // Grouped by decoder, the rows fix where decoding is strict. An unknown key such as "extra" is
    // ignored and the integer 13 is accepted as a longitude, but "3" as text is refused for
    // item_count, and pinned must be 0 or 1 rather than true. One bad element fails the whole
    // answer, and its path counts from zero: "people[1].id" is the second person.
    const std::vector<Row> rows = {
        {"bootstrap with albums", bootstrap,
         R"({"personal_vault_space_id":"v","default_personal_album_id":"a2","extra":1,"preferences":)" + prefs +
             R"(,"personal_albums":[{"id":"a1","name":"Trips","item_count":3,"created_at":10,"updated_at":null},{"id":"a2","name":"Default","item_count":0}]})",
         json{{"vault", "v"},
              {"default", "a2"},
              {"preferences", {"capture", "all", false, nullptr}},
              {"albums", {{"a1", "Trips", 3, 10, nullptr}, {"a2", "Default", 0, nullptr, nullptr}}}}},
        {"bootstrap with empty album list", bootstrap,
         R"({"personal_vault_space_id":"v","default_personal_album_id":"d","preferences":{"photos_sort":"newest-first","photos_filter":"vessa","people_enabled":true,"people_mode":"local"},"personal_albums":[]})",
         json{{"vault", "v"}, {"default", "d"}, {"preferences", {"newest-first", "vessa", true, "local"}}, {"albums", json::array()}}},
        {"bootstrap without album list", bootstrap,
         R"({"personal_vault_space_id":"v","default_personal_album_id":"d","preferences":)" + prefs + "}", std::nullopt,
         "personal_albums"},
        {"preferences without people_enabled fail the bootstrap", bootstrap,
         R"({"personal_vault_space_id":"v","default_personal_album_id":"d","preferences":{"photos_sort":"capture","photos_filter":"all"},"personal_albums":[]})",
         std::nullopt, "people_enabled"},
        {"album without item_count fails the bootstrap", bootstrap,
         R"({"personal_vault_space_id":"v","default_personal_album_id":"d","preferences":)" + prefs +
             R"(,"personal_albums":[{"id":"a","name":"n"}]})",
         std::nullopt, "item_count"},
        {"item count given as text", album, R"({"album":{"id":"a","name":"n","item_count":"3"}})", std::nullopt,
         "item_count"},
        {"created album", album, R"({"album":{"id":"a","name":"n","item_count":0,"updated_at":7}})",
         json{"a", "n", 0, nullptr, 7}},
        {"album answer without album", album, R"({"name":"n"})", std::nullopt, "album"},

        {"person with only required keys", people, R"({"enabled":true,"people":[{"id":"p","pinned":0,"face_count":2}]})",
         json{{"enabled", true},
              {"mode", nullptr},
              {"people",
               {{{"id", "p"}, {"name", nullptr}, {"pinned", false}, {"cover_item_id", nullptr}, {"first_seen_at", nullptr},
                 {"face_count", 2}, {"preview_url", nullptr}, {"cover_item", nullptr}, {"cover_face", nullptr}}}}}},
        {"person with every key", people,
         R"({"enabled":false,"mode":"cloud","people":[{"id":"p","name":"Ada","pinned":1,"cover_item_id":"i1","first_seen_at":5,"face_count":9,"preview_url":"/api/people/p/preview","cover_item":)" +
             item + R"(,"cover_face":{"x":0.1,"y":0.2,"width":0.3,"height":0.4}}]})",
         json{{"enabled", false},
              {"mode", "cloud"},
              {"people",
               {{{"id", "p"}, {"name", "Ada"}, {"pinned", true}, {"cover_item_id", "i1"}, {"first_seen_at", 5},
                 {"face_count", 9}, {"preview_url", "/api/people/p/preview"}, {"cover_item", "i1"},
                 {"cover_face", {0.1, 0.2, 0.3, 0.4}}}}}}},
        {"pinned sent as a boolean", people, R"({"enabled":true,"people":[{"id":"p","pinned":true,"face_count":1}]})",
         std::nullopt, "pinned"},
        {"person without face_count", people, R"({"enabled":true,"people":[{"id":"p","pinned":0}]})", std::nullopt,
         "face_count"},
        {"cover item without kind", people,
         R"({"enabled":true,"people":[{"id":"p","pinned":0,"face_count":1,"cover_item":{"id":"i"}}]})", std::nullopt,
         "kind"},
        {"face box without height", people,
         R"({"enabled":true,"people":[{"id":"p","pinned":0,"face_count":1,"cover_face":{"x":0,"y":0,"width":1}}]})",
         std::nullopt, "height"},
        {"people answer without people", people, R"({"enabled":true,"mode":"local"})", std::nullopt, "people"},
        {"one bad person fails the list", people,
         R"({"enabled":true,"people":[{"id":"p","pinned":0,"face_count":1},{"id":7,"pinned":0,"face_count":1}]})",
         std::nullopt, "people[1].id"},

        {"map clusters", map, R"({"clusters":[{"id":"c","latitude":52.5,"longitude":13,"count":4,"item":)" + item + "}]}",
         json{{"c", 52.5, 13.0, 4, "i1"}}},
        {"cluster without item", map, R"({"clusters":[{"id":"c","latitude":1,"longitude":2,"count":1}]})",
         std::nullopt, "item"},
        {"cluster latitude as text", map,
         R"({"clusters":[{"id":"c","latitude":"1","longitude":2,"count":1,"item":)" + item + "}]}", std::nullopt,
         "latitude"},

        {"listed links and their display labels", links,
         R"({"links":[{"id":"l1","label":"Trip","created_at":1,"expires_at":2,"revoked":0,"download_count":3,"item_count":4},)"
         R"({"id":"l2","label":"","first_name":"IMG_1.HEIC","created_at":1,"expires_at":2,"revoked":1,"download_count":0,"last_download_at":9,"item_count":1,"space_id":"s","space_name":"Home","first_mime":"image/heic","preview_url":"https://share.test/p.jpg"},)"
         R"({"id":"l3","created_at":1,"expires_at":2,"revoked":0,"download_count":0,"item_count":1}]})",
         json{{{"id", "l1"}, {"display", "Trip"}, {"times", {1, 2, nullptr}}, {"counts", {0, 3, 4}},
               {"space", {nullptr, nullptr}}, {"first_mime", nullptr}, {"preview_url", nullptr}},
              {{"id", "l2"}, {"display", "IMG_1.HEIC"}, {"times", {1, 2, 9}}, {"counts", {1, 0, 1}},
               {"space", {"s", "Home"}}, {"first_mime", "image/heic"}, {"preview_url", "https://share.test/p.jpg"}},
              {{"id", "l3"}, {"display", "Download Link"}, {"times", {1, 2, nullptr}}, {"counts", {0, 0, 1}},
               {"space", {nullptr, nullptr}}, {"first_mime", nullptr}, {"preview_url", nullptr}}}},
        {"listed link without download_count", links,
         R"({"links":[{"id":"l","created_at":1,"expires_at":2,"revoked":0,"item_count":1}]})", std::nullopt,
         "download_count"},
        {"listed link preview that is no URL", links,
         R"({"links":[{"id":"l","created_at":1,"expires_at":2,"revoked":0,"download_count":0,"item_count":1,"preview_url":"https://[broken"}]})",
         std::nullopt, "preview_url"},

        {"created link", created, R"({"id":"d","url":"https://share.test/d/abc","label":"","expires_at":99,"item_count":2})",
         json{"d", "https://share.test/d/abc", "", 99, 2}},
        {"created link with null label", created,
         R"({"id":"d","url":"https://share.test/d/abc","label":null,"expires_at":99,"item_count":2})", std::nullopt,
         "label"},
        {"created link whose url is no URL", created,
         R"({"id":"d","url":"https://[broken","label":"x","expires_at":99,"item_count":2})", std::nullopt, "url"},
        {"created link whose url is empty", created, R"({"id":"d","url":"","label":"x","expires_at":99,"item_count":2})",
         std::nullopt, "url"},
        {"created link wrapped in an envelope", created,
         R"({"link":{"id":"d","url":"https://share.test/d","label":"x","expires_at":1,"item_count":1}})", std::nullopt,
         "id"},

        {"photos with applied albums", photos, R"({"items":[)" + item + R"(],"albums":["b","a","a"]})",
         json{{"items", {"i1"}}, {"applied", {"a", "b"}}}},
        {"photos with empty applied albums", photos, R"({"items":[],"albums":[]})",
         json{{"items", json::array()}, {"applied", json::array()}}},
        {"photos without albums", photos, R"({"items":[],"albums":null})", json{{"items", json::array()}, {"applied", nullptr}}},
        {"not JSON at all", photos, "<html>", std::nullopt, "not valid JSON"},
    };
    for (const auto& row : rows) {
        // Stays active until the end of the loop body and adds the row's name to a failure
        // reported there, which would otherwise show just the shared line below.
        SCOPED_TRACE(row.name);
        if (row.expected) {
            // The test here is whether a value is present, not what it is, so an expected JSON
            // null would still count as success. If the decoder throws on this branch, the
            // exception leaves the loop and the later rows do not run.
            EXPECT_EQ(row.decoder(row.body), *row.expected);
        } else {
            // The call is wrapped in a lambda so that the exception is thrown inside the helper,
            // which can then check it. The decoder's return value is of no use here and is
            // dropped.
            expectWireDecodingFailure([&] { row.decoder(row.body); }, row.failure);
        }
    }
}

// The map's answer is decoded cluster by cluster as it is parsed, never as one document: what it
// keeps, and the error it fails with, are the same as for the parsed document, whatever the shape.
TEST(LibraryRecords, TheMapAnswerDecodedWhileParsedKeepsAndFailsAsTheParsedDocument) {
    // Hides the file-level item of the same name within this test, and cluster() below captures
    // this one. Both have the id "i1", so removing this line would still compile and would change
    // just the kind.
    const std::string item = R"({"id":"i1","kind":"file"})";
    // Inserts the id into the JSON text without escaping it, so callers must pass text that is
    // valid inside a JSON string.
    const auto cluster = [&](const std::string& id) {
        return R"({"id":")" + id + R"(","latitude":1,"longitude":2,"count":3,"item":)" + item + "}";
    };
    // Reduces a decode to one comparable value: an array of [cluster id, item id] pairs on
    // success, or a string starting with "error: " on failure. The two can never be equal, so a
    // route that succeeds where the other fails is noticed. Other exception types are not caught
    // and fail the test.
    const auto outcome = [](const std::function<ZorvaneLibraryEnvelopes::LibraryMapEnvelope()>& decode) {
        try {
            json ids = json::array();
            // Each pair is appended as a nested array because ids starts out as an array; on a
            // JSON object the same call would insert a key and a value. Since clusters is a data
            // member, binding it in the loop keeps the temporary envelope alive until the loop
            // ends. An accessor function returning a reference would not give that guarantee
            // before C++23.
            for (const auto& kept : decode().clusters) ids.push_back({kept.id, kept.item.id});
            return ids;
        } catch (const WireDecodingError& error) {
            return json(std::string("error: ") + error.what());
        }
    };
    // A row has no expected value, since the whole-document route supplies it; a new case needs
    // just a name and a body. The telling rows are those where the routes meet things in a
    // different order: in {"clusters":[{"id":7}, the streaming route reaches the bad cluster
    // before the text breaks off, yet both must report the same error.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"three clusters", R"({"clusters":[)" + cluster("a") + "," + cluster("b") + "," + cluster("c") + "]}"},
        {"no clusters", R"({"clusters":[]})"},
        {"other keys around, nested arrays inside", R"({"zoom":[[1]],"clusters":[)" + cluster("a") + R"(],"more":{"clusters":[1]}})"},
        {"a repeated key: the last one counts", R"({"clusters":[)" + cluster("a") + R"(],"clusters":[)" + cluster("b") + "]}"},
        {"a repeated key whose last value is no array", R"({"clusters":[)" + cluster("a") + R"(],"clusters":"none"})"},
        {"the second cluster is bad", R"({"clusters":[)" + cluster("a") + R"(,{"id":7}]})"},
        {"a bad cluster, then a key that is missing", R"({"other":[{"id":7}],"clusters":[{"id":7}]})"},
        {"a number among the clusters", R"({"clusters":[)" + cluster("a") + ",5]}"},
        {"an array among the clusters", R"({"clusters":[[)" + cluster("a") + "]]}"},
        {"clusters as an object", R"({"clusters":{"a":)" + cluster("a") + "}}"},
        {"clusters as null", R"({"clusters":null})"},
        {"no clusters key", R"({"cluster":[]})"},
        {"an array at the top", "[" + cluster("a") + "]"},
        {"a bad cluster, then broken JSON", R"({"clusters":[{"id":7},)"},
        {"not JSON", "<html>"},
    };
    for (const auto& [name, body] : rows) {
        SCOPED_TRACE(name);
        // A view of the row's own text, without a copy. It remains valid because rows outlives the
        // loop, and its length comes from size(), so no terminating zero is included.
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        const json streamed = outcome([&] { return ZorvaneLibraryEnvelopes::LibraryMapEnvelope::fromBody(bytes); });
        // Parsing takes place inside the lambda, so an error for broken JSON is caught by
        // outcome() just like an error for a bad field.
        const json parsed = outcome(
            [&] { return ZorvaneLibraryEnvelopes::LibraryMapEnvelope::fromJson(parseWireJson(bytes), std::string()); });
        // For failures this compares the complete error texts, so the reported path has to agree
        // as well as the fact of failing.
        EXPECT_EQ(streamed, parsed);
    }
    // The client's decoder is the streamed one.
    const std::string two = R"({"clusters":[)" + cluster("a") + "," + cluster("b") + "]}";
    EXPECT_EQ(decodeWireText<ZorvaneLibraryEnvelopes::LibraryMapEnvelope>(two).clusters.size(), 2u);
}

// The photos grid's list and the other item lists are decoded item by item as they are parsed:
// the items, the albums the server applied and the error are the same as for the parsed
// document, whatever the shape.
TEST(LibraryRecords, ItemListsDecodedWhileParsedKeepAndFailAsTheParsedDocument) {
    const auto item = [](const std::string& id) {
        return R"({"id":")" + id + R"(","kind":"file","name":")" + id + R"(.jpg","size":3,"extra":{"items":[1]}})";
    };
    // Takes a function returning items and albums as a pair, so every route below, sliced or not,
    // can be reduced in the same way. Success is an object and failure a string, as in the map
    // test.
    const auto outcome = [](const std::function<std::pair<std::vector<ZorvaneShareItem>,
                                                          std::optional<std::vector<std::string>>>()>& decode) {
        try {
            const auto [items, albums] = decode();
            json kept = json::array();
            for (const auto& each : items) kept.push_back({each.id, jsonOrNull(each.name), jsonOrNull(each.size)});
            // Albums that were not sent become null and an empty list becomes [], so a route that
            // mixed the two up would show. The "no items" row, for instance, gives
            // {"items":[],"albums":null}.
            return json{{"items", kept}, {"albums", albums ? json(*albums) : json(nullptr)}};
        } catch (const WireDecodingError& error) {
            return json(std::string("error: ") + error.what());
        }
    };
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"three items", R"({"items":[)" + item("a") + "," + item("b") + "," + item("c") + "]}"},
        {"no items", R"({"items":[]})"},
        {"the albums applied, before and after", R"({"albums":["p:x"],"items":[)" + item("a") + R"(],"more":1})"},
        {"the albums applied, after", R"({"items":[)" + item("a") + R"(],"albums":["p:x","s:y"]})"},
        {"albums null", R"({"items":[)" + item("a") + R"(],"albums":null})"},
        {"albums not strings", R"({"items":[)" + item("a") + R"(],"albums":[1]})"},
        {"a bad item and bad albums: the item is told", R"({"albums":[1],"items":[)" + item("a") + R"(,{"id":7}]})"},
        {"a repeated key: the last one counts", R"({"items":[)" + item("a") + R"(],"items":[)" + item("b") + "]}"},
        {"an item without its kind", R"({"items":[)" + item("a") + R"(,{"id":"b"}]})"},
        {"a string among the items", R"({"items":[)" + item("a") + R"(,"b"]})"},
        {"items as an object", R"({"items":{"a":)" + item("a") + "}}"},
        {"no items key", R"({"albums":[]})"},
        {"an array at the top", "[" + item("a") + "]"},
        {"a bad item, then broken JSON", R"({"items":[{"id":7},)"},
        {"not JSON", "<html>"},
        // Long enough to be cut into slices.
        {"seven items with commas, brackets, quotes and escapes in their strings",
         " {\n \"items\" : [ " + item("a,]}") + " ,\n" + item("b\\\"[") + "," + item("c") + "," + item("d") + "," +
             item("e\\u0022") + "," + item("f") + "," + item("g") + " ] , \"albums\":[\"p:x\"] } "},
        {"seven items, the sixth bad", R"({"items":[)" + item("a") + "," + item("b") + "," + item("c") + "," +
                                           item("d") + "," + item("e") + R"(,{"id":"f","kind":3},)" + item("g") + "]}"},
        {"seven items, the key spelled with an escape", R"({"it\u0065ms":[)" + item("a") + "," + item("b") + "," +
                                                            item("c") + "," + item("d") + "," + item("e") + "," +
                                                            item("f") + "," + item("g") + "]}"},
        {"seven items, then more than the object", R"({"items":[)" + item("a") + "," + item("b") + "," + item("c") +
                                                       "," + item("d") + "," + item("e") + "," + item("f") + "," +
                                                       item("g") + "]} []"},
        {"seven items, two of them empty", R"({"items":[)" + item("a") + "," + item("b") + ",," + item("c") + "," +
                                               item("d") + "," + item("e") + ",," + item("f") + "," + item("g") + "]}"},
        {"seven items, then bad albums", R"({"items":[)" + item("a") + "," + item("b") + "," + item("c") + "," +
                                             item("d") + "," + item("e") + "," + item("f") + "," + item("g") +
                                             R"(],"albums":{"p":1}})"},
    };
    using Envelopes = ZorvaneShareEnvelopes;
    for (const auto& [name, body] : rows) {
        SCOPED_TRACE(name);
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        const json photosStreamed = outcome([&] {
            auto envelope = Envelopes::LibraryPhotosEnvelope::fromBody(bytes);
            // The envelope is local to the lambda and not used again, so both members are moved
            // out instead of copied.
            return std::pair(std::move(envelope.items), std::move(envelope.albums));
        });
        // The reference for this row: the streamed result and each sliced result are compared with
        // this one value.
        const json photosParsed = outcome([&] {
            auto envelope = Envelopes::LibraryPhotosEnvelope::fromJson(parseWireJson(bytes), std::string());
            return std::pair(std::move(envelope.items), std::move(envelope.albums));
        });
        EXPECT_EQ(photosStreamed, photosParsed);
        // Cut into slices decoded side by side: the same, however many.
        for (const std::size_t parts : {2u, 3u, 7u}) {
            // The part counts run up to 7, the number of items in the long rows, and the short
            // rows go through the same counts with fewer items than parts.
            const json inParts = outcome([&] {
                // Filled by the callback, which is handed the rest of the object, and therefore
                // declared before the call. As it lives inside the lambda, each part count starts
                // without albums. Where both an item and the albums are bad, the item's error must
                // win even if "albums" comes first in the text.
                std::optional<std::vector<std::string>> albums;
                auto items = decodeWireArrayMemberInParts<ZorvaneShareItem>(
                    bytes, "items", ZorvaneShareItem::fromJson,
                    [&](const WireObject& rest) { albums = rest.optionalStringArray("albums"); }, parts);
                return std::pair(std::move(items), std::move(albums));
            });
            // The trace names just the row, so the part count is added to the message to tell the
            // three runs apart.
            EXPECT_EQ(inParts, photosParsed) << parts << " parts";
        }
        // This envelope is examined for its items alone, so an empty optional fills the albums
        // half of the pair and outcome() can be reused. It needs its own parsed reference, because
        // photosParsed also depends on the albums: a body with bad albums fails there for a reason
        // that does not concern the items.
        const json itemsStreamed = outcome([&] {
            return std::pair(Envelopes::ItemsEnvelope::fromBody(bytes).items, std::optional<std::vector<std::string>>());
        });
        const json itemsParsed = outcome([&] {
            return std::pair(Envelopes::ItemsEnvelope::fromJson(parseWireJson(bytes), std::string()).items,
                             std::optional<std::vector<std::string>>());
        });
        EXPECT_EQ(itemsStreamed, itemsParsed);
    }
    // The client's decoders are the streamed ones.
    const std::string two = R"({"items":[)" + item("a") + "," + item("b") + R"(],"albums":["p:x"]})";
    const auto photos = decodeWireText<Envelopes::LibraryPhotosEnvelope>(two);
    EXPECT_EQ(photos.items.size(), 2u);
    EXPECT_EQ(photos.albums, std::optional(std::vector<std::string>{"p:x"}));
    // Decodes the same body as the photos above, so an "albums" key beside the items does not get
    // in the way here.
    EXPECT_EQ(decodeWireText<Envelopes::ItemsEnvelope>(two).items.size(), 2u);
}

TEST(LibraryRecords, SortAndFilterConvertOnlyExactRawValues) {
    // Walks the list of all sorts and the list of all filters, so a new enumerator is covered just
    // when it is also added to its list.
    for (auto sort : allZorvaneLibrarySorts) EXPECT_EQ(zorvaneLibrarySortFromString(toString(sort)), sort);
    for (auto filter : allZorvaneLibraryMediaFilters) {
        EXPECT_EQ(zorvaneLibraryMediaFilterFromString(toString(filter)), filter);
    }
    // The literals fix the actual spelling. The round trips above would still pass if both
    // directions changed to a different text together.
    EXPECT_EQ(toString(ZorvaneLibrarySort::saved), "saved");
    EXPECT_EQ(toString(ZorvaneLibraryMediaFilter::vessa), "vessa");
    EXPECT_EQ(zorvaneLibraryMediaFilterFromString("Video"), std::nullopt);
    // The bootstrap rows keep "newest-first" as the stored sort, since the preferences hold plain
    // text. An unknown value thus gets through decoding and becomes nullopt at this conversion, as
    // does the empty string.
    EXPECT_EQ(zorvaneLibrarySortFromString("newest-first"), std::nullopt);
    EXPECT_EQ(zorvaneLibrarySortFromString(""), std::nullopt);
}

TEST(LibraryRecords, UploadTargetsPutDefaultAlbumFirstThenNewestThenWritableSpaces) {
    ZorvaneLibraryBootstrap bootstrap;
    bootstrap.personalVaultSpaceID = "vault";
    bootstrap.defaultPersonalAlbumID = "default";
    // The last value is the update time. "default" has the oldest one, 1, so it can come first
    // just because its id matches. "old" and "tie" share 100 and must keep their input order, and
    // "undated" stands second here but has to end up behind every dated album.
    bootstrap.personalAlbums = {
        {"old", "Old", 1, std::nullopt, 100},
        {"undated", "Undated", 1, std::nullopt, std::nullopt},
        {"default", "Default", 0, std::nullopt, 1},
        {"new", "New", 1, std::nullopt, 500},
        {"tie", "Tie", 1, std::nullopt, 100},
    };
    // The last value decides: "editor" and "owner" are kept, "viewer" is dropped, and so is
    // "Owner", because case counts. The third value has no influence, as the kept spaces include
    // both an "album" and a "gallery".
    const std::vector<ZorvaneShareSpace> spaces = {
        {"s1", "Family", "gallery", "viewer"},
        {"s2", "Work", "album", "editor"},
        {"s3", "Mine", "gallery", "owner"},
        {"s4", "Shared", "gallery", "Owner"},
    };
    const auto targets = ZorvaneLibraryUploadTarget::targets(bootstrap, spaces);
    // Album targets have ids starting with "p:" and carry the vault's space id plus the album id.
    // Space targets start with "s:", carry their own space id and have no album. The prefixes keep
    // an album and a space with equal ids apart. Spaces follow all albums in their input order.
    const std::vector<ZorvaneLibraryUploadTarget> expected = {
        {"p:default", "Default", "vault", "default"},
        {"p:new", "New", "vault", "new"},
        {"p:old", "Old", "vault", "old"},
        {"p:tie", "Tie", "vault", "tie"},
        {"p:undated", "Undated", "vault", "undated"},
        {"s:s2", "Work", "s2", std::nullopt},
        {"s:s3", "Mine", "s3", std::nullopt},
    };
    EXPECT_EQ(targets, expected);

    // Without a matching default the order is by update time alone; no spaces adds nothing.
    bootstrap.defaultPersonalAlbumID = "gone";
    const auto withoutDefault = ZorvaneLibraryUploadTarget::targets(bootstrap, {});
    // An ASSERT, because front() and back() on an empty vector are undefined; a wrong size has to
    // end the test here. All five albums remain, and "default" now falls behind "old" and "tie"
    // because its update time is 1.
    ASSERT_EQ(withoutDefault.size(), 5u);
    EXPECT_EQ(withoutDefault.front().id, "p:new");
    EXPECT_EQ(withoutDefault.back().id, "p:undated");
}

}  // namespace
