/*
 * Builds still images and movies in code, some of them damaged on purpose, and checks which
 * content identifier and capture date the readers get from them. Most cases pass from a recipe
 * through a fixture builder to a file in a temporary directory and then to Reader; a few hand
 * bytes straight to AppleMakerNote or QuickTimeMetadata. Unreadable images and dates come back as
 * an empty optional, while movieContentIdentifier throws when the movie itself cannot be loaded.
 * Two pieces of state are shared by the whole process: the current time zone, set before each
 * fixture test, and the byte counters of MetadataFile, which must be reset just before the read
 * being measured.
 */
#include "livephoto/FinderLivePhotoPairReader.hpp"
#include "platform/metadata/AppleMakerNote.hpp"
#include "platform/metadata/ImageProperties.hpp"
#include "platform/metadata/QuickTimeMetadata.hpp"
#include "platform/time/TimeZone.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace kestrune {
namespace {

using namespace kestrune::testing;
using Reader = FinderLivePhotoPairReader;
namespace fs = std::filesystem;

constexpr const char* kIdentifier = "602FEBB7-6B59-4799-96E6-9C8484D873C7";

// 2023-07-14T16:30:05Z
constexpr double kJuly14At1630Utc = 1689352205;

// Tokyo keeps one offset of nine hours with no daylight saving, so the expected values for dates
// without an offset can be written as plain arithmetic. The zone is set for the process, not for
// the object, and is not put back afterwards.
class MetadataReaders : public ::testing::Test {
protected:
    // Readings "in the device's zone" must not depend on the machine running the tests.
    void SetUp() override { ASSERT_TRUE(TimeZone::setCurrentForProcess("Asia/Tokyo")); }

    // Returns the full path so that a call can be nested inside the reader call under test.
    fs::path write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir / name;
        writeFile(path, bytes);
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so names such as still.jpg in one test
    // do not meet those of another.
    TemporaryDirectory dir;
};

// The rows vary one property of the still at a time: container, byte order, place of the EXIF
// block, and the form of the maker note. The last four rows hold notes that are absent, foreign or
// lack a text value in tag 17, and these must give no identifier rather than an error.
TEST_F(MetadataReaders, ImageContentIdentifierIsReadFromJpegAndHeicInEveryLayout) {
    struct Case {
        std::string name;
        StillRecipe recipe;
        bool heic;
        std::optional<std::string> expected;
    };
    StillRecipe little = livePhotoStill(kIdentifier);
    little.littleEndianTiff = true;
    StillRecipe atEnd = livePhotoStill(kIdentifier);
    atEnd.exifAtEnd = true;
    StillRecipe asNumber = livePhotoStill(kIdentifier);
    asNumber.identifierAsNumber = true;
    StillRecipe noNote = livePhotoStill(kIdentifier);
    noNote.withMakerNote = false;
    // This note has a different signature followed by its own TIFF-like header. It must be turned
    // down by its signature, not read as if its directory were Apple's.
    StillRecipe otherMaker = livePhotoStill(std::nullopt);
    otherMaker.makerNoteBytes = Bytes{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    StillRecipe withoutIdentifier = livePhotoStill(std::nullopt);
    const std::vector<Case> cases = {
        {"jpeg big-endian", livePhotoStill(kIdentifier), false, kIdentifier},
        {"jpeg little-endian TIFF", little, false, kIdentifier},
        {"heic", livePhotoStill(kIdentifier), true, kIdentifier},
        {"heic with EXIF at the end", atEnd, true, kIdentifier},
        {"identifier stored as a number", asNumber, false, std::nullopt},
        {"no maker note", noNote, true, std::nullopt},
        {"another maker's note", otherMaker, false, std::nullopt},
        {"Apple note without tag 17", withoutIdentifier, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // The same two file names serve all rows, so the file is removed after each check and a
        // row cannot pass on bytes left by the one before.
        const fs::path path = write(c.heic ? "still.heic" : "still.jpg", c.heic ? heicStill(c.recipe) : jpegStill(c.recipe));
        EXPECT_EQ(Reader::imageContentIdentifier(path), c.expected) << c.name;
        fs::remove(path);
    }
}

TEST_F(MetadataReaders, UnreadableImagesYieldNoIdentifierAndNoDate) {
    // Both images carry a valid identifier, date and offset before they are cut, so an empty
    // answer below comes from the damage and not from a recipe that had nothing to find.
    const Bytes jpeg = jpegStill(livePhotoStill(kIdentifier, "2023:07:14 18:30:05", "+02:00"));
    const Bytes heic = heicStill(livePhotoStill(kIdentifier, "2023:07:14 18:30:05", "+02:00"));
    std::vector<std::pair<std::string, fs::path>> files = {
        {"missing", dir / "missing.jpg"},
        {"text", write("notes.jpg", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'})},
        {"jpeg cut inside EXIF", write("cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + 60))},
        {"heic cut inside meta", write("cut.heic", Bytes(heic.begin(), heic.begin() + 90))},
        {"empty", write("empty.heic", Bytes{})},
        {"directory", dir.path()},
    };
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // A reader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    files.emplace_back("named pipe", dir / "pipe.jpg");
    for (const auto& [name, path] : files) {
        EXPECT_EQ(Reader::imageContentIdentifier(path), std::nullopt) << name;
        EXPECT_EQ(Reader::exifCaptureDate(path, false), std::nullopt) << name;
    }
}

// In the note built by the fixture, the bytes "MM" stand at offset 12, the entry count at 14 and
// the first 12-byte entry at 16. The edits below rely on those positions and on big-endian order.
TEST(AppleMakerNoteParsing, KeepsKindsAndDropsEntriesOutsideTheNote) {
    const Bytes note = appleMakerNote(std::string(kIdentifier));
    const auto parsed = AppleMakerNote::parse(note);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(17), kIdentifier);
    EXPECT_EQ(parsed->entries.at(1).kind, MakerNoteValue::Kind::Integers);
    EXPECT_EQ(parsed->entries.at(21).kind, MakerNoteValue::Kind::Data);

    const auto little = AppleMakerNote::parse(appleMakerNote(std::string(kIdentifier), false, false));
    ASSERT_TRUE(little);
    EXPECT_EQ(little->text(17), kIdentifier);

    // Point tag 17's value past the end of the note: the entry is dropped, nothing is read outside.
    Bytes broken = note;
    // An entry holds a two-byte tag, a two-byte type, a four-byte count and a four-byte value
    // offset. Writing 0x7F to byte 8 of the entry changes the high byte of the offset, which puts
    // the value about 2 GiB into a note that is far smaller.
    for (std::size_t entry = 16; entry + 12 <= broken.size(); entry += 12) {
        if (broken[entry] == 0 && broken[entry + 1] == 17) {
            broken[entry + 8] = 0x7F;
            break;
        }
    }
    const auto withoutIdentifier = AppleMakerNote::parse(broken);
    ASSERT_TRUE(withoutIdentifier);
    EXPECT_EQ(withoutIdentifier->text(17), std::nullopt);

    // A directory that claims more entries than exist ends where the bytes end.
    Bytes overclaimed = note;
    // The count becomes 0xFFFF, that is 65,535 entries, which would need 786,420 bytes of
    // directory.
    overclaimed[14] = 0xFF;
    overclaimed[15] = 0xFF;
    EXPECT_TRUE(AppleMakerNote::parse(overclaimed));

    // Tries each shorter length of the note, from zero up to one byte less than the whole. The
    // result is ignored because some cuts still leave a usable note; what counts is that parsing
    // returns without a crash or an exception.
    for (std::size_t cut = 0; cut < note.size(); ++cut) {
        (void)AppleMakerNote::parse(std::span(note).first(cut));
    }

    // Thousands of entries that all claim the whole note: an honest note's values never
    // overlap, so what is kept must stay within the note's own size instead of multiplying it.
    using namespace fixture_detail;
    // Kept in full, these entries would hold 2000 times 32 KiB, about 62 MiB, from a note of 32
    // KiB.
    constexpr std::uint32_t kOverlapping = 2000;
    constexpr std::uint32_t kNoteSize = 32 * 1024;
    Bytes overlapping = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'};
    put16(overlapping, kOverlapping + 1);
    // The directory starts at 16 and has 2001 entries of 12 bytes, so it ends at 24,028. Four more
    // bytes for the offset of the next directory put the identifier at 24,032. The sum must follow
    // the order of the writes below, or tag 17 would point at other bytes.
    const std::uint32_t identifierAt = 16 + (kOverlapping + 1) * 12 + 4;
    put16(overlapping, 17);
    put16(overlapping, 2);
    put32(overlapping, static_cast<std::uint32_t>(std::strlen(kIdentifier) + 1));
    put32(overlapping, identifierAt);
    // Tags run upward from 100, so none repeats and none collides with tag 17, and entries cannot
    // be dropped merely as duplicates. Type 7 is the TIFF type for undefined bytes, one byte per
    // unit, so the count is also the size of the value.
    for (std::uint32_t i = 0; i < kOverlapping; ++i) {
        put16(overlapping, static_cast<std::uint32_t>(100 + i));
        put16(overlapping, 7);
        put32(overlapping, kNoteSize);
        put32(overlapping, 0);
    }
    put32(overlapping, 0);
    append(overlapping, std::string(kIdentifier));
    // Pads with zeros to the size that the entries claim. Their range therefore lies within the
    // note, and a bounds check on a single entry is not enough to refuse them.
    overlapping.resize(kNoteSize, 0);
    const auto bounded = AppleMakerNote::parse(overlapping);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->text(17), kIdentifier);
    // Adds up both forms of a value, bytes and text, so that a copy held in either one counts
    // against the limit.
    std::size_t kept = 0;
    for (const auto& [tag, value] : bounded->entries) kept += value.data.size() + value.text.size();
    EXPECT_LE(kept, overlapping.size());
    EXPECT_FALSE(AppleMakerNote::parse(Bytes{'A', 'p', 'p', 'l', 'e'}));
    // Long enough to hold a header but without the signature, whereas the line before has only the
    // start of the signature.
    EXPECT_FALSE(AppleMakerNote::parse(Bytes(40, 0)));
}

// Offsets are in seconds east of UTC: "-0530" is -(5 * 3600 + 30 * 60) = -19800. The colon may be
// left out and surrounding white space is ignored, but the sign and two digits each for hours and
// minutes are required. The rows place the limit at 18 hours, since +18:00 is taken and +19:00 is
// not, and 60 minutes is refused.
TEST(ExifOffsets, ParseOnlyWellFormedOffsets) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"+02:00", 7200},   {"-0530", -19800}, {" +01:00\n", 3600}, {"+00:00", 0},     {"+18:00", 64800},
        {"-14:00", -50400}, {"+2:00", {}},     {"+24:00", {}},      {"+05:60", {}},    {"0200", {}},
        {"+ab:cd", {}},     {"", {}},          {"+19:00", {}},      {"+02:00:00", {}}, {"Z", {}},
    };
    for (const auto& [text, expected] : cases) {
        // A zone without a fixed offset would also compare as empty here, so the rows with a
        // number prove both that the text was parsed and that it gave a fixed offset.
        const auto zone = Reader::timeZone(text);
        EXPECT_EQ(zone ? zone->fixedOffset() : std::nullopt, expected) << '"' << text << '"';
    }
}

// Unlike EXIF dates, these must carry their own zone. A date without one, or one in the EXIF form
// with colons, is refused instead of being read in the device's zone.
TEST(QuickTimeDates, AcceptTheFormsCamerasWrite) {
    const double base = 1748269626;  // 2025-05-26T14:27:06Z
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"2025-05-26T09:27:06-0500", base},
        {"2025-05-26T09:27:06-05:00", base},
        {"2025-05-26T14:27:06Z", base},
        {"2025-05-26T09:27:06.250-05:00", base + 0.25},
        {"2025-05-26T16:27:06.5+0200", base + 0.5},
        {"2025:05:26 09:27:06", std::nullopt},
        {"2025-05-26T09:27:06", std::nullopt},
        {"2025-13-26T09:27:06Z", std::nullopt},
        {"2025-05-26T09:27:06+2500", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = Reader::parseQuickTimeDate(text);
        if (!expected) {
            EXPECT_EQ(parsed, std::nullopt) << text;
        } else {
            ASSERT_TRUE(parsed) << text;
            // Compared with a tolerance because fractions of a second take part in the sum; a
            // quarter or half second lost would still be far outside it.
            EXPECT_NEAR(parsed->secondsSince1970, *expected, 1e-6) << text;
        }
    }
}

// The box order matters because the movie box may come before or after the media data, and a
// reader has to step over the boxes in between. The remaining rows vary where the identifier is
// stored and how its value is encoded.
TEST_F(MetadataReaders, MovieIdentifierIsFoundInEveryBoxLayoutAndEncoding) {
    struct Case {
        std::string name;
        MovieRecipe recipe;
        std::optional<std::string> expected;
    };
    // Takes the recipe by value, so the named recipes below stay without an identifier and only
    // the copy in the table gets one.
    const auto withId = [](MovieRecipe recipe) {
        recipe.items.emplace_back("com.apple.quicktime.content.identifier", std::string(kIdentifier));
        return recipe;
    };
    MovieRecipe ftypFirst;
    ftypFirst.layout = MovieRecipe::Layout::FtypMoovMdat;
    MovieRecipe wideFirst;
    wideFirst.layout = MovieRecipe::Layout::WideMdatFirst;
    MovieRecipe moovFirst;
    moovFirst.layout = MovieRecipe::Layout::MoovFirst;
    MovieRecipe versioned;
    versioned.metaWithVersion = true;
    MovieRecipe utf16;
    utf16.encoding = MovieRecipe::Encoding::Utf16;
    MovieRecipe inUserData;
    inUserData.userDataMetaItems.emplace_back("com.apple.quicktime.content.identifier", std::string(kIdentifier));
    // An empty value does not end the search: the second item under the same key supplies the
    // answer.
    MovieRecipe emptyThenValue;
    emptyThenValue.items.emplace_back("com.apple.quicktime.content.identifier", std::string());
    emptyThenValue.items.emplace_back("com.apple.quicktime.content.identifier", std::string("SECOND"));
    MovieRecipe noText;
    noText.items.emplace_back("com.apple.quicktime.content.identifier", std::nullopt);
    MovieRecipe none;
    none.items.emplace_back("com.apple.quicktime.creationdate", std::string("2025-05-26T09:27:06-0500"));
    const std::vector<Case> cases = {
        {"ftyp wide mdat moov", withId({}), kIdentifier},
        {"ftyp moov mdat", withId(ftypFirst), kIdentifier},
        {"wide mdat moov without ftyp", withId(wideFirst), kIdentifier},
        {"moov first", withId(moovFirst), kIdentifier},
        {"meta with version and flags", withId(versioned), kIdentifier},
        {"UTF-16 value", withId(utf16), kIdentifier},
        {"inside user data", inUserData, kIdentifier},
        {"first empty, second set", emptyThenValue, "SECOND"},
        {"value without text form", noText, std::nullopt},
        {"no identifier item", none, std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path path = write("movie.mov", quickTimeMovie(c.recipe));
        EXPECT_EQ(Reader::movieContentIdentifier(path), c.expected) << c.name;
        fs::remove(path);
    }
}

// A caller can tell a movie without an identifier, which gives an empty optional, from a movie
// that could not be read, which throws. The date reader makes no such distinction, so that
// captureDate can go on to its next source.
TEST_F(MetadataReaders, MoviesThatCannotBeLoadedRaiseWhileDatesFallBack) {
    const Bytes movie = livePhotoMovie(std::string(kIdentifier), std::string("2025-05-26T09:27:06-0500"));
    const std::vector<std::pair<std::string, fs::path>> files = {
        {"missing", dir / "missing.mov"},
        {"text", write("text.mov", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e', '.'})},
        {"cut inside moov", write("cut.mov", Bytes(movie.begin(), movie.end() - 40))},
        {"no moov", write("nomoov.mov", box("ftyp", Bytes(12, 'q')))},
        {"empty", write("empty.mov", Bytes{})},
    };
    for (const auto& [name, path] : files) {
        EXPECT_THROW(Reader::movieContentIdentifier(path), MetadataReadError) << name;
        EXPECT_EQ(Reader::movieCreationDate(path), std::nullopt) << name;
    }
    // The capture date never fails: an image without a zone falls through to its wall-clock time.
    const fs::path still = write("still.jpg", jpegStill(livePhotoStill(kIdentifier, "2023:07:14 18:30:05")));
    const auto date = Reader::captureDate(still, dir / "missing.mov");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->secondsSince1970, kJuly14At1630Utc + 2 * 3600 - 9 * 3600);  // Tokyo is 9 h ahead
}

// Keyed items are tried in order, and one that does not parse gives way to the next. The user-data
// day is used only when no keyed item supplies a date, which is why the 2001 value loses in the
// first movie.
TEST_F(MetadataReaders, MovieCreationDatePrefersKeyedItemsAndSkipsUnparsableOnes) {
    MovieRecipe keyedAndOld;
    keyedAndOld.items.emplace_back("com.apple.quicktime.creationdate", std::string("2025:05:26 09:27:06"));
    keyedAndOld.items.emplace_back("com.apple.quicktime.creationdate", std::string("2025-05-26T09:27:06-0500"));
    keyedAndOld.userDataDay = "2001-01-01T00:00:00Z";
    EXPECT_EQ(Reader::movieCreationDate(write("a.mov", quickTimeMovie(keyedAndOld))), Date{1748269626});

    // 15:20:40 at seven hours behind UTC is 22:20:40Z, or 1453155640.
    MovieRecipe oldOnly;
    oldOnly.userDataDay = "2016-01-18T15:20:40-0700";
    EXPECT_EQ(Reader::movieCreationDate(write("b.mov", quickTimeMovie(oldOnly))), Date{1453155640});

    MovieRecipe headerOnly;
    // The value is above 2147483647, so it also shows that the header field is read as unsigned.
    headerOnly.movieHeaderCreation = 3600000000u;
    const fs::path path = write("c.mov", quickTimeMovie(headerOnly));
    EXPECT_EQ(Reader::movieCreationDate(path), std::nullopt);  // the header's time is not a capture date
    // QuickTime header times count from 1904 and Date counts from 1970; 2082844800 is the number
    // of seconds between the two. The result is 1517155200, on 28 January 2018.
    EXPECT_EQ(QuickTimeMetadata::read(path).movieHeaderCreationTime, Date{3600000000.0 - 2082844800.0});
}

// The order is EXIF date with a usable offset, then the movie's date, then the EXIF date read in
// the device's zone. An exact instant thus outranks a guess about the zone, even when the guess
// comes from the still itself.
TEST_F(MetadataReaders, CaptureDateTakesZonedExifThenMovieThenLocalExif) {
    const std::string movieDate = "2023-07-14T16:30:04Z";  // a second before the still
    // One second apart from the still, so the result shows which source was used.
    const double movieInstant = kJuly14At1630Utc - 1;
    // The wall clock reads 18:30:05, two hours past 16:30:05. Taken as Tokyo time it is nine hours
    // earlier in UTC, which gives 09:30:05Z.
    const double tokyoReading = kJuly14At1630Utc + 2 * 3600 - 9 * 3600;
    struct Case {
        std::string name;
        StillRecipe still;
        bool movieHasDate;
        std::optional<double> expected;
    };
    // 11:00:05 at five and a half hours behind UTC is 16:30:05Z, the same instant as in the other
    // zoned rows.
    StillRecipe offsetTimeOnly = livePhotoStill(kIdentifier, "2023:07:14 11:00:05");
    offsetTimeOnly.offsetTime = "-0530";
    StillRecipe digitizedOnly = livePhotoStill(kIdentifier, "2023:07:14 18:30:05");
    digitizedOnly.offsetTimeDigitized = "+02:00";
    StillRecipe noDate = livePhotoStill(kIdentifier);
    noDate.offsetTimeOriginal = "+02:00";
    const std::vector<Case> cases = {
        {"zoned EXIF beats the movie", livePhotoStill(kIdentifier, "2023:07:14 18:30:05", "+02:00"), true,
         kJuly14At1630Utc},
        {"OffsetTime when OffsetTimeOriginal is absent", offsetTimeOnly, true, kJuly14At1630Utc},
        {"OffsetTimeDigitized last", digitizedOnly, true, kJuly14At1630Utc},
        {"no offset: the movie wins", livePhotoStill(kIdentifier, "2023:07:14 18:30:05"), true, movieInstant},
        {"no offset, no movie date: device zone", livePhotoStill(kIdentifier, "2023:07:14 18:30:05"), false,
         tokyoReading},
        // An offset that yields no zone must not let the device's zone produce a wrong instant
        // that outranks the movie's correct one.
        {"unparsable offset: the movie wins", livePhotoStill(kIdentifier, "2023:07:14 18:30:05", "+2:00"), true,
         movieInstant},
        {"offset +24:00: the movie wins", livePhotoStill(kIdentifier, "2023:07:14 18:30:05", "+24:00"), true,
         movieInstant},
        {"unparsable offset, no movie date: device zone",
         livePhotoStill(kIdentifier, "2023:07:14 18:30:05", "+05:60"), false, tokyoReading},
        {"EXIF date in the wrong form", livePhotoStill(kIdentifier, "2023-07-14 18:30:05", "+02:00"), false,
         std::nullopt},
        {"offset but no date", noDate, true, movieInstant},
        {"impossible date", livePhotoStill(kIdentifier, "2023:02:30 18:30:05", "+02:00"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path still = write("still.heic", heicStill(c.still));
        const fs::path movie =
            write("movie.mov", livePhotoMovie(std::string(kIdentifier),
                                              c.movieHasDate ? std::optional<std::string>(movieDate) : std::nullopt));
        const auto date = Reader::captureDate(still, movie);
        if (c.expected) {
            ASSERT_TRUE(date) << c.name;
            EXPECT_EQ(date->secondsSince1970, *c.expected) << c.name;
        } else {
            EXPECT_EQ(date, std::nullopt) << c.name;
        }
    }
}

// With true as the second argument, a date whose offset is absent or malformed gives nothing. With
// false, the same malformed offset is ignored and the wall clock is read in the device's zone.
// This is the switch that lets a movie's date be tried between the two readings.
TEST_F(MetadataReaders, ExifCaptureDateRequiringOffsetAnswersOnlyWithAUsableOffset) {
    const fs::path zoned = write("a.jpg", jpegStill(livePhotoStill(kIdentifier, "2023:07:14 18:30:05", "+02:00")));
    const fs::path broken = write("b.jpg", jpegStill(livePhotoStill(kIdentifier, "2023:07:14 18:30:05", "+2:00")));
    const fs::path bare = write("c.jpg", jpegStill(livePhotoStill(kIdentifier, "2023:07:14 18:30:05")));
    EXPECT_EQ(Reader::exifCaptureDate(zoned, true), Date{kJuly14At1630Utc});
    EXPECT_EQ(Reader::exifCaptureDate(broken, true), std::nullopt);
    EXPECT_EQ(Reader::exifCaptureDate(bare, true), std::nullopt);
    EXPECT_EQ(Reader::exifCaptureDate(broken, false), Date{kJuly14At1630Utc + 2 * 3600 - 9 * 3600});
}

// Metadata must come from headers and metadata boxes, never from reading whole files.
TEST_F(MetadataReaders, LargeFilesAreReadOnlyWhereTheMetadataIs) {
    constexpr std::uint64_t kMediaSize = 256ull << 20;
    const auto grow = [](const fs::path& path, std::uint64_t extra) {
        // A sparse tail costs no disk space but would cost time and memory if it were read.
        const std::uint64_t size = fs::file_size(path);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size + extra)), 0);
    };
    // A movie whose media data before the movie box is huge.
    Bytes head = box("ftyp", Bytes{'q', 't', ' ', ' ', 0, 0, 0, 0});
    // A size field of 1 means that the real size follows the type as a 64-bit number, so this
    // header takes 16 bytes instead of 8. The size counts the header too, hence 16 + kMediaSize.
    Bytes mdatHeader = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    const std::uint64_t mdatSize = 16 + kMediaSize;
    // Writes the size with its highest byte first, as box fields are big-endian.
    for (int shift = 56; shift >= 0; shift -= 8) mdatHeader.push_back(static_cast<std::uint8_t>(mdatSize >> shift));
    fixture_detail::append(head, mdatHeader);
    const fs::path movie = write("big.mov", head);
    // The file now ends exactly where the media box says it does, so the movie box appended below
    // begins at the next box boundary.
    grow(movie, kMediaSize);
    MovieRecipe recipe;
    recipe.items.emplace_back("com.apple.quicktime.content.identifier", std::string(kIdentifier));
    recipe.layout = MovieRecipe::Layout::MoovFirst;
    recipe.mediaBytes = 0;
    Bytes moovOnly = quickTimeMovie(recipe);
    // With no media bytes the box is just its 8-byte header, and in this layout it stands last.
    moovOnly.resize(moovOnly.size() - 8);  // drop the empty mdat
    {
        std::FILE* file = std::fopen(movie.c_str(), "ab");
        ASSERT_TRUE(file);
        std::fwrite(moovOnly.data(), 1, moovOnly.size(), file);
        std::fclose(file);
    }
    // Building the files must not count, so the counter is cleared directly before the read that
    // is measured.
    MetadataFile::resetStatistics();
    EXPECT_EQ(Reader::movieContentIdentifier(movie), kIdentifier);
    EXPECT_LT(MetadataFile::totalBytesRead(), 4096u);

    // A HEIC whose EXIF follows a huge picture.
    StillRecipe still = livePhotoStill(kIdentifier);
    still.exifAtEnd = true;
    still.pictureBytes = 16;
    const fs::path heic = write("big.heic", heicStill(still));
    MetadataFile::resetStatistics();
    EXPECT_EQ(Reader::imageContentIdentifier(heic), kIdentifier);
    EXPECT_LT(MetadataFile::totalBytesRead(), 4096u);

    // A JPEG with a huge scan after its EXIF.
    const fs::path jpeg = write("big.jpg", jpegStill(livePhotoStill(kIdentifier)));
    grow(jpeg, kMediaSize);
    MetadataFile::resetStatistics();
    EXPECT_EQ(Reader::imageContentIdentifier(jpeg), kIdentifier);
    EXPECT_LT(MetadataFile::totalBytesRead(), 4096u);
}

TEST_F(MetadataReaders, DeclaredLengthsBeyondTheFileAreRefusedBeforeAllocating) {
    // keys and ilst claiming gigabytes inside a tiny movie: read as no metadata, not as a crash.
    MovieRecipe recipe;
    recipe.items.emplace_back("com.apple.quicktime.content.identifier", std::string(kIdentifier));
    Bytes movie = quickTimeMovie(recipe);
    const std::string keys = "keys";
    // Finds the box by its type. The box's size is in the four bytes before the match, and its
    // content starts four bytes after it.
    const auto at = std::search(movie.begin(), movie.end(), keys.begin(), keys.end());
    ASSERT_NE(at, movie.end());
    const std::size_t keysOffset = static_cast<std::size_t>(at - movie.begin());
    movie[keysOffset + 8] = 0x7F;   // entry count (after version and flags)
    movie[keysOffset + 12] = 0x7F;  // first key's size
    EXPECT_EQ(Reader::movieContentIdentifier(write("keys.mov", movie)), std::nullopt);

    Bytes huge = livePhotoMovie(std::string(kIdentifier), std::nullopt);
    const std::string moov = "moov";
    const auto moovAt = std::search(huge.begin(), huge.end(), moov.begin(), moov.end());
    *(moovAt - 4) = 0x7F;  // moov claims ~2 GiB
    EXPECT_THROW(Reader::movieContentIdentifier(write("moov.mov", huge)), MetadataReadError);

    // One long key named by thousands of empty items: each item carries its key's name, so what
    // is read must stay within the size of the metadata instead of multiplying the long name.
    {
        using namespace fixture_detail;
        // Zeros for version, flags and a reserved field, then the handler type at offset 8. The
        // resize adds twelve reserved bytes and one zero byte that ends an empty name.
        Bytes hdlr(8, 0);
        append(hdlr, std::string("mdta"));
        hdlr.resize(25, 0);
        Bytes keys(4, 0);
        put32(keys, 1);
        const std::string longKey(8192, 'k');
        put32(keys, static_cast<std::uint32_t>(longKey.size() + 8));
        append(keys, std::string("mdta"));
        append(keys, longKey);
        Bytes ilst;
        // An item is only a box header: its size of 8 and, in place of a type, the number of its
        // key, counted from 1. All 4000 name the same key, so copying the name for each would take
        // 4000 * 8192 bytes, about 32 MB, out of some 40 KB of metadata.
        for (int item = 0; item < 4000; ++item) {
            put32(ilst, 8);
            put32(ilst, 1);
        }
        Bytes meta = box("hdlr", hdlr);
        append(meta, box("keys", keys));
        append(meta, box("ilst", ilst));
        const Bytes manyItems = box("moov", box("meta", meta));
        const auto metadata = QuickTimeMetadata::read(MemoryByteSource(manyItems));
        std::size_t kept = 0;
        for (const auto& item : metadata.items) kept += item.key.size() + item.stringValue.value_or("").size();
        // Without this check the limit below would also hold for a reader that returned nothing.
        EXPECT_FALSE(metadata.items.empty());
        EXPECT_LE(kept, 2 * manyItems.size());
    }

    // A HEIC item-location table of 65,535 items with 65,535 extents each whose fields are all
    // zero bytes wide: the table itself is small, so walking every declared extent would take
    // billions of steps for nothing.
    using namespace fixture_detail;
    Bytes ftyp;
    append(ftyp, std::string("heic"));
    put32(ftyp, 0);
    append(ftyp, std::string("mif1heic"));
    // Declares item 2 as the EXIF item. The location table below lists only item 1, so the reader
    // knows what to look for but never finds where it is.
    Bytes infe;
    put16(infe, 2);
    put16(infe, 0);
    append(infe, std::string("Exif"));
    infe.push_back(0);
    Bytes iinf;
    put16(iinf, 1);
    append(iinf, fullBox("infe", 2, infe));
    Bytes iloc = {0x00, 0x00};  // offset, length, base offset and index all zero bytes wide
    put16(iloc, 0xFFFF);
    // Eight bytes per item make a table of about 512 KiB, yet it declares 65,535 * 65,535 extents,
    // more than four billion.
    for (int item = 0; item < 0xFFFF; ++item) {
        put16(iloc, 1);       // not the EXIF item, so every item is walked
        put16(iloc, 0);       // construction method
        put16(iloc, 0);       // data reference
        put16(iloc, 0xFFFF);  // extents
    }
    Bytes meta;
    append(meta, fullBox("iinf", 0, iinf));
    append(meta, fullBox("iloc", 1, iloc));
    Bytes heic = box("ftyp", ftyp);
    append(heic, fullBox("meta", 0, meta));
    const fs::path hostile = write("extents.heic", heic);
    EXPECT_EQ(Reader::imageContentIdentifier(hostile), std::nullopt);
    EXPECT_EQ(Reader::exifCaptureDate(hostile, false), std::nullopt);
}

}  // namespace
}  // namespace kestrune
