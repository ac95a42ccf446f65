/*
 * Checks that parseBoundedJson enforces its limits on nesting depth and number of values while it
 * parses. Text within the limits must give the same result as nlohmann's own parser, text past
 * them a JsonLimitError that names the limit, and malformed text still nlohmann's own exceptions.
 */
#include "platform/json/BoundedJson.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kestrune;

namespace {

nlohmann::json parsed(const std::string& text, const JsonLimits& limits) {
    return parseBoundedJson(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), limits);
}

std::string times(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

}  // namespace

TEST(BoundedJson, AcceptsUpToEachLimitAndRefusesOnePast) {
    // Depth 4, then 10 values. Containers count as values, the outermost included: eight "0," and
    // a last "0" make nine numbers plus their array, exactly 10.
    const JsonLimits limits{4, 10};
    struct Row {
        const char* name;
        std::string text;
        // Empty: parsed.
        std::string refusal;
    };
    const std::string tooDeep = "The data nests more than 4 levels deep.";
    const std::string tooMany = "The data holds more than 10 values.";
    const Row rows[] = {
        {"4 levels", "[[[[]]]]", ""},
        {"5 levels", "[[[[[]]]]]", tooDeep},
        {"4 levels of objects", R"({"a":{"b":{"c":{}}}})", ""},
        {"5 levels of objects and arrays", R"({"a":[{"c":[[]]}]})", tooDeep},
        {"10 values", "[" + times("0,", 8) + "0]", ""},
        {"11 values", "[" + times("0,", 9) + "0]", tooMany},
        {"keys are not values", R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9})", ""},
        {"empty objects count", "[" + times("{},", 9) + "{}]", tooMany},
        {"a lone scalar", "7", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.refusal.empty()) {
            EXPECT_EQ(parsed(row.text, limits), nlohmann::json::parse(row.text));
        } else {
            // Caught by hand rather than with EXPECT_THROW because the message is compared too,
            // which shows which of the two limits was met.
            try {
                parsed(row.text, limits);
                ADD_FAILURE() << "parsed";
            } catch (const JsonLimitError& error) {
                EXPECT_EQ(std::string(error.what()), row.refusal);
            }
        }
    }
}

// The exception type tells which came first. Were the limits checked only after a full parse, the
// trailing "x" would surface as a parse_error instead.
TEST(BoundedJson, StopsAtTheLimitBeforeReadingOnAndStillRefusesBadSyntax) {
    const JsonLimits limits{32, 10'000};
    // Text that is bad at its very end: the limit, met first, ends the parse there.
    EXPECT_THROW(parsed(std::string(1 << 20, '[') + "x", limits), JsonLimitError);
    EXPECT_THROW(parsed(times("[0,", 1) + times("0,", 100'000) + "x", limits), JsonLimitError);
    EXPECT_THROW(parsed("[1,", limits), nlohmann::json::parse_error);
    // Valid syntax, but the number overflows a double, which nlohmann reports as out_of_range
    // rather than as a syntax error.
    EXPECT_THROW(parsed("[1e999]", limits), nlohmann::json::out_of_range);
}
