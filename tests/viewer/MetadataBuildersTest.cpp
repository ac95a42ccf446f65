// The metadata sheet's sections: the File rows from the server's record and the local file, the
// image sections from real and generated files, dictionary rows, and the media and archive rows.
#include "platform/metadata/ImagePropertyDictionary.hpp"
#include "platform/time/TimeZone.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/ScopedLocaleAndZone.hpp"
#include "support/TemporaryDirectory.hpp"
#include "viewer/ZorvaneMetadataBuilders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;
using Value = ImagePropertyValue;

// 2024-03-10T14:30:00Z.
constexpr std::int64_t kMarch10Millis = 1710081000000;

// Keeps the rows' order and any duplicates, so comparing the whole list also catches an extra,
// missing or misplaced row.
std::vector<std::string> labels(const ZorvaneMetadataSection& section) {
    std::vector<std::string> out;
    for (const auto& row : section.rows) out.push_back(row.label);
    return out;
}

std::vector<std::string> titles(const std::vector<ZorvaneMetadataSection>& sections) {
    std::vector<std::string> out;
    for (const auto& section : sections) out.push_back(section.title);
    return out;
}

// Gives the first row with this label. An absent row is nullopt and not an empty text, so a test
// can require that a value is not shown at all.
std::optional<std::string> valueOf(const ZorvaneMetadataSection& section, const std::string& label) {
    for (const auto& row : section.rows) {
        if (row.label == label) return row.value;
    }
    return std::nullopt;
}

// The result points into the caller's vector, so that vector must be a named one that outlives the
// pointer; null means no section has the title.
const ZorvaneMetadataSection* sectionTitled(const std::vector<ZorvaneMetadataSection>& sections, const std::string& title) {
    for (const auto& section : sections) {
        if (section.title == title) return &section;
    }
    return nullptr;
}

class MetadataBuilders : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const Bytes& bytes) {
        writeFile(dir / name, bytes);
        return dir / name;
    }

    // Expected texts such as "10 Mar 2024, 14:30:00" and "1,250" depend on language and zone. Both
    // are set before each test body runs, so the machine's own settings do not matter.
    ScopedLocaleAndZone fixed{"en_GB", "UTC"};
    TemporaryDirectory dir;
};

TEST_F(MetadataBuilders, FileRowsComeFromTheRecordAndTheLocalFile) {
    // The content is filler without a JPEG header, and its length of 1234567 bytes is what the
    // first row below expects to see when the record has no size.
    const fs::path local = write("IMG_0001.JPG", Bytes(1234567, 0x5A));
    ZorvaneShareItem remote;
    remote.id = "a1";
    remote.kind = "file";
    remote.name = "IMG_0001.JPG";
    remote.mime = "image/jpeg";
    remote.size = 2500;
    remote.captureTime = kMarch10Millis;
    // Both times are in milliseconds, so 60000 more moves the shown time by one minute, from
    // 14:30:00 to 14:31:00.
    remote.browserMtime = kMarch10Millis + 60000;
    remote.latitude = 35.68123;
    remote.longitude = 139.76712;

    // Without a local file the section holds the record's rows only: the exact label list leaves
    // no place for UTI, Local modified or Integrity.
    const auto onlyRemote = fileMetadataSection(remote, std::nullopt);
    EXPECT_EQ(onlyRemote.title, "File");
    EXPECT_EQ(labels(onlyRemote), (std::vector<std::string>{"Name", "Type", "MIME", "Size", "Capture time",
                                                             "Uploaded mtime", "Location"}));
    EXPECT_EQ(valueOf(onlyRemote, "Type"), "Image");
    // Units are decimal: 2500 / 1000 gives 2.5 kB, with the exact count beside it.
    EXPECT_EQ(valueOf(onlyRemote, "Size"), "2.5 kB (2500 bytes)");
    EXPECT_EQ(valueOf(onlyRemote, "Capture time"), "10 Mar 2024, 14:30:00");
    EXPECT_EQ(valueOf(onlyRemote, "Uploaded mtime"), "10 Mar 2024, 14:31:00");
    // Coordinates are padded to six decimals, so 35.68123 gains a zero.
    EXPECT_EQ(valueOf(onlyRemote, "Location"), "35.681230, 139.767120");
    EXPECT_EQ(onlyRemote.rows.front().id, "Name-IMG_0001.JPG");

    struct Row {
        std::string name;
        std::optional<std::int64_t> size;
        std::optional<std::string> mime;
        std::string displayName;
        std::optional<std::string> sizeText;
        std::string type;
    };
    // Only an absent size falls back to the local file. A size of 0 is a real answer and shows "0
    // bytes", and -1 hides the row although 1234567 local bytes are there. For the type, the
    // archive ending beats image/heic, and an empty MIME leaves the name's .JPG to decide.
    const std::vector<Row> rows = {
        {"the local size stands in", std::nullopt, "image/jpeg", "IMG_0001.JPG", "1.2 MB (1234567 bytes)", "Image"},
        {"a negative size shows none, local or not", -1, "image/jpeg", "IMG_0001.JPG", std::nullopt, "Image"},
        {"the record's size wins", 10, "", "IMG_0001.JPG", "10 bytes (10 bytes)", "Image"},
        {"an archive by its name", 0, "image/heic", "IMG_0001.VESSA", "0 bytes (0 bytes)", "Vessa archive"},
        {"a video", 5, "video/mp4", "clip", "5 bytes (5 bytes)", "Video"},
        {"anything else", 5, std::nullopt, "notes.pdf", "5 bytes (5 bytes)", "File"},
    };
    for (const auto& row : rows) {
        ZorvaneShareItem item;
        item.id = "b1";
        item.kind = "file";
        item.name = row.displayName;
        item.size = row.size;
        item.mime = row.mime;
        const auto section = fileMetadataSection(item, local);
        EXPECT_EQ(valueOf(section, "Size"), row.sizeText) << row.name;
        EXPECT_EQ(valueOf(section, "Type"), row.type) << row.name;
        // An empty MIME text counts as none, so it gets no row.
        EXPECT_EQ(valueOf(section, "MIME").has_value(), row.mime && !row.mime->empty()) << row.name;
        // Stays the same even for the records named "clip" and "notes.pdf": the UTI follows the
        // local file, not the record.
        EXPECT_EQ(valueOf(section, "UTI"), "public.jpeg") << row.name;
        // Only its presence is checked, because the time is the moment this test wrote the file.
        EXPECT_TRUE(valueOf(section, "Local modified")) << row.name;
        EXPECT_EQ(section.rows.back().label, "Integrity") << row.name;
        EXPECT_EQ(section.rows.back().value, "Original SHA-256 and byte count verified before viewing") << row.name;
    }
}

TEST_F(MetadataBuilders, DictionaryRowsAreFlattenedSortedAndBounded) {
    // The entries are out of order on purpose, and one key starts in lower case. Sorting ignores
    // case: brightnessValue lands between Array and Data, where a plain byte comparison would put
    // it after every capital.
    const Value::Entries exif = {
        {"DateTimeOriginal", Value{std::string("2024:03:10 23:30:00")}},
        {"brightnessValue", Value{2.25}},
        {"ApertureValue", Value{std::int64_t{2}}},
        {"{Inner}", Value{Value::Entries{{"Value", Value{std::string("x")}}}}},
        {"Array", Value{Value::Array{Value{std::int64_t{1}}, Value{std::int64_t{2}}, Value{std::int64_t{3}}}}},
        {"Data", Value{Value::ByteData{16}}},
        {"Description", Value{std::string("  <img src=\"https://elsewhere.kestrune.test/x.png\">\n\t")}},
        {"Long", Value{std::string(600, 'a')}},
    };
    // Nested names lose their braces and join with a dot, so "{Inner}" holding "Value" becomes
    // "Inner.Value". Arrays become one comma-separated text, and binary data shows only its byte
    // count. Text is trimmed at both ends and cut at 512 characters, so the 600 letters lose 88;
    // markup stays as literal text.
    const auto rows = dictionaryMetadataRows(exif);
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& row : rows) shown.emplace_back(row.label, row.value);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"ApertureValue", "2"},
                         {"Array", "1, 2, 3"},
                         {"brightnessValue", "2.25"},
                         {"Data", "16 bytes"},
                         {"DateTimeOriginal", "2024:03:10 23:30:00"},
                         {"Description", "<img src=\"https://elsewhere.kestrune.test/x.png\">"},
                         {"Inner.Value", "x"},
                         {"Long", std::string(512, 'a')},
                     }));

    // Nesting below the eighth level is dropped, not followed.
    Value deep{std::string("bottom")};
    // Each pass wraps the value in one more dictionary. With "Top" the text ends up 13 keys deep,
    // past the limit, and leaves no row at all, not even a shortened one.
    for (int level = 0; level < 12; ++level) deep = Value{Value::Entries{{"L", deep}}};
    const auto deepRows = dictionaryMetadataRows({{"Top", deep}});
    EXPECT_TRUE(deepRows.empty());
    Value shallow{std::string("bottom")};
    // Six wraps and "Top" make 7 keys, which is still within the limit, so the same text does give
    // its row.
    for (int level = 0; level < 6; ++level) shallow = Value{Value::Entries{{"L", shallow}}};
    ASSERT_EQ(dictionaryMetadataRows({{"Top", shallow}}).size(), 1u);
}

TEST_F(MetadataBuilders, ImageSectionsFromGeneratedFiles) {
    ImagePropertyDictionary onlySize;
    onlySize.properties = {{"PixelWidth", Value{std::int64_t{4032}}}, {"PixelHeight", Value{std::int64_t{3024}}},
                           {"{Exif}", Value{Value::Entries{}}}};
    // This call takes an already read dictionary and needs no file. The empty "{Exif}" dictionary
    // must not produce a section with a title and no rows.
    const auto sized = imageMetadataSections(onlySize, std::nullopt);
    ASSERT_EQ(titles(sized), std::vector<std::string>{"Image"});
    EXPECT_EQ(sized[0].rows, (std::vector<ZorvaneMetadataRow>{{"Pixel width", "4032"}, {"Pixel height", "3024"}}));
    // The id is label and value joined by a hyphen, as for the File rows.
    EXPECT_EQ(sized[0].rows[0].id, "Pixel width-4032");

    // A JPEG whose EXIF directory is empty: no EXIF section.
    StillRecipe bare;
    bare.withMakerNote = false;
    bare.width = 40;
    bare.height = 30;
    const auto plain = imageMetadataSections(write("bare.jpg", jpegStill(bare)), std::nullopt);
    // The TIFF section is still there, which shows that the file was read and only the empty EXIF
    // part was left out.
    EXPECT_EQ(titles(plain), (std::vector<std::string>{"Image", "TIFF"}));

    // The copy keeps the 40 by 30 size of the bare recipe, so the 4032 expected below can only
    // come from heifSize.
    StillRecipe dated = bare;
    dated.dateTimeOriginal = "2024:03:10 23:30:00";
    dated.offsetTimeOriginal = "+09:00";
    dated.model = "iPhone 15 Pro";
    dated.heifSize = std::pair<std::uint32_t, std::uint32_t>{4032, 3024};
    // The given name is put before each title, which keeps these sections apart from those of
    // another image in the same sheet.
    const auto embedded = imageMetadataSections(write("photo.heic", heicStill(dated)), std::string("Embedded Photo"));
    EXPECT_EQ(titles(embedded), (std::vector<std::string>{"Embedded Photo · Image", "Embedded Photo · EXIF",
                                                          "Embedded Photo · TIFF"}));
    EXPECT_EQ(valueOf(embedded[0], "Pixel width"), "4032");
    EXPECT_EQ(labels(embedded[1]), (std::vector<std::string>{"DateTimeOriginal", "OffsetTimeOriginal"}));
    EXPECT_EQ(valueOf(embedded[2], "Model"), "iPhone 15 Pro");

    // A file that is no image and a path that does not exist both give an empty list, so callers
    // get no sections instead of an error.
    EXPECT_TRUE(imageMetadataSections(write("notes.txt", Bytes{'h', 'i'}), std::nullopt).empty());
    EXPECT_TRUE(imageMetadataSections(dir / "missing.jpg", std::nullopt).empty());
}

TEST_F(MetadataBuilders, TheRealHeicShowsItsColorProfileAndCamera) {
    const auto folder = sharedFixtures("livephoto-real");
    if (!folder || !fs::exists(*folder / "oxp-IMG_3582.HEIC")) GTEST_SKIP() << "the real sample files are absent";
    // Keep this vector alive to the end of the test: the three section pointers below point into
    // it.
    const auto sections = imageMetadataSections(*folder / "oxp-IMG_3582.HEIC", std::nullopt);
    const auto* image = sectionTitled(sections, "Image");
    // Must be an ASSERT: it leaves the test on null, where an EXPECT would go on to dereference
    // the pointer.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(valueOf(*image, "Color profile"), "Display P3");
    const auto* exif = sectionTitled(sections, "EXIF");
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(valueOf(*exif, "DateTimeOriginal"), "2025:05:26 09:27:06");
    EXPECT_EQ(valueOf(*exif, "OffsetTimeOriginal"), "-05:00");
    const auto* tiff = sectionTitled(sections, "TIFF");
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(valueOf(*tiff, "Make"), "Apple");
}

TEST_F(MetadataBuilders, MediaRows) {
    struct Row {
        double seconds;
        std::optional<std::string> text;
    };
    // Seconds are rounded to hundredths before minutes are split off: 59.996 becomes 60.00 and
    // shows as 1:00.00, not 0:60.00, while 119.994 stays at 1:59.99. Minutes run past 60 without
    // an hour part, so 3725 s is 62:05.00. Negative, NaN and infinite values have no row, nor has
    // 2^63, the first whole number too large for a signed 64-bit integer.
    const std::vector<Row> durations = {
        {0, "0:00.00"},          {75.5, "1:15.50"},        {3725, "62:05.00"},   {59.996, "1:00.00"},
        {119.994, "1:59.99"},    {-1, std::nullopt},       {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt}, {9223372036854775808.0, std::nullopt},
    };
    for (const auto& row : durations) {
        ZorvaneMediaMetadata metadata;
        metadata.durationSeconds = row.seconds;
        // Gives the section a row of its own, so a refused duration is tested beside real data and
        // not in the case where nothing is known.
        metadata.altitude = 12.5;
        // Copies the section out, since the returned vector is gone at the end of this statement.
        const auto media = mediaMetadataSections(metadata).front();
        EXPECT_EQ(valueOf(media, "Duration"), row.text) << row.seconds;
    }

    ZorvaneMediaMetadata camera;
    camera.cameraMake = "Apple";
    camera.iso = 1250;
    camera.exposureSeconds = 0.008;
    camera.aperture = 1.8;
    camera.focalLengthMM = 6.86;
    // A latitude without a longitude is no place, so no Location row is expected below.
    camera.latitude = 1.5;
    camera.pixelWidth = 4032;
    const auto cameraSection = mediaMetadataSections(camera).front();
    // Rows keep a fixed order whatever the order of assignment: the pixel width was set last and
    // shows second. ISO is grouped as "1,250", but the pixel width stays "4032".
    EXPECT_EQ(cameraSection.rows, (std::vector<ZorvaneMetadataRow>{{"Camera make", "Apple"},
                                                                    {"Pixel width", "4032"},
                                                                    {"ISO", "1,250"},
                                                                    {"Exposure", "0.008 s"},
                                                                    {"Aperture", "ƒ/1.8"},
                                                                    {"Focal length", "6.86 mm"}}));
    ZorvaneMediaMetadata third;
    third.exposureSeconds = 1.0 / 3.0;
    // Long fractions stop at six decimals, while 0.008 above gets no padding zeros.
    EXPECT_EQ(valueOf(mediaMetadataSections(third).front(), "Exposure"), "0.333333 s");

    ZorvaneMediaMetadata altitude;
    altitude.altitude = 42;
    EXPECT_EQ(mediaMetadataSections(altitude).front().rows, (std::vector<ZorvaneMetadataRow>{{"Altitude", "42 m"}}));
    const auto nothing = mediaMetadataSections(ZorvaneMediaMetadata{});
    // Even empty metadata gives one section with a single explaining row, so the sheet is not
    // blank.
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_EQ(nothing[0].title, "Media");
    EXPECT_EQ(nothing[0].rows, (std::vector<ZorvaneMetadataRow>{{"Details", "No additional metadata is available."}}));
}

TEST_F(MetadataBuilders, ManifestSectionsFollowTheManifestsOrder) {
    VessaManifest manifest;
    manifest.format = "Kestrune Vessa";
    manifest.version = {1, 2};
    // This date counts seconds, unlike the millisecond times of the record: 1710081000 is the same
    // instant as kMarch10Millis.
    manifest.asset.creationDate = Date{1710081000};
    manifest.asset.location = VessaLocation{35.5, -120.25};
    VessaManifestResource photo;
    photo.role = VessaResourceRole::photo;
    photo.phAssetResourceType = "photo";
    photo.originalFilename = "IMG_0001.HEIC";
    photo.uniformTypeIdentifier = "public.heic";
    photo.offset = 0;
    photo.length = 2020333;
    photo.sha256 = std::string(64, 'a');
    // The copy keeps phAssetResourceType "photo", so the title "Vessa · pairedVideo" expected
    // below has to come from the role.
    VessaManifestResource video = photo;
    video.role = VessaResourceRole::pairedVideo;
    video.originalFilename = "IMG_0001.MOV";
    video.offset = 2020333;
    // Server manifests are not validated: a length beyond the signed range.
    video.length = std::numeric_limits<std::uint64_t>::max();
    manifest.resources = {photo, video};
    ZorvaneMediaMetadata metadata;
    metadata.vessaManifest = manifest;

    const auto sections = mediaMetadataSections(metadata);
    // Media comes first although only the manifest was set. The resources follow in the manifest's
    // order; sorting by role name would put pairedVideo before photo.
    EXPECT_EQ(titles(sections), (std::vector<std::string>{"Media", "Vessa Manifest", "Vessa · photo", "Vessa · pairedVideo"}));
    EXPECT_EQ(sections[1].rows, (std::vector<ZorvaneMetadataRow>{{"Format", "Kestrune Vessa"},
                                                                  {"Version", "1.2"},
                                                                  {"Creation date", "10 Mar 2024, 14:30:00"},
                                                                  {"Location", "35.500000, -120.250000"}}));
    EXPECT_EQ(labels(sections[2]),
              (std::vector<std::string>{"Filename", "PHAsset resource", "UTI", "Offset", "Length", "SHA-256"}));
    EXPECT_EQ(valueOf(sections[2], "Length"), "2.0 MB (2020333 bytes)");
    EXPECT_EQ(valueOf(sections[3], "Offset"), "2020333");
    // The length must stay unsigned up to the text: read as signed 64-bit it would be -1. Divided
    // by 10^18 it gives 18.4 EB.
    EXPECT_EQ(valueOf(sections[3], "Length"), "18.4 EB (18446744073709551615 bytes)");
}

}  // namespace
}  // namespace kestrune
