/*
 * Checks that a preview cache entry becomes a binary property list and comes back unchanged, and
 * that other input decodes to nothing. Two readers are held against each other: one takes the
 * whole bytes in memory, the other a file descriptor and a size. The helpers build property lists
 * with libplist, varying keys, value types and object order, and the same bytes then go through
 * both readers.
 */
#include "media-cache/ZorvaneSharePreviewCacheEntry.hpp"
#include "platform/files/SafeFile.hpp"

#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ZorvaneSharePreviewCacheEntryTest, DatesSurviveTheRoundTripOnBothSidesOf2001) {
    // Property lists count dates from the start of 2001, which is 978'307'200 in Unix seconds. The
    // values lie above, on and below it, so stored dates are positive, zero and negative;
    // 978'307'198.5 is stored as -1.5, where a fraction rounded the wrong way would show.
    for (const double seconds : {1'765'000'000.25, 978'307'200.0, 978'307'198.5, 978'307'173.508122, 0.0}) {
        SCOPED_TRACE(seconds);
        // The two dates differ by a minute, so a reader that swapped them would fail.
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

// Takes over `root` and frees it, so a caller must not touch the node afterwards. The bytes are
// copied out before libplist's own buffer is released.
Bytes binary(plist_t root) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    Bytes result(bytes, bytes + length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return result;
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
    return binary(root);
}

// The entry's keys in the order given, which is the order their objects take in the file.
Bytes propertyListInOrder(const std::vector<std::pair<const char*, plist_t>>& items) {
    plist_t root = plist_new_dict();
    for (const auto& [key, value] : items) plist_dict_set_item(root, key, value);
    return binary(root);
}

// The quotient breaks the 256-byte period that i * 7 alone would have: byte 0 is 0, while byte 256
// is 1792 + 1, which is 1 in eight bits. Data taken from the wrong offset is therefore likely to
// differ.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

plist_t dataNode(const Bytes& bytes) {
    return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What the file reader makes of `bytes` stored as a file.
std::optional<ZorvaneSharePreviewCacheEntry> decodedFromFile(const Bytes& bytes) {
    const testing::TemporaryDirectory folder;
    testing::writeFile(folder / "entry.preview", bytes);
    const FileDescriptor fd(::open((folder / "entry.preview").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    // The size is handed in next to the descriptor, as the reader relies on the caller for it.
    return ZorvaneSharePreviewCacheEntry::decodeFile(fd.get(), bytes.size());
}

TEST(ZorvaneSharePreviewCacheEntryTest, AnythingButTheCachesOwnShapeDecodesToNothing) {
    struct Row {
        const char* name;
        Bytes bytes;
        bool decodes;
    };
    // Unknown keys are tolerated, but a missing key or a value of another type is not. The name
    // beyond ASCII is valid UTF-8; a binary property list stores such a string as UTF-16, a
    // different kind of object from an ASCII string.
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
             // A binary property list is read from its last 32 bytes, so losing ten of them
             // misplaces everything that the trailer says.
             bytes.resize(bytes.size() - 10);
             return bytes;
         }(), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ZorvaneSharePreviewCacheEntry::decode(row.bytes).has_value(), row.decodes) << row.name;
        // Compares the whole entries, so the two readers must agree on content as well as on
        // refusal.
        EXPECT_EQ(decodedFromFile(row.bytes), ZorvaneSharePreviewCacheEntry::decode(row.bytes)) << row.name;
    }
}

// The file reader parses the file where it read it and hands its buffer on as the entry's data;
// wherever a writer put the objects, it reads what the bytes in memory give.
TEST(ZorvaneSharePreviewCacheEntryTest, TheFileReaderReadsEveryLayoutAsTheWholeBytesDo) {
    const std::string identifier(64, 'a');
    const std::string group(64, 'b');
    // These 71,680 bytes are more than 16 bits can address, so objects placed behind the preview
    // need wider offsets.
    const Bytes preview = pattern(70 * 1024);
    // Creates new name nodes per call, because the dictionary built from them frees them.
    const auto names = [&](std::vector<std::pair<const char*, plist_t>> items) {
        items.insert(items.begin(), {{"identifier", plist_new_string(identifier.c_str())},
                                     {"group", plist_new_string(group.c_str())}});
        return items;
    };
    const struct {
        const char* name;
        Bytes bytes;
        bool decodes;
        // Kept apart from `decodes` because an entry with an empty preview is readable and yet
        // does not hold `preview`.
        bool holdsPreview;
    } rows[] = {
        {"a 70 KB preview as the cache writes it",
         propertyListInOrder(names({{"createdAt", plist_new_date(800'000'000, 250'000)},
                                    {"accessedAt", plist_new_date(800'000'060, 0)},
                                    {"data", dataNode(preview)}})),
         true, true},
        {"the data first, the names and dates at the end",
         propertyListInOrder({{"data", dataNode(preview)},
                              {"identifier", plist_new_string(identifier.c_str())},
                              {"group", plist_new_string(group.c_str())},
                              {"createdAt", plist_new_date(800'000'000, 0)},
                              {"accessedAt", plist_new_date(800'000'000, 0)}}),
         true, true},
        {"another large value between the dates",
         propertyListInOrder(names({{"data", dataNode(preview)},
                                    {"createdAt", plist_new_date(800'000'000, 0)},
                                    {"extra", dataNode(pattern(4096))},
                                    {"accessedAt", plist_new_date(800'000'000, 0)}})),
         true, true},
        {"an empty preview", propertyList([](plist_t root) { plist_dict_set_item(root, "data", plist_new_data("", 0)); }),
         true, false},
        {"the data cut short",
         [&] {
             Bytes bytes = propertyListInOrder(names({{"createdAt", plist_new_date(800'000'000, 0)},
                                                      {"accessedAt", plist_new_date(800'000'000, 0)},
                                                      {"data", dataNode(preview)}}));
             // Takes 1000 bytes out of the middle of the preview. Start and trailer stay intact,
             // but the offsets behind the gap now point 1000 bytes too far.
             bytes.erase(bytes.begin() + 1000, bytes.begin() + 2000);
             return bytes;
         }(),
         false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto whole = ZorvaneSharePreviewCacheEntry::decode(row.bytes);
        const auto fromFile = decodedFromFile(row.bytes);
        EXPECT_EQ(fromFile, whole);
        // Stops the test on a mismatch, since the line that looks into `whole` needs a value
        // there.
        ASSERT_EQ(whole.has_value(), row.decodes);
        if (row.holdsPreview) {
            EXPECT_EQ(whole->data, preview);
        }
    }
}

// A file shorter than its size said, or gone to another file of that size, fails rather than
// giving what it holds now.
TEST(ZorvaneSharePreviewCacheEntryTest, AFileThatEndsEarlyReadsAsNothing) {
    const ZorvaneSharePreviewCacheEntry entry{std::string(64, 'a'), std::string(64, 'b'), Date{1'765'000'000.0},
                                              Date{1'765'000'000.0}, pattern(5000)};
    const Bytes bytes = *entry.encode();
    const testing::TemporaryDirectory folder;
    testing::writeFile(folder / "entry.preview", bytes);
    const FileDescriptor fd(::open((folder / "entry.preview").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    // The intact file has to read first; otherwise the refusal further down would prove nothing
    // about its length.
    EXPECT_EQ(ZorvaneSharePreviewCacheEntry::decodeFile(fd.get(), bytes.size()), entry);
    // Shortening a file needs a descriptor open for writing, and the reader's is read-only. Both
    // refer to the same file, so `fd` sees the new length.
    const FileDescriptor writer(::open((folder / "entry.preview").c_str(), O_WRONLY | O_CLOEXEC));
    // 3000 bytes are fewer than the 5000 of the preview alone, so the stated size can no longer be
    // read.
    ASSERT_EQ(::ftruncate(writer.get(), 3000), 0);
    EXPECT_EQ(ZorvaneSharePreviewCacheEntry::decodeFile(fd.get(), bytes.size()), std::nullopt);
}

}  // namespace
}  // namespace kestrune
