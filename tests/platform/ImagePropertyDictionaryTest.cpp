// The image property reader on generated JPEG, HEIC and PNG files, its bounds, and the ICC
// profile description reader.
#include "platform/metadata/IccProfileDescription.hpp"
#include "platform/metadata/ImagePropertyDictionary.hpp"
#include "support/IccProfileFixtures.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;
using Value = ImagePropertyValue;

// Gives nullptr both when the key is absent and when its value is not a nested group, so a test
// can't tell the two apart from the result. The pointer leads into the dictionary and must not
// outlive it.
const Value::Entries* group(const ImagePropertyDictionary& dictionary, const std::string& key) {
    const Value* value = dictionary.find(key);
    return value ? std::get_if<Value::Entries>(&value->value) : nullptr;
}

// Entries are a sequence of pairs, so this searches in order and the first match wins. Null
// entries are accepted so that the result of group() can be passed straight in: a missing group
// then reads as a missing entry.
const Value* entry(const Value::Entries* entries, const std::string& key) {
    if (!entries) return nullptr;
    for (const auto& [name, value] : *entries) {
        if (name == key) return &value;
    }
    return nullptr;
}

// An array costs one for itself plus its elements, while a group costs only what it holds. A group
// with one array of three numbers thus counts 4, and an empty group counts 0. The bounds test sums
// these over the whole dictionary.
std::size_t countValues(const Value& value) {
    if (const auto* array = std::get_if<Value::Array>(&value.value)) {
        std::size_t count = 1;
        for (const auto& element : *array) count += countValues(element);
        return count;
    }
    if (const auto* entries = std::get_if<Value::Entries>(&value.value)) {
        std::size_t count = 0;
        for (const auto& [key, nested] : *entries) count += countValues(nested);
        return count;
    }
    return 1;
}

// A PNG chunk; the CRC is not checked by the readers, so it stays zero.
Bytes chunk(const std::string& type, const Bytes& data) {
    // The length field covers the data alone, not the four type bytes or the CRC.
    Bytes out;
    fixture_detail::put32(out, static_cast<std::uint32_t>(data.size()));
    fixture_detail::append(out, type);
    fixture_detail::append(out, data);
    fixture_detail::put32(out, 0);
    return out;
}

// Builds a 3 by 2 image. The five bytes after the size are bit depth 8, colour type 2 (RGB), and
// zeros for compression, filter and interlace. The extra chunks go between IHDR and IDAT, where
// PNG requires iCCP, gAMA and pHYs to be. IDAT is filler rather than compressed pixels, so the
// result suits metadata readers but not a decoder.
Bytes png(const std::vector<Bytes>& extraChunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    fixture_detail::put32(ihdr, 3);
    fixture_detail::put32(ihdr, 2);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    fixture_detail::append(out, chunk("IHDR", ihdr));
    for (const auto& extra : extraChunks) fixture_detail::append(out, extra);
    fixture_detail::append(out, chunk("IDAT", Bytes(12, 0)));
    fixture_detail::append(out, chunk("IEND", {}));
    return out;
}

TEST(ImagePropertyDictionary, ExifTiffAndSizeOfAJpegAndAHeic) {
    StillRecipe recipe;
    recipe.withMakerNote = true;
    recipe.contentIdentifier = "5F1A7E1C-8B0B-4B1E-9E43-2C5B1D3B9A10";
    recipe.dateTimeOriginal = "2024:03:10 23:30:00";
    recipe.offsetTimeOriginal = "+09:00";
    recipe.model = "iPhone";
    recipe.width = 40;
    recipe.height = 30;
    // Differs from width and height on purpose: the expectations below can then tell which size
    // each container reported, 40 by 30 for the JPEG and 4032 by 3024 for the HEIC.
    recipe.heifSize = std::pair<std::uint32_t, std::uint32_t>{4032, 3024};
    for (const bool heic : {false, true}) {
        const Bytes bytes = heic ? heicStill(recipe) : jpegStill(recipe);
        const auto properties = ImagePropertyDictionary::fromBytes(bytes);
        ASSERT_TRUE(properties) << heic;
        EXPECT_EQ(*properties->find("PixelWidth"), Value{std::int64_t{heic ? 4032 : 40}});
        EXPECT_EQ(*properties->find("PixelHeight"), Value{std::int64_t{heic ? 3024 : 30}});
        const auto* exif = group(*properties, "{Exif}");
        // Has to stop the test here, since the lines below dereference what entry() finds.
        ASSERT_NE(exif, nullptr);
        EXPECT_EQ(*entry(exif, "DateTimeOriginal"), Value{std::string("2024:03:10 23:30:00")});
        EXPECT_EQ(*entry(exif, "OffsetTimeOriginal"), Value{std::string("+09:00")});
        // The recipe asked for a maker note, so its absence here comes from the reader and not
        // from the input.
        EXPECT_EQ(entry(exif, "MakerNote"), nullptr) << "maker notes are not shown";
        const auto* tiff = group(*properties, "{TIFF}");
        EXPECT_EQ(*entry(tiff, "Make"), Value{std::string("Apple")});
        EXPECT_EQ(*entry(tiff, "Model"), Value{std::string("iPhone")});
        EXPECT_EQ(entry(tiff, "ExifTag"), nullptr) << "directory pointers are structure, not metadata";
        // The recipe is given no position, and the group is then expected to be missing
        // altogether, not present and empty.
        EXPECT_EQ(properties->find("{GPS}"), nullptr);
    }
}

TEST(ImagePropertyDictionary, PngChunksAndTheProfileName) {
    Bytes text = {'T', 'i', 't', 'l', 'e', 0};
    fixture_detail::append(text, std::string("Caf\xe9"));  // Latin-1
    // After the keyword and its zero come the compression flag and method, both 0 for plain text,
    // then the language "en" and an empty translated keyword, each ended by a zero. The text that
    // follows is UTF-8, unlike that of tEXt.
    Bytes itxt = {'A', 'u', 't', 'h', 'o', 'r', 0, 0, 0, 'e', 'n', 0, 0};
    fixture_detail::append(itxt, std::string("Zo\xc3\xab"));
    // gAMA stores the gamma times 100,000, so 45455 is read back as 0.45455.
    Bytes gamma;
    fixture_detail::put32(gamma, 45455);
    // Pixels per metre for x and y, then unit 1 for the metre. 2835 pixels per metre times 0.0254
    // metres per inch gives the 72.009 DPI expected below.
    Bytes phys;
    fixture_detail::put32(phys, 2835);
    fixture_detail::put32(phys, 2835);
    phys.push_back(1);
    const auto profile = iccProfileV2("sRGB IEC61966-2.1");
    // The chunk's own profile name, its zero and compression method 0. The name is deliberately
    // shorter than the description inside the profile, so the ProfileName check shows which of the
    // two is used.
    Bytes iccp = {'s', 'R', 'G', 'B', 0, 0};
    // iCCP holds the profile deflated; a stored (uncompressed) zlib stream is still deflate.
    Bytes zlib = {0x78, 0x01, 0x01};
    // A stored block gives its length low byte first, followed by the one's complement of that
    // length. Two bytes hold it, so the profile must stay below 65,536 bytes.
    zlib.push_back(static_cast<std::uint8_t>(profile.size() & 0xFF));
    zlib.push_back(static_cast<std::uint8_t>(profile.size() >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~profile.size() & 0xFF));
    zlib.push_back(static_cast<std::uint8_t>((~profile.size() >> 8) & 0xFF));
    fixture_detail::append(zlib, profile);
    // The Adler-32 checksum that ends a zlib stream, taken over the uncompressed bytes. A single
    // byte 2 would give a = 3 and b = 3, written as 0x00030003.
    std::uint32_t a = 1, b = 0;
    for (const auto byte : profile) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    fixture_detail::put32(zlib, b << 16 | a);
    fixture_detail::append(iccp, zlib);

    const auto properties = ImagePropertyDictionary::fromBytes(
        png({chunk("iCCP", iccp), chunk("gAMA", gamma), chunk("pHYs", phys), chunk("tEXt", text), chunk("iTXt", itxt)}));
    ASSERT_TRUE(properties);
    EXPECT_EQ(*properties->find("PixelWidth"), Value{std::int64_t{3}});
    EXPECT_EQ(*properties->find("ColorModel"), Value{std::string("RGB")});
    EXPECT_EQ(*properties->find("Depth"), Value{std::int64_t{8}});
    EXPECT_NEAR(std::get<double>(properties->find("DPIWidth")->value), 72.009, 1e-3);
    ASSERT_NE(properties->find("ProfileName"), nullptr);
    EXPECT_EQ(*properties->find("ProfileName"), Value{std::string("sRGB IEC61966-2.1")});
    const auto* pngGroup = group(*properties, "{PNG}");
    ASSERT_NE(pngGroup, nullptr);
    // The Latin-1 byte E9 comes back as the UTF-8 pair C3 A9, while the iTXt text, already UTF-8,
    // is unchanged.
    EXPECT_EQ(*entry(pngGroup, "Title"), Value{std::string("Caf\xc3\xa9")});
    EXPECT_EQ(*entry(pngGroup, "Author"), Value{std::string("Zo\xc3\xab")});
    EXPECT_EQ(*entry(pngGroup, "Gamma"), Value{0.45455});
    EXPECT_EQ(*entry(pngGroup, "XPixelsPerMeter"), Value{std::int64_t{2835}});
}

TEST(ImagePropertyDictionary, OutsideDataIsBounded) {
    // IFD0 with one SHORT array of 20,000 values: far more than any listing should hold.
    using namespace fixture_detail;
    // Big-endian TIFF header: the byte order mark, the number 42 and the offset of the first
    // directory, which follows directly at 8.
    Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
    Bytes many;
    for (int i = 0; i < 20000; ++i) put16(many, static_cast<std::uint32_t>(i));
    append(tiff, ifd({{0x0100, 3, 1, Bytes{0, 40, 0, 0}}, {0x0111, 3, 20000, many}}, 8, true));
    StillRecipe recipe;
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    append(payload, tiff);
    // A JPEG segment length has 16 bits and counts its own two bytes but not the marker. The
    // 40,000 bytes of values fit, but a much longer array would not.
    ASSERT_LT(payload.size() + 2, 65536u);
    put16(jpeg, static_cast<std::uint32_t>(payload.size() + 2));
    append(jpeg, payload);
    const Bytes rest = jpegStill(recipe);
    // Skips the two-byte start marker of the generated file, because the hand-made part already
    // begins with one.
    jpeg.insert(jpeg.end(), rest.begin() + 2, rest.end());

    const auto properties = ImagePropertyDictionary::fromBytes(jpeg);
    ASSERT_TRUE(properties);
    std::size_t total = 0;
    for (const auto& [key, value] : properties->properties) total += countValues(value);
    EXPECT_LE(total, ImagePropertyDictionary::kMaxEntries + 2);  // the two pixel sizes are ours
    // The lower bound shows that the long array is cut short and not dropped as a whole.
    EXPECT_GT(total, 1000u);

    EXPECT_FALSE(ImagePropertyDictionary::fromBytes(Bytes{}));
    EXPECT_FALSE(ImagePropertyDictionary::fromBytes(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    Bytes cut = jpegStill(recipe);
    cut.resize(40);
    (void)ImagePropertyDictionary::fromBytes(cut);  // damaged: any answer, no crash
    TemporaryDirectory dir;
    EXPECT_FALSE(ImagePropertyDictionary::read(dir / "missing.jpg"));
}

TEST(IccProfileDescription, BothTagFormsAndDamagedProfiles) {
    EXPECT_EQ(iccProfileDescription(iccProfileV2("sRGB IEC61966-2.1")), "sRGB IEC61966-2.1");
    EXPECT_EQ(iccProfileDescription(iccProfileV4({{"deDE", "Anzeige P3"}, {"enUS", "Display P3"}})), "Display P3");
    // With no English record the first one is taken. The line above has English second, so there
    // the language outweighs the order.
    EXPECT_EQ(iccProfileDescription(iccProfileV4({{"frFR", "Affichage"}, {"deDE", "Anzeige"}})), "Affichage");

    auto tooLong = iccProfileV2("Display P3");
    tooLong.resize(tooLong.size() - 90);  // the text's count now runs past the end
    EXPECT_EQ(iccProfileDescription(tooLong), std::nullopt);
    auto badOffset = iccProfileV4({{"enUS", "Display P3"}});
    // The header takes 128 bytes, the tag count 4 and the tag signature 4, which makes this the
    // lowest byte of the big-endian offset. It turns 144 (0x90) into 240, past the end of this
    // small profile.
    badOffset[128 + 4 + 4 + 3] = 0xF0;  // the tag table points beyond the profile
    EXPECT_EQ(iccProfileDescription(badOffset), std::nullopt);
    auto badRecord = iccProfileV4({{"enUS", "Display P3"}});
    // The tag data starts at 144 with a 16-byte head, and a record keeps its text offset after 8
    // bytes of language, country and length. Setting the third byte of that offset makes it at
    // least 0x7F00, or 32,512.
    badRecord[144 + 16 + 8 + 2] = 0x7F;  // the record's text offset lies outside the tag
    EXPECT_EQ(iccProfileDescription(badRecord), std::nullopt);
    // Shorter than the 128-byte header, so there is no tag count to read.
    EXPECT_EQ(iccProfileDescription(Bytes(100, 0)), std::nullopt);
    // Just the header and the tag count. The count claims 0xFF000000 tags while no byte of a table
    // follows.
    Bytes manyTags(132, 0);
    manyTags[128] = 0xFF;
    EXPECT_EQ(iccProfileDescription(manyTags), std::nullopt);
}

}  // namespace
}  // namespace kestrune
