#include "media-cache/ZorvaneSharePreviewCacheEntry.hpp"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ZorvaneSharePreviewCacheEntryTest, DatesSurviveTheRoundTripOnBothSidesOf2001) {
    for (const double seconds : {1'765'000'000.25, 978'307'200.0, 978'307'198.5, 978'307'173.508122, 0.0}) {
        SCOPED_TRACE(seconds);
        const ZorvaneSharePreviewCacheEntry entry{std::string(64, 'a'), std::string(64, 'b'), Date{seconds},
                                                  Date{seconds + 60}, Bytes{0xFF, 0xD8, 0xFF}};
        const auto encoded = entry.encode();
        ASSERT_TRUE(encoded);
        EXPECT_EQ(std::string(encoded->begin(), encoded->begin() + 8), "bplist00");
        const auto decoded = ZorvaneSharePreviewCacheEntry::decode(*encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->identifier, entry.identifier);
        EXPECT_EQ(decoded->group, entry.group);
        EXPECT_EQ(decoded->data, entry.data);
        // Microseconds, give or take the last one.
        EXPECT_NEAR(decoded->createdAt.secondsSince1970, seconds, 2e-6);
        EXPECT_NEAR(decoded->accessedAt.secondsSince1970, seconds + 60, 2e-6);
    }
}

// A dictionary as the cache writes it, with one key changed by `edit`.
Bytes propertyList(const std::function<void(plist_t)>& edit) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "identifier", plist_new_string("id"));
    plist_dict_set_item(root, "group", plist_new_string("group"));
    plist_dict_set_item(root, "createdAt", plist_new_date(100, 0));
    plist_dict_set_item(root, "accessedAt", plist_new_date(100, 0));
    plist_dict_set_item(root, "data", plist_new_data("abc", 3));
    edit(root);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    Bytes result(bytes, bytes + length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return result;
}

TEST(ZorvaneSharePreviewCacheEntryTest, AnythingButTheCachesOwnShapeDecodesToNothing) {
    struct Row {
        const char* name;
        Bytes bytes;
        bool decodes;
    };
    const std::vector<Row> rows = {
        {"as written", propertyList([](plist_t) {}), true},
        {"an extra key", propertyList([](plist_t root) { plist_dict_set_item(root, "extra", plist_new_uint(1)); }), true},
        {"no data", propertyList([](plist_t root) { plist_dict_remove_item(root, "data"); }), false},
        {"a date as text",
         propertyList([](plist_t root) { plist_dict_set_item(root, "createdAt", plist_new_string("2025")); }), false},
        {"data as text", propertyList([](plist_t root) { plist_dict_set_item(root, "data", plist_new_string("abc")); }),
         false},
        {"a name beyond ASCII",
         propertyList([](plist_t root) { plist_dict_set_item(root, "group", plist_new_string("gr\xc3\xbcp")); }), false},
        {"an array at the root", [] {
             plist_t array = plist_new_array();
             char* bytes = nullptr;
             std::uint32_t length = 0;
             plist_to_bin(array, &bytes, &length);
             Bytes result(bytes, bytes + length);
             plist_to_bin_free(bytes);
             plist_free(array);
             return result;
         }(), false},
        {"JSON", Bytes{'{', '}'}, false},
        {"cut short", [] {
             Bytes bytes = propertyList([](plist_t) {});
             bytes.resize(bytes.size() - 10);
             return bytes;
         }(), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ZorvaneSharePreviewCacheEntry::decode(row.bytes).has_value(), row.decodes) << row.name;
    }
}

}  // namespace
}  // namespace kestrune
