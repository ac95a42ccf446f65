/*
 * Pins the names under which previews are cached. Keys come from preview URLs or from share items,
 * and the cache turns a key into two SHA-256 names that make up its file name. The tables compare
 * these steps with literal strings, because a changed name turns files already on disk into
 * misses.
 */
#include "media-cache/ZorvaneSharePreviewCache.hpp"
#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {
namespace {

// The sharing service's two hosts in these tests; the client's rule is https on one of them
// without user information.
bool allowedOnTestHosts(const Url& url) {
    // The host is compared with lower-case names as it stands, so the row with an upper-case host
    // passes only if the URL has its host in lower case by then.
    return url.scheme() == "https" && !url.user() && !url.password() &&
           (url.host() == "share.zorvane.test" || url.host() == "media.zorvane.test");
}

std::optional<ZorvaneSharePreviewCacheKey> keyOf(const std::string& text) {
    return ZorvaneSharePreviewCacheKey::remotePreview(Url::parse(text), "acct", allowedOnTestHosts);
}

TEST(ZorvaneSharePreviewCacheKeyTest, UrlKeys) {
    struct Row {
        const char* url;
        std::optional<std::string> itemID;  // nothing: no key
        // Compared only where a key is expected; rows without one leave it empty.
        std::string revision;
    };
    // The item ID is "url-preview:" with the URL up to its query, and the revision is "v3-" with
    // the query items that count. For "T?s=abc&e=100&w=2" the items "s" and "e" go and "w=2"
    // stays, which gives "v3-w=2"; with nothing left it is "v3-unversioned". A freshly signed URL
    // thus finds the preview stored under the previous one.
    const std::vector<Row> rows = {
        // Signature and expiry of a media preview do not split the cache; other items do.
        {"https://media.zorvane.test/media/preview/T?s=abc&e=100&w=2", "url-preview:https://media.zorvane.test/media/preview/T",
         "v3-w=2"},
        {"https://media.zorvane.test/media/preview/T?w=2&e=999&s=zzz", "url-preview:https://media.zorvane.test/media/preview/T",
         "v3-w=2"},
        {"https://media.zorvane.test/media/preview/T?s=abc&e=100", "url-preview:https://media.zorvane.test/media/preview/T",
         "v3-unversioned"},
        {"https://media.zorvane.test/media/preview/T", "url-preview:https://media.zorvane.test/media/preview/T",
         "v3-unversioned"},
        // An escaped name is the same name.
        {"https://media.zorvane.test/media/preview/T?%73=abc&w=2", "url-preview:https://media.zorvane.test/media/preview/T",
         "v3-w=2"},
        // Items sorted by name, then value; the fragment goes.
        {"https://media.zorvane.test/media/preview/T?w=2&h=1&w=1#top",
         "url-preview:https://media.zorvane.test/media/preview/T", "v3-h=1&w=1&w=2"},
        // An item preview keeps every item, "s" and "e" included.
        {"https://share.zorvane.test/api/items/9/preview?size=thumb", "url-preview:https://share.zorvane.test/api/items/9/preview",
         "v3-size=thumb"},
        {"https://share.zorvane.test/api/items/9/preview?s=1&e=2", "url-preview:https://share.zorvane.test/api/items/9/preview",
         "v3-e=2&s=1"},
        // The host is compared lower-case.
        {"https://MEDIA.Zorvane.TEST/media/preview/T?w=2", "url-preview:https://media.zorvane.test/media/preview/T",
         "v3-w=2"},
        // An item without "=" stays apart from one with an empty value.
        {"https://media.zorvane.test/media/preview/T?flag", "url-preview:https://media.zorvane.test/media/preview/T",
         "v3-flag"},
        {"https://media.zorvane.test/media/preview/T?flag=", "url-preview:https://media.zorvane.test/media/preview/T",
         "v3-flag="},
        // Other paths and hosts have no key.
        {"https://media.zorvane.test/media/other/T", std::nullopt, ""},
        {"https://media.zorvane.test/media/preview/T/extra", std::nullopt, ""},
        {"https://media.zorvane.test/media/preview", std::nullopt, ""},
        {"https://share.zorvane.test/api/items/9/metadata", std::nullopt, ""},
        {"https://share.zorvane.test/api/items/9/preview/repair", std::nullopt, ""},
        {"http://media.zorvane.test/media/preview/T", std::nullopt, ""},
        {"https://user:pw@media.zorvane.test/media/preview/T", std::nullopt, ""},
        {"https://elsewhere.test/media/preview/T", std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const auto key = keyOf(row.url);
        // Has to stop the test on a mismatch: the lines below read both optionals, and a row
        // without a key ends at the next line.
        ASSERT_EQ(key.has_value(), row.itemID.has_value());
        if (!key) continue;
        EXPECT_EQ(key->accountID, "acct");
        EXPECT_EQ(key->itemID, *row.itemID);
        EXPECT_EQ(key->revision, row.revision);
    }
}

TEST(ZorvaneSharePreviewCacheKeyTest, WithoutAnAllowedHostTestThereIsNoKey) {
    // This URL has a key in the table above, so it is the missing host test that refuses it. A
    // null test means no host is allowed, not that any is.
    EXPECT_FALSE(ZorvaneSharePreviewCacheKey::remotePreview(Url::parse("https://media.zorvane.test/media/preview/T"),
                                                            "acct", nullptr));
}

TEST(ZorvaneSharePreviewCacheKeyTest, ItemKeysAndTheirFileNames) {
    ZorvaneShareItem item;
    item.id = "a1";
    item.kind = "file";
    item.previewRevision = 3;
    item.size = 10;
    // The same item without preview revision and size. Both then count as 0 in the revision text,
    // giving "r0-s0", so such an item still has a key.
    ZorvaneShareItem bare;
    bare.id = "a1";
    bare.kind = "file";

    struct Row {
        ZorvaneSharePreviewCacheKey key;
        ZorvaneSharePreviewCacheKey expected;
    };
    // Thumbnail and presentation of one item differ in the item ID, not just in the revision, so
    // storing one does not replace the other. Revision 3 and size 10 give "r3-s10".
    const std::vector<Row> rows = {
        {thumbnailPreviewCacheKey(item, "7"), {"7", "thumbnail:a1", "v1-r3-s10"}},
        {presentationPreviewCacheKey(item, "7"), {"7", "presentation:a1", "v3-r3-s10"}},
        {thumbnailPreviewCacheKey(bare, "7"), {"7", "thumbnail:a1", "v1-r0-s0"}},
        {presentationPreviewCacheKey(bare, "7"), {"7", "presentation:a1", "v3-r0-s0"}},
    };
    for (const Row& row : rows) EXPECT_EQ(row.key, row.expected) << row.expected.itemID << " " << row.expected.revision;
}

// A name puts the length and a colon before each part: "7" becomes "1:7" and the 12 characters of
// "thumbnail:42" become "12:thumbnail:42". The lengths keep parts that join to the same text
// apart. The group leaves the revision out, so the revisions of one item share it; the identifier
// adds it, here as "11:v1-r3-s1000".
TEST(ZorvaneSharePreviewCacheKeyTest, StorageNamesArePinned) {
    // SHA-256 of "1:712:thumbnail:42", "1:712:thumbnail:4211:v1-r3-s1000", "2:a111:thumbnail:b"
    // and "2:a111:thumbnail:b8:v1-r0-s0", computed apart from this code.
    struct Row {
        ZorvaneSharePreviewCacheKey key;
        const char* group;
        const char* identifier;
    };
    const std::vector<Row> rows = {
        {{"7", "thumbnail:42", "v1-r3-s1000"},
         "6b2707cba7069ccdf4ebc3d446a21b24989b3cc0c2f0f5030d53a746e97067ae",
         "2fb5004ac6810f02bbb5289c1eabaec28370d80aeb8a5468bcbbea7ce5540d74"},
        {{"a1", "thumbnail:b", "v1-r0-s0"},
         "a34f0beff59c2c3a986c30f873d908ce3c1b1843507978076bab32f41014f577",
         "ee2c6d070f4f81a89b821ecf32eb482a004864e40c092417cec2f3c2734eea28"},
    };
    for (const Row& row : rows) {
        const auto [group, identifier] = ZorvaneSharePreviewCache::storageNames(row.key);
        EXPECT_EQ(group, row.group);
        EXPECT_EQ(identifier, row.identifier);
        // Two digests of 64 hex digits, the dash between them and the 8 characters of ".preview"
        // make 137.
        EXPECT_EQ(ZorvaneSharePreviewCache::fileName(group, identifier).size(), 137u);
    }
}

}  // namespace
}  // namespace kestrune
