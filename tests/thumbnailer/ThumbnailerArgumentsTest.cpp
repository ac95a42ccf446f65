/*
 * Runs argument lists through ThumbnailerArguments::parse and compares each result with an
 * expected optional. Accepted lists give a size, an input and an output; without -s the size is
 * 256, and -s with its number may also stand between the two paths. Rejected lists give nullopt.
 */
#include "thumbnailer/ThumbnailerArguments.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(ThumbnailerArguments, TakesTheDesktopsFormAndNothingElse) {
    using Args = std::vector<std::string>;
    struct Row {
        Args arguments;
        std::optional<ThumbnailerArguments> expected;
    };
    // The size rows sit on both sides of each bound: 1 passes and 0 fails, 4096 passes and 4097
    // fails.
    const std::vector<Row> rows = {
        {{"-s", "128", "/in/a", "/out/a.png"}, ThumbnailerArguments{128, "/in/a", "/out/a.png"}},
        {{"in", "out.png"}, ThumbnailerArguments{256, "in", "out.png"}},
        {{"in", "-s", "1", "out.png"}, ThumbnailerArguments{1, "in", "out.png"}},
        {{"-s", "4096", "in", "out"}, ThumbnailerArguments{4096, "in", "out"}},
        {{"-s", "4097", "in", "out"}, std::nullopt},
        {{"-s", "0", "in", "out"}, std::nullopt},
        {{"-s", "-5", "in", "out"}, std::nullopt},
        {{"-s", "0256", "in", "out"}, std::nullopt},
        {{"-s", "12x", "in", "out"}, std::nullopt},
        {{"-s", "", "in", "out"}, std::nullopt},
        {{"-s", "99999999999", "in", "out"}, std::nullopt},
        {{"-s", "64", "-s", "64", "in", "out"}, std::nullopt},
        {{"in", "out", "-s"}, std::nullopt},
        {{"in"}, std::nullopt},
        {{"in", "out", "more"}, std::nullopt},
        {{"--size=64", "in", "out"}, std::nullopt},
        {{"-h"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& row : rows) {
        // Brackets keep an empty argument visible in a failure: a blank size shows as
        // [-s][][in][out].
        std::string shown;
        for (const auto& argument : row.arguments) shown += "[" + argument + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(ThumbnailerArguments::parse(row.arguments), row.expected);
    }
}
