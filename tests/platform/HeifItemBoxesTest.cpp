// What decoding a HEIF item allocates, read from its records before any decoder runs: a grid's
// or an overlay's own canvas and each part, and no answer for records that lie or loop.
#include "platform/metadata/HeifItemBoxes.hpp"
#include "support/HeifItemFixtures.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace kestrune::testing;
using Size = HeifItemBoxes::Size;

// Each row builds a small file in memory and asks for the sizes of item 1. The expected value is
// either the full list, in order, or no value. The refusal rows stay close to an accepted one, so
// that a wrong result points at the rule that broke.
TEST(HeifItemBoxesTest, EveryPictureADecodeAllocatesIsNamedAndRecordsThatLieOrLoopNameNone) {
    // A tile is a coded picture of 512 × 512 without parts or a record of its own, so it adds
    // exactly one size to a list.
    const auto tile = [](std::uint32_t id) { return HeifItemRecipe{id, "hvc1", std::pair{512u, 512u}, {}, {}}; };
    // Item 1 is the grid and comes first. Items 2 to 5 are in the file even when a row passes
    // other parts, so such a row changes what the grid refers to and not what exists.
    const auto grid = [&](Bytes record, std::optional<std::pair<std::uint32_t, std::uint32_t>> declared,
                          std::vector<std::uint32_t> parts = {2, 3, 4, 5}) {
        return std::vector<HeifItemRecipe>{{1, "grid", declared, std::move(parts), std::move(record)},
                                           tile(2), tile(3), tile(4), tile(5)};
    };
    // The canvas comes first, then one entry per tile. Equal sizes are not merged: one canvas and
    // four tiles give five entries.
    const std::vector<Size> gridSizes = {{1000, 900}, {512, 512}, {512, 512}, {512, 512}, {512, 512}};
    struct Row {
        const char* name;
        Bytes file;
        std::optional<std::vector<Size>> sizes;
    };
    const Bytes oneCoded = heifWithItems({{1, "hvc1", std::pair{4032u, 3024u}, {}, {}}}, 1);
    // The limits are tested closely: a canvas of 1001 against a declared width of 1000 is refused
    // for one pixel, and part 9 names nothing in a file whose items are 1 to 5.
    std::vector<Row> rows = {
        {"one coded picture", oneCoded, std::vector<Size>{{4032, 3024}}},
        {"a grid of four tiles", heifWithItems(grid(gridRecord(2, 2, 1000, 900), std::pair{1000u, 900u}), 1), gridSizes},
        {"a grid with 32-bit sizes", heifWithItems(grid(gridRecord(2, 2, 1000, 900, true), std::pair{1000u, 900u}), 1),
         gridSizes},
        {"an overlay of two pictures",
         heifWithItems({{1, "iovl", std::pair{800u, 600u}, {2, 3}, overlayRecord(800, 600, 2)}, tile(2), tile(3)}, 1),
         std::vector<Size>{{800, 600}, {512, 512}, {512, 512}}},
        {"an identity of a picture", heifWithItems({{1, "iden", std::pair{64u, 64u}, {2}, {}}, tile(2)}, 1),
         std::vector<Size>{{512, 512}}},
        // The picture declares 1000 × 900, its grid would be drawn on 8192 × 8192.
        {"a canvas larger than its picture", heifWithItems(grid(gridRecord(2, 2, 8192, 8192), std::pair{1000u, 900u}), 1),
         std::nullopt},
        {"a canvas wider than its picture", heifWithItems(grid(gridRecord(2, 2, 1001, 900), std::pair{1000u, 900u}), 1),
         std::nullopt},
        {"a grid that declares no size", heifWithItems(grid(gridRecord(2, 2, 1000, 900), std::nullopt), 1), std::nullopt},
        {"a grid without its record", heifWithItems(grid({}, std::pair{1000u, 900u}), 1), std::nullopt},
        {"a grid record cut short", heifWithItems(grid({0, 0, 1, 1, 0x03}, std::pair{1000u, 900u}), 1), std::nullopt},
        {"a grid without tiles", heifWithItems(grid(gridRecord(2, 2, 1000, 900), std::pair{1000u, 900u}, {}), 1),
         std::nullopt},
        {"a tile that declares no size",
         heifWithItems({{1, "grid", std::pair{1000u, 900u}, {2}, gridRecord(1, 1, 1000, 900)}, {2, "hvc1", {}, {}, {}}}, 1),
         std::nullopt},
        {"a tile that is no item", heifWithItems(grid(gridRecord(2, 2, 1000, 900), std::pair{1000u, 900u}, {2, 3, 4, 9}), 1),
         std::nullopt},
        {"a grid that is its own tile",
         heifWithItems({{1, "grid", std::pair{1000u, 900u}, {1}, gridRecord(1, 1, 1000, 900)}}, 1), std::nullopt},
        {"two identities of each other",
         heifWithItems({{1, "iden", std::pair{64u, 64u}, {2}, {}}, {2, "iden", std::pair{64u, 64u}, {1}, {}}}, 1),
         std::nullopt},
        {"a coded picture that declares no size", heifWithItems({{1, "hvc1", {}, {}, {}}}, 1), std::nullopt},
        {"the meta box cut in half", Bytes(oneCoded.begin(), oneCoded.begin() + std::ptrdiff_t(oneCoded.size() / 2)),
         std::nullopt},
        {"no meta box", Bytes(oneCoded.begin(), oneCoded.begin() + 24), std::nullopt},
    };
    // Nested five derived items deep: deeper than any camera's file.
    std::vector<HeifItemRecipe> chain;
    // Item 1 points to 2, and so on up to item 6, which points to 7. That last one is a valid
    // tile, so the missing answer comes from the depth and not from a dangling reference.
    for (std::uint32_t id = 1; id <= 6; ++id) chain.push_back({id, "iden", std::pair{64u, 64u}, {id + 1}, {}});
    chain.push_back(tile(7));
    rows.push_back({"identities nested six deep", heifWithItems(chain, 1), std::nullopt});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both sides are optionals, so a row that expects no answer fails on an empty list too.
        EXPECT_EQ(HeifItemBoxes(row.file).decodedSizes(1), row.sizes);
    }
}

}  // namespace
}  // namespace kestrune
