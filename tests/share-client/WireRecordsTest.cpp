/*
 * Checks that server answers decode strictly: a body either yields the whole record or fails with
 * an error that names the offending part. A decoder for each tested envelope turns a body into
 * plain JSON, with describe doing this for items, so that one table can hold rows for quite
 * different records. The first test runs each row through its decoder and either compares the JSON
 * or expects a decoding failure that mentions a given phrase. The other tests build items and
 * spaces by hand and check what follows from their fields: display name, media kind and equality.
 */
#include "support/WireRecordTesting.hpp"
#include "share-wire/WireObject.hpp"
#include "share-client/ZorvaneShareEnvelopes.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kestrune;
using nlohmann::json;
using kestrune::testing::decodeWireText;
using kestrune::testing::jsonOrNull;
using kestrune::testing::expectWireDecodingFailure;
using Envelopes = ZorvaneShareEnvelopes;

namespace {

// The decoded record as JSON of its present fields, so a table row can state what it expects.
json describe(const ZorvaneShareItem& item) {
    // These two are required on the wire, so they are written unconditionally, even when empty.
    json out = {{"id", item.id}, {"kind", item.kind}};
    // Leaves an absent field out instead of writing null. A row that expects just id and kind
    // therefore also asserts that none of the fields listed below was set.
    auto put = [&](const char* key, const auto& value) {
        if (value) out[key] = *value;
    };
    put("name", item.name);
    // Keys follow the C++ members, not the wire, so original_name comes out as originalName and a
    // value decoded into the wrong member shows up as a mismatch. A field that isn't listed here
    // can't be seen by the table.
    put("originalName", item.originalName);
    put("mime", item.mime);
    put("size", item.size);
    put("browserMtime", item.browserMtime);
    put("captureTime", item.captureTime);
    put("captureTimezone", item.captureTimezone);
    put("createdAt", item.createdAt);
    put("previewURL", item.previewURL);
    put("viewable", item.viewable);
    put("spaceID", item.spaceID);
    put("uploaderID", item.uploaderID);
    put("previewRevision", item.previewRevision);
    put("latitude", item.latitude);
    put("longitude", item.longitude);
    put("altitude", item.altitude);
    put("mediaType", item.mediaType);
    put("spaceName", item.spaceName);
    put("role", item.role);
    return out;
}

json describe(const std::vector<ZorvaneShareItem>& items) {
    // A default json is null, so it has to start as an array for an empty listing to compare equal
    // to []. The order of the items is kept.
    json out = json::array();
    for (const auto& item : items) out.push_back(describe(item));
    return out;
}

using Decoder = std::function<json(const std::string&)>;

// The decoders are objects at namespace scope because the table rows keep pointers to them. A bad
// body makes decodeWireText throw, so describe runs on complete records.
const Decoder items = [](const std::string& body) {
    return describe(decodeWireText<Envelopes::ItemsEnvelope>(body).items);
};
const Decoder spaces = [](const std::string& body) {
    json out = json::array();
    for (const auto& space : decodeWireText<Envelopes::SpacesEnvelope>(body).spaces) {
        // Four strings in a braced list become a JSON array, so a space reads as
        // ["1","Home","gallery","owner"], in the order id, name, kind, role. The kind is the one
        // left after the fall-back chain, whichever key it came from.
        out.push_back({space.id, space.name, space.kind, space.role});
    }
    return out;
};
const Decoder cover = [](const std::string& body) {
    auto envelope = decodeWireText<Envelopes::SpaceCoverEnvelope>(body);
    // A missing cover becomes a JSON null, which is a successful result. Rows expect it as
    // json(nullptr), since std::nullopt would mean that decoding must fail.
    return envelope.cover ? describe(*envelope.cover) : json(nullptr);
};
const Decoder favorites = [](const std::string& body) {
    return json(decodeWireText<Envelopes::LibraryFavoriteIDsEnvelope>(body).itemIDs);
};
const Decoder photos = [](const std::string& body) {
    auto envelope = decodeWireText<Envelopes::LibraryPhotosEnvelope>(body);
    // An absent album list is written as null, which keeps it apart from a list that is present
    // but empty.
    return json{{"items", describe(envelope.items)},
                {"albums", envelope.albums ? json(*envelope.albums) : json(nullptr)}};
};
const Decoder uploadCreate = [](const std::string& body) {
    auto response = decodeWireText<Envelopes::UploadCreateResponse>(body);
    // Begins as an empty object so that the answer {}, with all five fields absent, compares equal
    // to {} and not to null.
    json out = json::object();
    if (response.uploadID) out["upload_id"] = *response.uploadID;
    if (response.chunkSize) out["chunk_size"] = *response.chunkSize;
    if (response.status) out["status"] = *response.status;
    if (response.itemID) out["item_id"] = *response.itemID;
    if (response.sha256) out["sha256"] = *response.sha256;
    return out;
};
const Decoder finalize = [](const std::string& body) {
    auto response = decodeWireText<Envelopes::UploadFinalizeResponse>(body);
    // Of the item just the id is kept, and a missing item is written as null. The sha256 has no
    // such fall-back because the answer must carry it.
    return json{{"item", response.item ? json(response.item->id) : json(nullptr)}, {"sha256", response.sha256}};
};
const Decoder copyToSpace = [](const std::string& body) {
    auto response = decodeWireText<Envelopes::ItemCopyToSpaceResponse>(body);
    return json{{"item_id", response.itemID}, {"reused", response.reused}};
};

struct Case {
    const char* name;
    // Points to one of the decoders above, which lets rows for different envelopes share one type.
    const Decoder* decoder;
    std::string body;
    // The decoded value, or (for a failure) nothing and a phrase the error names.
    std::optional<json> expected;
    // Missing keys are looked for in quotes, such as "kind", and bad values by their path, such as
    // items[0].size. It is empty in rows that succeed, where it isn't read.
    std::string errorMentions;
};

}  // namespace

// Strict means that values aren't converted and bad entries aren't skipped: a size of "12" or a
// viewable of 1 fails, and a third item without a kind fails the listing although two good ones
// come before it. Unknown keys, such as extra, are ignored. A null counts as absent for an
// optional field but fails for the required id.
TEST(WireRecords, DecodeStrictlyAndFailTheWholeAnswer) {
    // A size must be a whole number within signed 64 bits: 1e3 is accepted as 1000, while 12.5 and
    // 18446744073709551615 (2^64 - 1) are refused. A space's kind comes from kind, then type, then
    // space_type, and is gallery if none is present. A null moves on to the next key, but a wrong
    // type at a key that is reached fails. With kind album, a type of 7 does no harm because it
    // isn't reached.
    const std::vector<Case> cases = {
        // Items: required keys, optional keys, types.
        {"only id and kind", &items, R"({"items":[{"id":"a","kind":"file"}]})",
         json::parse(R"([{"id":"a","kind":"file"}])"), ""},
        {"every field", &items,
         R"({"items":[{"id":"a","kind":"file","name":"n","original_name":"o.jpg","mime":"image/jpeg",
             "size":12,"browser_mtime":1700000000123,"capture_time":-5,"capture_timezone":"Europe/Berlin",
             "created_at":1700000000,"preview_url":"/api/items/a/preview","viewable":true,"space_id":"s",
             "uploader_id":"u","preview_revision":3,"latitude":52,"longitude":13.25,"altitude":-1.5,
             "media_type":"photo","space_name":"Home","role":"owner","extra":{"ignored":[1,2]}}]})",
         json::parse(R"([{"id":"a","kind":"file","name":"n","originalName":"o.jpg","mime":"image/jpeg",
             "size":12,"browserMtime":1700000000123,"captureTime":-5,"captureTimezone":"Europe/Berlin",
             "createdAt":1700000000,"previewURL":"/api/items/a/preview","viewable":true,"spaceID":"s",
             "uploaderID":"u","previewRevision":3,"latitude":52.0,"longitude":13.25,"altitude":-1.5,
             "mediaType":"photo","spaceName":"Home","role":"owner"}])"),
         ""},
        {"nulls mean absent", &items, R"({"items":[{"id":"a","kind":"folder","size":null,"name":null}]})",
         json::parse(R"([{"id":"a","kind":"folder"}])"), ""},
        {"whole number written with an exponent", &items, R"({"items":[{"id":"a","kind":"f","size":1e3}]})",
         json::parse(R"([{"id":"a","kind":"f","size":1000}])"), ""},
        {"absolute preview url", &items,
         R"({"items":[{"id":"a","kind":"f","preview_url":"https://media.example/p?sig=1"}]})",
         json::parse(R"([{"id":"a","kind":"f","previewURL":"https://media.example/p?sig=1"}])"), ""},
        {"missing kind", &items, R"({"items":[{"id":"a"}]})", std::nullopt, "\"kind\""},
        {"null id", &items, R"({"items":[{"id":null,"kind":"f"}]})", std::nullopt, "items[0].id"},
        {"size as a string", &items, R"({"items":[{"id":"a","kind":"f","size":"12"}]})", std::nullopt,
         "items[0].size"},
        {"size with a fraction", &items, R"({"items":[{"id":"a","kind":"f","size":12.5}]})", std::nullopt,
         "items[0].size"},
        {"size beyond 64 bits", &items, R"({"items":[{"id":"a","kind":"f","size":18446744073709551615}]})",
         std::nullopt, "items[0].size"},
        {"viewable as a number", &items, R"({"items":[{"id":"a","kind":"f","viewable":1}]})", std::nullopt,
         "items[0].viewable"},
        {"name as a number", &items, R"({"items":[{"id":"a","kind":"f","name":3}]})", std::nullopt,
         "items[0].name"},
        {"latitude as a string", &items, R"({"items":[{"id":"a","kind":"f","latitude":"52"}]})", std::nullopt,
         "items[0].latitude"},
        {"preview url not a string", &items, R"({"items":[{"id":"a","kind":"f","preview_url":5}]})", std::nullopt,
         "items[0].preview_url"},
        {"empty preview url", &items, R"({"items":[{"id":"a","kind":"f","preview_url":""}]})", std::nullopt,
         "items[0].preview_url"},
        {"one bad item fails the listing", &items,
         R"({"items":[{"id":"a","kind":"f"},{"id":"b","kind":"f"},{"id":"c"}]})", std::nullopt, "items[2]"},
        {"item that is not an object", &items, R"({"items":[{"id":"a","kind":"f"},"b"]})", std::nullopt,
         "items[1]"},
        {"items missing", &items, R"({"spaces":[]})", std::nullopt, "\"items\""},
        {"items not an array", &items, R"({"items":{"id":"a","kind":"f"}})", std::nullopt, "items"},
        {"answer not an object", &items, R"([{"id":"a","kind":"f"}])", std::nullopt, "top level"},
        {"answer not JSON", &items, R"({"items":[)", std::nullopt, "not valid JSON"},
        {"answer empty", &items, "", std::nullopt, "not valid JSON"},
        // Spaces: required texts and the kind's fall-back chain.
        {"space without kind is a gallery", &spaces, R"({"spaces":[{"id":"1","name":"Home","role":"owner"}]})",
         json::parse(R"([["1","Home","gallery","owner"]])"), ""},
        {"null kind falls back to type", &spaces,
         R"({"spaces":[{"id":"1","name":"A","role":"viewer","kind":null,"type":"album"}]})",
         json::parse(R"([["1","A","album","viewer"]])"), ""},
        {"space_type is the last fall-back", &spaces,
         R"({"spaces":[{"id":"1","name":"V","role":"owner","space_type":"vault"}]})",
         json::parse(R"([["1","V","vault","owner"]])"), ""},
        {"present kind wins over a bad type", &spaces,
         R"({"spaces":[{"id":"1","name":"A","role":"owner","kind":"album","type":7}]})",
         json::parse(R"([["1","A","album","owner"]])"), ""},
        {"kind as a number", &spaces, R"({"spaces":[{"id":"1","name":"A","role":"owner","kind":3}]})",
         std::nullopt, "spaces[0].kind"},
        {"type as a number after a null kind", &spaces,
         R"({"spaces":[{"id":"1","name":"A","role":"owner","kind":null,"type":3}]})", std::nullopt,
         "spaces[0].type"},
        {"space without role fails the list", &spaces,
         R"({"spaces":[{"id":"1","name":"A","role":"owner"},{"id":"2","name":"B"}]})", std::nullopt, "\"role\""},
        {"spaces missing", &spaces, R"({})", std::nullopt, "\"spaces\""},
        // Envelopes around them.
        {"no cover", &cover, R"({})", json(nullptr), ""},
        {"null cover", &cover, R"({"cover":null})", json(nullptr), ""},
        {"cover item", &cover, R"({"cover":{"id":"c","kind":"file"}})", json::parse(R"({"id":"c","kind":"file"})"),
         ""},
        {"bad cover item", &cover, R"({"cover":{"id":"c"}})", std::nullopt, "cover"},
        {"empty favourites", &favorites, R"({"item_ids":[]})", json::array(), ""},
        {"favourites under the wrong key", &favorites, R"({"itemIDs":["a"]})", std::nullopt, "\"item_ids\""},
        {"favourite id as a number", &favorites, R"({"item_ids":["a",2]})", std::nullopt, "item_ids[1]"},
        {"photos without albums", &photos, R"({"items":[]})", json::parse(R"({"items":[],"albums":null})"), ""},
        {"photos with albums", &photos, R"({"items":[],"albums":["x","y"]})",
         json::parse(R"({"items":[],"albums":["x","y"]})"), ""},
        {"photos with a bad album id", &photos, R"({"items":[],"albums":[1]})", std::nullopt, "albums[0]"},
        {"empty upload create answer", &uploadCreate, R"({})", json::object(), ""},
        {"upload create answer", &uploadCreate, R"({"upload_id":"u","chunk_size":8388608,"status":"open"})",
         json::parse(R"({"upload_id":"u","chunk_size":8388608,"status":"open"})"), ""},
        {"chunk size as a string", &uploadCreate, R"({"chunk_size":"8"})", std::nullopt, "chunk_size"},
        {"finalize without item", &finalize, R"({"sha256":"ab"})", json::parse(R"({"item":null,"sha256":"ab"})"),
         ""},
        {"finalize without sha256", &finalize, R"({"item":{"id":"i"}})", std::nullopt, "\"sha256\""},
        {"finalize item without id", &finalize, R"({"item":{},"sha256":"ab"})", std::nullopt, "\"id\""},
        {"copy answer", &copyToSpace, R"({"item_id":"x","reused":false})",
         json::parse(R"({"item_id":"x","reused":false})"), ""},
        {"copy answer without reused", &copyToSpace, R"({"item_id":"x"})", std::nullopt, "\"reused\""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Asks whether the optional is set, not what it holds. A row that expects json(nullptr)
        // therefore takes this branch and must decode.
        if (testCase.expected) {
            // nlohmann compares whole and floating-point numbers by value, so a latitude of 52 on
            // the wire matches the 52.0 in the row. The comparison doesn't tell which C++ number
            // type the field has.
            EXPECT_EQ((*testCase.decoder)(testCase.body), *testCase.expected);
        } else {
            expectWireDecodingFailure([&] { (*testCase.decoder)(testCase.body); }, testCase.errorMentions);
        }
    }
}

TEST(ZorvaneShareItem, NamesAndMediaKinds) {
    // Rows are filled by position, so the member order is part of the table. For the three
    // optionals {} means absent, which is not the same as an empty text.
    struct Case {
        const char* kind;
        std::optional<std::string> name;
        std::optional<std::string> originalName;
        std::optional<std::string> mime;
        // originalName wins over name whenever it is present, even if empty: name "shown" with an
        // original name of "" gives "". With neither, the result is Folder for a folder and File
        // for anything else.
        std::string displayName;
        bool isVideo;
        // Mime type and extension are judged separately and either is enough, so x.jpg sent as
        // video/mp4 is both an image and a video. The type image/svg+xml doesn't count as an
        // image: logo.svg is neither, yet logo.png with that type is an image through its
        // extension.
        bool isImage;
        // The kind is matched exactly, so "Folder" and "folder " with a trailing space are not
        // folders.
        bool isFolder;
    };
    // Case is ignored in extensions and mime types: clip.MOV and Video/QuickTime both mean video.
    // A name that is just a dot and letters (.mov) or that ends in a dot (clip.) has no extension,
    // while a trailing slash doesn't hide one, so dir.mp4/ is a video. Folder parts stay in the
    // display name, as in album/x.HEIC.
    const std::vector<Case> cases = {
        {"folder", {}, {}, {}, "Folder", false, false, true},
        {"Folder", {}, {}, {}, "File", false, false, false},
        {"folder ", {}, {}, {}, "File", false, false, false},
        {"", {}, {}, {}, "File", false, false, false},
        {"file", "shown", "", {}, "", false, false, false},
        {"file", "shown.png", {}, {}, "shown.png", false, true, false},
        {"file", {}, {}, "Video/QuickTime", "File", true, false, false},
        {"file", {}, "clip.MOV", {}, "clip.MOV", true, false, false},
        {"file", {}, "clip", {}, "clip", false, false, false},
        {"file", {}, ".mov", {}, ".mov", false, false, false},
        {"file", {}, "clip.", {}, "clip.", false, false, false},
        {"file", {}, "dir.mp4/", {}, "dir.mp4/", true, false, false},
        {"file", {}, "album/x.HEIC", {}, "album/x.HEIC", false, true, false},
        {"file", {}, "logo.svg", "image/svg+xml", "logo.svg", false, false, false},
        {"file", {}, "logo.png", "image/svg+xml", "logo.png", false, true, false},
        {"file", {}, {}, "image/heic", "File", false, true, false},
        {"file", {}, "x.jpg", "video/mp4", "x.jpg", true, true, false},
        {"file", {}, "archive.vessa", "application/x-kestrune-vessa", "archive.vessa", false, false, false},
    };
    for (const auto& testCase : cases) {
        ZorvaneShareItem item;
        item.id = "i";
        item.kind = testCase.kind;
        item.name = testCase.name;
        item.originalName = testCase.originalName;
        item.mime = testCase.mime;
        // These rows carry no title, so the trace is put together from the kind, the expected
        // display name and the mime type, with a dash where there is none.
        SCOPED_TRACE(std::string(testCase.kind) + " / " + testCase.displayName + " / " + testCase.mime.value_or("-"));
        EXPECT_EQ(item.displayName(), testCase.displayName);
        EXPECT_EQ(item.isVideo(), testCase.isVideo);
        EXPECT_EQ(item.isImage(), testCase.isImage);
        EXPECT_EQ(item.isFolder(), testCase.isFolder);
    }
}

TEST(ZorvaneShareItem, EqualityLooksAtEveryFieldNotOnlyTheId) {
    ZorvaneShareItem a;
    a.id = "i";
    a.kind = "file";
    ZorvaneShareItem b = a;
    EXPECT_EQ(a, b);
    // The id stays the same while previewRevision goes from absent to 2, so an equality that
    // looked at the id alone would miss the change.
    b.previewRevision = 2;
    EXPECT_NE(a, b);
    ZorvaneShareSpace s1{"1", "A", "gallery", "owner"};
    // Differs from s1 in the second value alone, B against A. The check on the ids below confirms
    // that the id isn't what makes the two unequal.
    ZorvaneShareSpace s2{"1", "B", "gallery", "owner"};
    EXPECT_NE(s1, s2);
    EXPECT_EQ(s1.id, s2.id);
}
