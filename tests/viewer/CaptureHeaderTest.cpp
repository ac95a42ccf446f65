// The capture header: which date and zone win, the day and time texts relative to now, the title
// and subtitle, the embedded read of real and generated files, and the offset texts.
#include "platform/time/Date.hpp"
#include "platform/time/TimeZone.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/ScopedLocaleAndZone.hpp"
#include "support/TemporaryDirectory.hpp"
#include "viewer/ImmersiveCaptureHeaderState.hpp"
#include "viewer/ImmersiveCaptureMetadata.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

// 2026-12-16T12:00:00Z, a Wednesday; 13:00 in Berlin.
constexpr double kNow = 1797422400;
// A fixed count of seconds. Taking it from kNow leaves the Berlin clock at 13:00, because no
// change of summer time falls between the two days.
constexpr double kDay = 86400;
// 2024-03-10T14:30:00Z: Sunday 23:30 at +09:00, 10:30 in New York (EDT), 15:30 in Berlin.
constexpr double kMarch10 = 1710081000;

// Rounds to the nearest whole millisecond, the unit of captureTime and browserMtime. createdAt
// takes plain seconds and must not go through here.
std::int64_t millis(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000)); }

// An image with no times, zone or coordinates, so that each test adds just the facts it is about.
// Left as it is, its header has no date to show.
ZorvaneShareItem photo(const std::string& id) {
    ZorvaneShareItem item;
    item.id = id;
    item.kind = "file";
    item.name = id + ".jpg";
    item.mime = "image/jpeg";
    return item;
}

// Day names, clock times and the device's zone all depend on the process's locale and zone, so the
// fixture pins both and each test passes its own now instead of reading the clock.
class CaptureHeader : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the caches are emptied while the fixed locale and
    // zone still hold. Formatters made under one test's locale must not serve the next.
    void TearDown() override { resetCaptureFormatterCaches(); }
    // A repeated name gives the same path again, so a caller that reuses one must read the file
    // before it writes the next.
    fs::path write(const std::string& name, const Bytes& bytes) {
        writeFile(dir / name, bytes);
        return dir / name;
    }

    // Berlin is one hour ahead of UTC at both kNow and kMarch10. It stands for the device's zone,
    // the last one tried when neither place, file nor server gives a usable one.
    ScopedLocaleAndZone fixed{"en_GB", "Europe/Berlin"};
    TemporaryDirectory dir;
    const Date now{kNow};
};

// A place or coordinates take the title and push the day into the subtitle, before the time.
// Without them the day moves up and the time stands alone below. Without a date the subtitle is
// empty.
TEST_F(CaptureHeader, TitleAndSubtitleFollowWhatIsKnown) {
    struct Row {
        std::string name;
        ZorvaneShareItem item;
        std::optional<ImmersivePlacemark> place;
        std::optional<ImmersiveCaptureMetadataResult> embedded;
        std::string title;
        std::string subtitle;
    };
    // Each call changes a fresh photo, so no row sees the fields that another row set.
    const auto with = [](std::function<void(ZorvaneShareItem&)> change) {
        ZorvaneShareItem item = photo("a1");
        change(item);
        return item;
    };
    // More decimals than the title shows: 35.68123 and 139.76712 must come out as 35.681 and
    // 139.767.
    const auto at = [](ZorvaneShareItem& item) {
        item.latitude = 35.68123;
        item.longitude = 139.76712;
    };
    // Has no time zone, so its rows still show Berlin time. The second place has a zone but no
    // locality, which makes the title fall back to the country.
    ImmersivePlacemark chiyoda;
    chiyoda.locality = "Chiyoda";
    ImmersivePlacemark countryOnly;
    countryOnly.country = "Japan";
    countryOnly.timeZone = TimeZone::named("Asia/Tokyo");
    const auto tokyo = TimeZone::fixed(9 * 3600);
    // kNow less an hour is 11:00 UTC, so 12:00 in Berlin. kMarch10 is a Sunday in each zone used
    // here, so the time tells which zone won: 15:30 Berlin, 23:30 Tokyo, 10:30 New York. In the
    // row where place and file disagree, the file's −05:00 would give 09:30. createdAt read as
    // milliseconds would fall on 20 January 1970, a Tuesday.
    const std::vector<Row> rows = {
        {"coordinates without a place", with([&](auto& i) { at(i); i.captureTime = millis(kNow - 3600); }), {}, {},
         "35.681, 139.767", "Today · 12:00"},
        {"the place replaces the coordinates", with([&](auto& i) { at(i); i.captureTime = millis(kNow - 3600); }),
         chiyoda, {}, "Chiyoda", "Today · 12:00"},
        {"today without coordinates: the time alone below", with([](auto& i) { i.captureTime = millis(kNow - 3600); }),
         {}, {}, "Today", "12:00"},
        {"yesterday with a place", with([&](auto& i) { at(i); i.captureTime = millis(kNow - kDay); }), chiyoda, {},
         "Chiyoda", "Yesterday · 13:00"},
        {"yesterday without coordinates", with([](auto& i) { i.captureTime = millis(kNow - kDay); }), {}, {},
         "Yesterday", "13:00"},
        {"years ago: only the weekday", with([](auto& i) { i.captureTime = millis(kMarch10); }), {}, {}, "Sunday",
         "15:30"},
        {"nothing known", photo("a1"), {}, {}, "Date unavailable", ""},
        {"nothing known but the coordinates", with(at), {}, {}, "35.681, 139.767", ""},
        {"the file's date in its offset's zone", photo("a1"), {}, ImmersiveCaptureMetadataResult{Date{kMarch10}, tokyo},
         "Sunday", "23:30"},
        {"the file's date outranks the server's", with([](auto& i) { i.captureTime = millis(kNow - 3600); }), {},
         ImmersiveCaptureMetadataResult{Date{kMarch10}, tokyo}, "Sunday", "23:30"},
        {"the server's zone", with([](auto& i) { i.captureTime = millis(kMarch10); i.captureTimezone = "America/New_York"; }),
         {}, {}, "Sunday", "10:30"},
        {"an unknown zone falls to the device's",
         with([](auto& i) { i.captureTime = millis(kMarch10); i.captureTimezone = "Mars/Olympus_Mons"; }), {}, {},
         "Sunday", "15:30"},
        {"the place's zone outranks the file's offset",
         with([&](auto& i) { at(i); }), countryOnly,
         ImmersiveCaptureMetadataResult{Date{kMarch10}, TimeZone::fixed(-5 * 3600)}, "Japan", "Sunday · 23:30"},
        {"the upload's modification time", with([](auto& i) { i.browserMtime = millis(kMarch10); }), {}, {}, "Sunday",
         "15:30"},
        {"creation in seconds, not milliseconds", with([](auto& i) { i.createdAt = static_cast<std::int64_t>(kMarch10); }),
         {}, {}, "Sunday", "15:30"},
    };
    for (const auto& row : rows) {
        ImmersiveCaptureHeaderState header(row.item, std::nullopt, std::nullopt);
        // The key is taken from the header itself, so the answer counts as current. The place goes
        // in before the file's metadata, yet its zone still has to win over the offset that
        // arrives later.
        if (row.place) header.applyPlacemarks(header.placeLookupKey(), {*row.place});
        if (row.embedded) header.applyEmbeddedMetadata(header.embeddedMetadataKey(), *row.embedded);
        EXPECT_EQ(header.titleText(now), row.title) << row.name;
        EXPECT_EQ(header.subtitleText(now), row.subtitle) << row.name;
    }
}

// A photo is read from its original, an archive from its staged photo, and a video not at all.
// Neither of the first two falls back to the other's file.
TEST_F(CaptureHeader, OnlyImagesAndArchivesReadTheirFileAndLateAnswersAreDropped) {
    ZorvaneShareItem video = photo("v1");
    video.name = "clip.mov";
    video.mime = "video/quicktime";
    ZorvaneShareItem archive = photo("x1");
    // The upper-case ending has to be recognised as well.
    archive.name = "IMG_0001.VESSA";
    archive.mime = "image/heic";  // the name decides, whatever the server calls it
    // These are only compared as paths; nothing in this test opens them.
    const fs::path original = "/tmp/original", staged = "/tmp/staged-photo";

    EXPECT_EQ(ImmersiveCaptureHeaderState(photo("p1"), original, staged).embeddedMetadataFile(), original);
    EXPECT_EQ(ImmersiveCaptureHeaderState(archive, original, staged).embeddedMetadataFile(), staged);
    EXPECT_EQ(ImmersiveCaptureHeaderState(archive, original, std::nullopt).embeddedMetadataFile(), std::nullopt);
    EXPECT_EQ(ImmersiveCaptureHeaderState(video, original, staged).embeddedMetadataFile(), std::nullopt);
    // The staged photo is offered but not taken: a plain image waits for its original.
    EXPECT_EQ(ImmersiveCaptureHeaderState(photo("p1"), std::nullopt, staged).embeddedMetadataFile(), std::nullopt);

    // The read started before the original arrived answers for an older key.
    ImmersiveCaptureHeaderState header(photo("p1"), std::nullopt, std::nullopt);
    // Kept from before the original is known. Showing the same item with a path changes the key,
    // which is how a late answer is told from a current one.
    const std::string before = header.embeddedMetadataKey();
    header.show(photo("p1"), original, std::nullopt);
    // A complete, valid answer, so only its old key can be the reason that no date appears.
    header.applyEmbeddedMetadata(before, {Date{kMarch10}, TimeZone::fixed(3600)});
    EXPECT_EQ(header.embeddedCaptureDate(), std::nullopt);
    // The same date under the current key is accepted, even though it comes without a zone.
    header.applyEmbeddedMetadata(header.embeddedMetadataKey(), {Date{kMarch10}, std::nullopt});
    EXPECT_EQ(header.embeddedCaptureDate(), Date{kMarch10});
    // A later answer without a date keeps the one known.
    header.applyEmbeddedMetadata(header.embeddedMetadataKey(), {std::nullopt, TimeZone::fixed(3600)});
    EXPECT_EQ(header.embeddedCaptureDate(), Date{kMarch10});
}

// Fills the header with all it can learn about one item, a file date, an offset and a place with a
// zone, then shows another item and looks for leftovers.
TEST_F(CaptureHeader, ANewItemForgetsThePreviousItemsPlaceAndFileDate) {
    const auto google = sharedFixtures("livephoto-real");
    if (!google || !fs::exists(*google / "et-Google.jpg")) GTEST_SKIP() << "the real sample files are absent";
    ZorvaneShareItem first = photo("g1");
    first.latitude = 48.1;
    first.longitude = 11.5;
    ImmersiveCaptureHeaderState header(first, *google / "et-Google.jpg", std::nullopt);
    // The optional holds a path here because the item is an image and its original was given.
    const auto read = readEmbeddedCaptureMetadata(*header.embeddedMetadataFile(), std::nullopt);
    // Stops the test when there is no zone, since the next line dereferences it.
    ASSERT_TRUE(read.timeZone);
    EXPECT_EQ(read.timeZone->fixedOffset(), 2 * 3600);
    header.applyEmbeddedMetadata(header.embeddedMetadataKey(), read);
    ImmersivePlacemark munich;
    munich.locality = "Munich";
    munich.timeZone = TimeZone::named("Europe/Berlin");
    header.applyPlacemarks(header.placeLookupKey(), {munich});

    // Built without coordinates and with its own date and zone. A surviving place would show
    // Munich as the title, and a surviving zone would show 15:30 instead of 10:30.
    ZorvaneShareItem video;
    video.id = "v2";
    video.kind = "file";
    video.name = "clip.mov";
    video.mime = "video/quicktime";
    video.captureTime = millis(kMarch10);
    video.captureTimezone = "America/New_York";
    // The id differs from the first item's, which is what makes the header drop its knowledge.
    header.show(video, std::nullopt, std::nullopt);
    EXPECT_EQ(header.embeddedMetadataFile(), std::nullopt);
    EXPECT_EQ(header.titleText(now), "Sunday");
    EXPECT_EQ(header.subtitleText(now), "10:30");

    // Paging within one item (the original arrives) keeps what is known.
    header.applyEmbeddedMetadata(header.embeddedMetadataKey(), {Date{kNow - 60}, std::nullopt});
    // Same id, new path: the file date of a minute ago must survive. If it were forgotten, the
    // title would return to the Sunday of captureTime.
    header.show(video, "/tmp/clip.mov", std::nullopt);
    EXPECT_EQ(header.titleText(now), "Today");
}

// The header is const and is not shown again, so the texts have to be formed when they are asked
// for, not when the item is set.
TEST_F(CaptureHeader, ALocaleChangeFormatsWithTheNewLocale) {
    ZorvaneShareItem item = photo("a1");
    item.captureTime = millis(kMarch10);
    const ImmersiveCaptureHeaderState header(item, std::nullopt, std::nullopt);
    EXPECT_EQ(header.titleText(now), "Sunday");
    // The call above has already formatted a day in English. A formatter kept from it without
    // regard to the locale would answer Sunday again.
    ScopedLocaleAndZone::useLocale("de_DE");
    EXPECT_EQ(header.titleText(now), "Sonntag");
    // Only the language changed. The zone is still Berlin, so 14:30 UTC stays 15:30.
    EXPECT_EQ(header.timeText(), "15:30");
}

// EXIF dates are wall-clock texts without a zone. The file's own offset is used first, then the
// server's identifier, then the device's zone; only the file's offset is handed back as the
// result's zone.
TEST_F(CaptureHeader, EmbeddedDatesAreReadInTheFirstZoneThatApplies) {
    struct Row {
        std::string name;
        StillRecipe recipe;
        std::optional<std::string> identifier;
        std::optional<double> date;
        std::optional<int> offset;
    };
    // Sets only the given tags and leaves out the maker note, so a date or offset in the result
    // can come only from them.
    const auto recipe = [](std::optional<std::string> original, std::optional<std::string> offsetOriginal,
                           std::optional<std::string> offsetDigitized = std::nullopt) {
        StillRecipe made;
        made.withMakerNote = false;
        made.dateTimeOriginal = std::move(original);
        made.offsetTimeOriginal = std::move(offsetOriginal);
        made.offsetTimeDigitized = std::move(offsetDigitized);
        return made;
    };
    // Both EXIF date and offset are absent, which leaves the plain dateTime, read in Berlin: 15:30
    // less one hour is 14:30 UTC.
    StillRecipe ifd0Only = recipe(std::nullopt, std::nullopt);
    ifd0Only.dateTime = "2024:03:10 15:30:00";
    // The readable texts all name one instant: 23:30 at +09:00, 10:30 in New York (four hours
    // behind that day) and 15:30 in Berlin are each 14:30 UTC. If the row with two offsets did try
    // +02:00, it would give 13:30 UTC and an offset of 7200. The last row shows that date and
    // offset are judged apart: the dashes spoil the date, yet 3600 is still returned.
    const std::vector<Row> rows = {
        {"the offset's zone", recipe("2024:03:10 23:30:00", "+09:00"), "America/New_York", kMarch10, 9 * 3600},
        {"no offset: the server's zone reads the text, and is not returned", recipe("2024:03:10 10:30:00", std::nullopt),
         "America/New_York", kMarch10, std::nullopt},
        {"an unknown identifier: the device's zone", recipe("2024:03:10 15:30:00", std::nullopt), "Nowhere/Else",
         kMarch10, std::nullopt},
        {"a bad first offset is no offset, the next is not tried",
         recipe("2024:03:10 15:30:00", "local", "+02:00"), std::nullopt, kMarch10, std::nullopt},
        {"IFD0's date when EXIF has none", ifd0Only, std::nullopt, kMarch10, std::nullopt},
        {"a date that does not parse", recipe("2024-03-10 15:30:00", "+01:00"), std::nullopt, std::nullopt, 3600},
    };
    for (const auto& row : rows) {
        const auto result = readEmbeddedCaptureMetadata(write("still.jpg", jpegStill(row.recipe)), row.identifier);
        EXPECT_EQ(result.date, row.date ? std::optional<Date>(Date{*row.date}) : std::nullopt) << row.name;
        // A missing zone and a zone without a fixed offset compare alike here.
        EXPECT_EQ(result.timeZone ? result.timeZone->fixedOffset() : std::nullopt, row.offset) << row.name;
    }
    // Two bytes that are no picture, and below a path that does not exist, both give an empty
    // result rather than an error. The identifier passed in does not turn up as the zone.
    EXPECT_EQ(readEmbeddedCaptureMetadata(write("text.jpg", Bytes{'n', 'o'}), "UTC"), ImmersiveCaptureMetadataResult{});
    EXPECT_EQ(readEmbeddedCaptureMetadata(dir / "missing.jpg", "UTC"), ImmersiveCaptureMetadataResult{});
}

// 09:27:06 at five hours behind UTC is 14:27:06 UTC. Read in the device's zone it would be
// 07:27:06 UTC, so the instant also proves that the offset was used.
TEST_F(CaptureHeader, TheRealHeicGivesItsCaptureInstantAndOffset) {
    const auto folder = sharedFixtures("livephoto-real");
    if (!folder || !fs::exists(*folder / "oxp-IMG_3582.HEIC")) GTEST_SKIP() << "the real sample files are absent";
    const auto result = readEmbeddedCaptureMetadata(*folder / "oxp-IMG_3582.HEIC", std::nullopt);
    // 2025:05:26 09:27:06 at −05:00.
    EXPECT_EQ(result.date, Date{1748269626});
    ASSERT_TRUE(result.timeZone);
    EXPECT_EQ(result.timeZone->fixedOffset(), -5 * 3600);
}

// A sign, two-digit hours below 24 and two-digit minutes below 60 are required, with a colon
// between them. Seconds after a further colon, a doubled colon and white space around the text are
// tolerated. +05:30 is 18000 + 1800 = 19800 seconds.
TEST(ExifOffset, OnlySignedHoursAndMinutesGiveAZone) {
    const std::vector<std::pair<std::string, std::optional<int>>> rows = {
        {"+09:00", 9 * 3600},   {"-05:00", -5 * 3600}, {"+09:00:00", 9 * 3600}, {"  +05:30\n", 5 * 3600 + 1800},
        {"+09::00", 9 * 3600},  {"+0900", std::nullopt}, {"Z", std::nullopt},  {"+24:00", std::nullopt},
        {"+09:60", std::nullopt}, {"09:00", std::nullopt}, {"+0a:00", std::nullopt}, {"+09:00x", std::nullopt},
        {"+090000", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, seconds] : rows) {
        const auto zone = timeZoneFromExifOffset(text);
        EXPECT_EQ(zone ? zone->fixedOffset() : std::nullopt, seconds) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace kestrune
