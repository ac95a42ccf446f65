// Locale-aware texts: byte counts, decimal numbers, the case-insensitive order, named zones and
// the picker's selection limit.
#include "platform/photos/PhotoAssetPickerLimit.hpp"
#include "platform/text/LocalizedNumbers.hpp"
#include "platform/text/TextOrdering.hpp"
#include "platform/time/TimeZone.hpp"
#include "support/ScopedLocaleAndZone.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace kestrune {
namespace {

class LocalizedText : public ::testing::Test {
protected:
    static void use(const char* locale) { testing::ScopedLocaleAndZone::useLocale(locale); }
    // Built anew for each test, so a test starts in en_US and UTC whatever locale the one before
    // it switched to.
    testing::ScopedLocaleAndZone fixed{"en_US", "UTC"};
};

TEST_F(LocalizedText, ByteCountsInSiUnitsOverTheWholeUnsignedRange) {
    use("en_US");
    // 999,950 bytes are 999.95 kB, which would round to "1000.0 kB", so the next unit is used. The
    // last row lies above the signed range and would turn negative if the count passed through a
    // signed 64-bit integer.
    const std::vector<std::pair<std::uint64_t, std::string>> rows = {
        {0, "0 bytes"},          {999, "999 bytes"},          {1000, "1.0 kB"},
        {1234567, "1.2 MB"},     {999950, "1.0 MB"},          {5'000'000'000'000, "5.0 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.2 EB"}, {std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
    };
    for (const auto& [bytes, text] : rows) EXPECT_EQ(localizedByteCount(bytes), text) << bytes;
    use("de_DE");
    EXPECT_EQ(localizedByteCount(1234567), "1,2 MB");
    EXPECT_EQ(localizedDecimalNumber(1234.5), "1.234,5");
}

TEST_F(LocalizedText, CaseIsIgnoredAndTheLocaleDecides) {
    use("en_US");
    std::vector<std::string> keys = {"DateTimeOriginal", "brightnessValue", "ApertureValue", "Zebra", "apple", "Élan"};
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return localizedCaseInsensitiveCompare(a, b) < 0; });
    // Byte order would put "Zebra" before "apple" and "Élan" last. Here É sorts with E, so it
    // comes before Z.
    EXPECT_EQ(keys, (std::vector<std::string>{"ApertureValue", "apple", "brightnessValue", "DateTimeOriginal", "Élan",
                                              "Zebra"}));
    EXPECT_EQ(localizedCaseInsensitiveCompare("GPS", "gps"), 0);
    // Only case is ignored: an accent still makes two texts differ.
    EXPECT_LT(localizedCaseInsensitiveCompare("e", "é"), 0);
    use("sv_SE");  // Swedish sorts "ö" after "z"
    EXPECT_GT(localizedCaseInsensitiveCompare("öl", "zebra"), 0);
}

TEST(TimeZoneNamed, KnownIdentifiersOnly) {
    const auto newYork = TimeZone::named("America/New_York");
    ASSERT_TRUE(newYork);
    // 2024-03-10 23:30 in New York (EDT) is 03:30 UTC the next day.
    EXPECT_EQ(newYork->instant({2024, 3, 10, 23, 30, 0, 0}), Date{1710127800});
    // The offset depends on the instant: daylight time began on that very day, while the January
    // date below still has standard time.
    EXPECT_EQ(newYork->secondsFromGmt(Date{1710127800}), -4 * 3600);
    EXPECT_EQ(newYork->secondsFromGmt(Date{1704067200}), -5 * 3600);  // January
    // Unknown, empty or informal names give no zone at all, not a fallback such as UTC.
    for (const char* unknown : {"Mars/Olympus_Mons", "", "new york"}) EXPECT_FALSE(TimeZone::named(unknown)) << unknown;
}

// Zero doesn't mean "no limit" here: it and negative values are raised to 1, and larger limits
// pass unchanged.
TEST(PhotoAssetPicker, ALimitBelowTwoAllowsOne) {
    EXPECT_EQ(photoAssetPickerSelectionLimit(0), 1);
    EXPECT_EQ(photoAssetPickerSelectionLimit(1), 1);
    EXPECT_EQ(photoAssetPickerSelectionLimit(-3), 1);
    EXPECT_EQ(photoAssetPickerSelectionLimit(2), 2);
    EXPECT_EQ(photoAssetPickerSelectionLimit(200), 200);
}

}  // namespace
}  // namespace kestrune
