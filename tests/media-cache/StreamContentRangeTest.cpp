/*
 * Checks that the parser of Content-Range headers takes one exact spelling with a range inside its
 * total, and gives nothing for other input.
 */
#include "media-cache/ZorvaneStreamRangeSession.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(StreamContentRange, ReadsOnlyTheExactFormWithARangeInsideTheTotal) {
    using Range = ZorvaneStreamRangeSession::ContentRange;
    // Offsets count from 0 and the last one is included, so "0-0/1" is a whole one-byte body and
    // "0-10/10" runs one byte past the end. Leading zeros are read, and numbers may have up to 18
    // digits.
    const std::pair<const char*, std::optional<Range>> cases[] = {
        {"bytes 0-1048575/7340032", Range{0, 1048575, 7340032}},
        {"bytes 0-0/1", Range{0, 0, 1}},
        {"bytes 999999999999999998-999999999999999998/999999999999999999",
         Range{999999999999999998, 999999999999999998, 999999999999999999}},
        {"bytes 007-9/10", Range{7, 9, 10}},
        // Refused: a range past its total, backwards or open, another unit or spacing, 19 digits.
        {"bytes 0-10/10", std::nullopt},
        {"bytes 5-4/10", std::nullopt},
        {"bytes */10", std::nullopt},
        {"bytes 0-9/*", std::nullopt},
        {"Bytes 0-9/10", std::nullopt},
        {"bytes  0-9/10", std::nullopt},
        {"bytes 0-9/10 ", std::nullopt},
        {"bytes -1-9/10", std::nullopt},
        {"bytes 0/10-9", std::nullopt},
        {"bytes 0-9/1000000000000000000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(ZorvaneStreamRangeSession::parseContentRange(header), expected) << header;
    }
}
