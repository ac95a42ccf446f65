/*
 * Checks the conversions between a Date, which counts seconds since 1970 in a double, and ISO 8601
 * text, calendar days and whole seconds, along with the process time zone. Much of the weight lies
 * on the edges: times before 1970, values too large for 64 bits, leap days and malformed text.
 * Formatting reports a date it cannot convert by throwing std::out_of_range, while parsing returns
 * an empty optional.
 */
#include "platform/time/Date.hpp"
#include "platform/time/TimeZone.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

using namespace kestrune;

TEST(Date, FormatsWholeSecondsInUtcDroppingFractions) {
    struct Case {
        double seconds;
        const char* whole;
        const char* millis;
    };
    // Fractions are dropped toward the past and not toward zero: -0.5 lies half a second before
    // 1970, so it prints as 23:59:59 of the day before, with .500 left over.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
        {1714566896.789, "2024-05-01T12:34:56Z", "2024-05-01T12:34:56.789Z"},
        {-0.5, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.500Z"},
        {951782400, "2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000Z"},
        {253402300799, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatIso8601(Date{c.seconds}), c.whole) << c.seconds;
        EXPECT_EQ(formatIso8601Milliseconds(Date{c.seconds}), c.millis) << c.seconds;
    }
}

// A Date may hold any double read from a record. Only whole seconds (and, with milliseconds,
// whole milliseconds) that 64 bits can hold are converted; anything else is refused, never an
// undefined conversion or a made-up date.
TEST(Date, OnlyDatesWhoseWholeSecondsFitAnIntegerTimeAreConverted) {
    // A double holds 2^63 exactly, but not the largest 64-bit integer, 2^63 - 1. The upper limit
    // therefore has to be exclusive, while -2^63 itself still fits.
    constexpr double twoTo63 = 9223372036854775808.0;
    // The milliseconds have a tighter limit than the seconds: 9.2e15 seconds are 9.2e18
    // milliseconds, just below 2^63 at about 9.223e18. Below -2^63 doubles lie 2048 apart, which
    // gives the first value that must be refused.
    const struct {
        double seconds;
        std::optional<std::int64_t> whole;
        bool hasMilliseconds;
    } rows[] = {
        {1714566896.789, 1714566896, true},
        {-0.5, -1, true},
        {9.2e15, 9200000000000000, true},
        {9.3e15, 9300000000000000, false},  // its milliseconds are past 2^63
        {-twoTo63, std::numeric_limits<std::int64_t>::min(), false},
        {twoTo63, std::nullopt, false},
        {-9223372036854777856.0, std::nullopt, false},  // the first double below -2^63
        {1e300, std::nullopt, false},
        {-1e300, std::nullopt, false},
        {std::numeric_limits<double>::infinity(), std::nullopt, false},
        {-std::numeric_limits<double>::infinity(), std::nullopt, false},
        {std::nan(""), std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        const Date date{row.seconds};
        EXPECT_EQ(wholeSecondsSince1970(date), row.whole);
        if (row.whole) {
            EXPECT_NO_THROW(formatIso8601(date));
        } else {
            EXPECT_THROW(formatIso8601(date), std::out_of_range);
        }
        if (row.hasMilliseconds) {
            EXPECT_NO_THROW(formatIso8601Milliseconds(date));
        } else {
            EXPECT_THROW(formatIso8601Milliseconds(date), std::out_of_range);
        }
    }
    // The smallest convertible second: the year takes as many digits as it needs and keeps its
    // minus sign.
    EXPECT_EQ(formatIso8601(Date{-twoTo63}), "-292277022657-01-27T08:29:52Z");
}

TEST(Date, ParsesInternetDateTimesAndRejectsEverythingElse) {
    struct Case {
        const char* text;
        std::optional<double> strict;
        std::optional<double> withFraction;
    };
    // An offset is subtracted to reach UTC: 14:34:56+02:00 and 07:04:56-05:30 are both 12:34:56Z.
    // The offset needs its colon, and a fraction needs at least one digit, so ".Z" fails even
    // where fractions are accepted.
    const Case cases[] = {
        {"2024-05-01T12:34:56Z", 1714566896, 1714566896},
        {"2024-05-01T14:34:56+02:00", 1714566896, 1714566896},
        {"2024-05-01T07:04:56-05:30", 1714566896, 1714566896},
        {"2024-05-01T12:34:56.250Z", std::nullopt, 1714566896.25},
        {"2024-02-29T00:00:00Z", 1709164800, 1709164800},
        {"2023-02-29T00:00:00Z", std::nullopt, std::nullopt},
        {"2024-05-01 12:34:56Z", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56+0200", std::nullopt, std::nullopt},
        {"1 May 2024", std::nullopt, std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt, std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56Zjunk", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56.Z", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto strict = parseIso8601(c.text);
        const auto loose = parseIso8601(c.text, Iso8601Fraction::Accept);
        EXPECT_EQ(strict.has_value(), c.strict.has_value()) << c.text;
        EXPECT_EQ(loose.has_value(), c.withFraction.has_value()) << c.text;
        // Both optionals are tested because a mismatch above does not end the test, and neither
        // may be read while empty.
        if (strict && c.strict) {
            EXPECT_DOUBLE_EQ(strict->secondsSince1970, *c.strict) << c.text;
        }
        if (loose && c.withFraction) {
            EXPECT_DOUBLE_EQ(loose->secondsSince1970, *c.withFraction) << c.text;
        }
    }
}

TEST(Date, CivilDayConversionRoundTripsAcrossCenturies) {
    // 800000 days are about 2190 years, so the range runs from roughly the year -220 to 4160.
    // Negative day counts and years catch divisions that round toward zero.
    for (long long days = -800000; days <= 800000; days += 997) {
        long long year = 0;
        unsigned month = 0, day = 0;
        civilFromDays(days, year, month, day);
        EXPECT_EQ(daysFromCivil(year, month, day), days);
    }
}

TEST(TimeZone, TheCurrentZoneIsNamedByItsIdentifier) {
    // The zone belongs to the whole process, so the one in force is saved here and put back after
    // the loop for tests that run later.
    const std::string before = TimeZone::currentIdentifier();
    for (const char* zone : {"America/New_York", "Europe/Berlin", "Asia/Kolkata"}) {
        ASSERT_TRUE(TimeZone::setCurrentForProcess(zone));
        EXPECT_EQ(TimeZone::currentIdentifier(), zone);
    }
    TimeZone::setCurrentForProcess(before);
}
