/*
 * Checks which duration, camera texts, pixel size and archive table a media reader extracts from
 * movies, images and archives, and how few bytes it fetches to do so. Small builders assemble the
 * inputs byte by byte, and a SparseOriginal holds the result. A RecordingRanges hands the reader
 * its range callback and logs the requested offsets and lengths, so a test can compare both the
 * returned record and the reads behind it. Most tests are tables whose rows are traced by name,
 * with a fresh recorder per row. The archive tests reuse the still and movie recipes as the two
 * parts of one payload.
 */
#include "MetadataTesting.hpp"

#include "archive/KestruneError.hpp"
#include "archive/VessaManifest.hpp"
#include "media-cache/ZorvaneMediaMetadataReader.hpp"
#include "media-cache/ZorvaneMediaMetadataText.hpp"
#include "media-cache/ZorvaneMetadataRangeError.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "support/LivePhotoFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace kestrune::testing {
namespace {

using Kind = ZorvaneMediaMetadataReader::Kind;
using fixture_detail::append;
using fixture_detail::put16;
using fixture_detail::put32;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in the order given, which matters wherever a test depends on file offsets or on
// which of two atoms is met last.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) append(out, part);
    return out;
}

// An atom whose type is given as four raw bytes (for "©mak" and numeric item indices).
Bytes rawAtom(std::array<std::uint8_t, 4> type, const Bytes& payload) {
    // The size field counts its own four bytes and the four type bytes, hence payload + 8. A
    // five-byte payload is written with size 13.
    Bytes out;
    put32(out, static_cast<std::uint32_t>(payload.size() + 8));
    out.insert(out.end(), type.begin(), type.end());
    append(out, payload);
    return out;
}

// Version 0 layout: after version and flags come two 32-bit times, so the time scale sits at
// payload offset 12 and the duration at 16. The payload is 100 bytes and the whole box 108, a
// number that the expected read lists rely on.
Bytes movieHeader(std::uint32_t scale, std::uint32_t duration) {
    Bytes payload(100, 0);
    fixture_detail::set32(payload, 12, scale);
    fixture_detail::set32(payload, 16, duration);
    return box("mvhd", payload);
}

// Version 1 widens both times and the duration to 64 bits. That moves the time scale to 4 + 8 + 8
// = 20 and the duration to 24, stored high half first, and makes the payload 12 bytes longer than
// in version 0.
Bytes movieHeaderV1(std::uint32_t scale, std::uint64_t duration) {
    Bytes payload(112, 0);
    payload[0] = 1;
    fixture_detail::set32(payload, 20, scale);
    fixture_detail::set32(payload, 24, static_cast<std::uint32_t>(duration >> 32));
    fixture_detail::set32(payload, 28, static_cast<std::uint32_t>(duration));
    return box("mvhd", payload);
}

// The value follows eight bytes: the type indicator and a zero 32-bit field. Indicator 1 marks
// UTF-8 text; a test passes another number to show that the reader looks at it before accepting
// the value.
Bytes dataAtom(std::uint32_t indicator, const std::string& value) {
    Bytes payload;
    put32(payload, indicator);
    put32(payload, 0);
    append(payload, value);
    return box("data", payload);
}

// Writes version and flags, the entry count, then the entries, whose sizes include their own
// eight-byte headers. Passing announced makes the count disagree with the entries really present,
// so a test can claim 5000 keys while supplying 1100.
Bytes keysAtom(const std::vector<std::string>& keys, std::optional<std::uint32_t> announced = std::nullopt) {
    Bytes payload;
    put32(payload, 0);
    put32(payload, announced.value_or(static_cast<std::uint32_t>(keys.size())));
    for (const auto& key : keys) {
        put32(payload, static_cast<std::uint32_t>(key.size() + 8));
        append(payload, std::string("mdta"));
        append(payload, key);
    }
    return box("keys", payload);
}

// Big-endian bytes of an item index, used where an atom type normally stands. Indices start at 1,
// so index(1) refers to keys[0], and index(1024) gives the bytes 0, 0, 4, 0.
std::array<std::uint8_t, 4> index(std::uint32_t i) {
    return {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
            static_cast<std::uint8_t>(i)};
}

// One entry of an ilst: its type is either an index into the keys atom or a four-byte name of its
// own, and its value is wrapped in a data atom.
Bytes item(std::array<std::uint8_t, 4> type, std::uint32_t indicator, const std::string& value) {
    return rawAtom(type, dataAtom(indicator, value));
}

// The atom occurs in two shapes, with its children right after the header or after a version and
// flags field. The reader has to find the children in both, so the helper can build both.
Bytes metaAtom(const Bytes& children, bool withVersion = false) {
    return withVersion ? fullBox("meta", 0, children) : box("meta", children);
}

// Wraps from the inside out, starting with mdia and alternating with trak. As these boxes go into
// a moov whose direct children count as depth 0, nested(8, x) puts x at depth 8.
Bytes nested(int levels, const Bytes& inner) {
    Bytes out = inner;
    for (int i = 0; i < levels; ++i) out = box(i % 2 ? "trak" : "mdia", out);
    return out;
}

// The older user data form: a 16-bit length and a second 16-bit field, then the text with no data
// atom around it. The length is a separate argument so that it can disagree with the text, as in
// the case with length 0.
Bytes classicText(const std::string& value, std::uint16_t length) {
    Bytes payload;
    put16(payload, length);
    put16(payload, 0x55C4);
    append(payload, value);
    return payload;
}

constexpr std::array<std::uint8_t, 4> kMak = {0xA9, 'm', 'a', 'k'};
constexpr std::array<std::uint8_t, 4> kMod = {0xA9, 'm', 'o', 'd'};

// Twelve payload bytes plus the header make 20 bytes. That is why the second read in several
// expected lists starts at offset 20; changing this atom shifts those lists.
const Bytes kFtyp = box("ftyp", Bytes{'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '});

// One movie row. An empty duration, make or model is an expectation that the reader leaves the
// field unset, whereas an empty bytesRead skips that check; a value of 0 there does demand that
// nothing was read.
struct AtomCase {
    const char* name;
    std::function<SparseOriginal()> original;
    std::optional<double> duration;
    std::optional<std::string> make;
    std::optional<std::string> model;
    // The reads made, as (offset, length); empty means "not checked".
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;
    std::optional<std::int64_t> bytesRead;
};

TEST(MediaMetadataAtoms, RecipesGiveTheirDurationAndCameraOrStopQuietly) {
    // The movie header is 108 bytes, so this atom is 116 bytes and gives 6000 / 600 = 10 seconds.
    const Bytes plainMoov = box("moov", movieHeader(600, 6000));
    const std::vector<AtomCase> cases = {
        {"mvhd version 0: 6000 / 600", [&] { return SparseOriginal(concat({kFtyp, plainMoov})); }, 10.0, {}, {}, {}, {}},
        {"mvhd version 1 with a 64-bit duration",
         [&] { return SparseOriginal(concat({kFtyp, box("moov", movieHeaderV1(1000, 5'000'000'000ull))})); },
         5'000'000.0, {}, {}, {}, {}},
        {"mvhd duration 0xFFFFFFFF is unset", [&] { return SparseOriginal(box("moov", movieHeader(600, 0xFFFFFFFFu))); },
         {}, {}, {}, {}, {}},
        {"mvhd time scale 0 is unset", [&] { return SparseOriginal(box("moov", movieHeader(0, 6000))); }, {}, {}, {}, {}, {}},
        {"a region shorter than 8 bytes reads nothing", [] { return SparseOriginal(Bytes(7, 0)); }, {}, {}, {}, {}, 0},
        {"two small atoms, a 5 GB media atom, then moov: four header reads and one payload",
         [&] {
             // A 32-bit size of 1 says that the real size follows the type as 64 bits, which makes
             // this header 16 bytes long. A 16-byte header read therefore covers both the short
             // and the long form.
             Bytes mdatHeader;
             put32(mdatHeader, 1);
             append(mdatHeader, std::string("mdat"));
             put32(mdatHeader, 1);  // 64-bit size 0x1_4000_0000 (5 GiB)
             put32(mdatHeader, 0x40000000);
             // The ftyp takes 20 bytes and the empty wide atom 8, so the media atom starts at 28.
             // Its 64-bit size includes its own header, so adding it to 28 lands exactly on the
             // moov.
             const std::uint64_t mdatAt = kFtyp.size() + 8;
             const std::uint64_t moovAt = mdatAt + 0x140000000ull;
             // The original gets its full size of more than 5 GiB, but just three pieces are
             // placed in it. The expected reads jump from the media header straight to the moov,
             // so the media data between them is not requested.
             SparseOriginal original(moovAt + plainMoov.size());
             original.place(0, concat({kFtyp, box("wide", {})}));
             original.place(mdatAt, mdatHeader);
             original.place(moovAt, plainMoov);
             return original;
         },
         10.0, {}, {},
         {{0, 16}, {20, 16}, {28, 16}, {28 + 0x140000000ll, 16}, {28 + 0x140000000ll + 8, 108}}, 16 * 4 + 108},
        {"a top-level atom of size 0 ends the walk",
         [&] {
             // Size 0 means that the atom reaches to the end of the file. The moov bytes behind it
             // thus count as its content, and the walk stops after two header reads, 32 bytes in
             // total, with no duration.
             Bytes endless;
             put32(endless, 0);
             append(endless, std::string("free"));
             return SparseOriginal(concat({kFtyp, endless, plainMoov}));
         },
         {}, {}, {}, {{0, 16}, {20, 16}}, 32},
        {"a moov with a 64-bit size is read from its 16-byte header",
         [&] {
             // The 108-byte movie header and the long 16-byte header add up to 124, written as a
             // zero high half and a low half of 124. The payload read must start at offset 16;
             // starting at 8 would take the size field for a child atom.
             const Bytes inner = movieHeader(600, 1200);
             Bytes moov;
             put32(moov, 1);
             append(moov, std::string("moov"));
             put32(moov, 0);
             put32(moov, static_cast<std::uint32_t>(inner.size() + 16));
             append(moov, inner);
             return SparseOriginal(moov);
         },
         2.0, {}, {}, {{0, 16}, {16, 108}}, {}},
        {"a moov larger than the budget ends the walk without an error",
         [&] {
             // The movie header at the front is valid, so a duration would show up if the payload
             // were read. Growing the payload to 1,048,576 bytes makes the reader turn it away
             // after the two header reads, without an exception.
             Bytes payload = movieHeader(600, 6000);
             payload.resize(1'048'576, 0);
             return SparseOriginal(concat({kFtyp, box("moov", payload)}));
         },
         {}, {}, {}, {{0, 16}, {20, 16}}, 32},
        {"the walk stops after 64 top-level atoms",
         [&] {
             Bytes out;
             // These atoms are 16 bytes each. The reader stops after 64 headers, 64 * 16 = 1024
             // bytes, and so does not reach the good moov placed behind the hundredth.
             for (int i = 0; i < 100; ++i) append(out, box("free", Bytes(8, 0)));
             append(out, plainMoov);
             return SparseOriginal(out);
         },
         {}, {}, {}, {}, 64 * 16},
        {"keys announcing 5000 entries read at most 1024",
         [&] {
             // The two camera keys sit on either side of the limit. keys[1023] is item index 1024
             // and still counts, while keys[1024] is index 1025 and is dropped, so the make is
             // found and the model stays unset.
             std::vector<std::string> keys(1100, "com.example.other");
             keys[1023] = "com.apple.quicktime.make";
             keys[1024] = "com.apple.quicktime.model";
             const Bytes list = box("ilst", concat({item(index(1024), 1, "Apple"), item(index(1025), 1, "iPhone")}));
             return SparseOriginal(box("moov", metaAtom(concat({keysAtom(keys, 5000), list}))));
         },
         {}, "Apple", {}, {}, {}},
        {"an item index beyond the keys names the item by its own type",
         [&] {
             // With two keys, index 3 refers to nothing; its bytes are then taken as a type, which
             // matches no camera field. The second item shows that a type which is a name still
             // works although a keys atom is present.
             const Bytes list = box("ilst", concat({item(index(3), 1, "Ignored"), item(kMod, 1, "Model")}));
             return SparseOriginal(box("moov", metaAtom(concat({keysAtom({"a", "b"}), list}))));
         },
         {}, {}, "Model", {}, {}},
        {"a data atom of type 23 is no text",
         [&] {
             // Key and item are otherwise valid, so the indicator alone decides that the make
             // stays unset.
             const Bytes list = box("ilst", item(index(1), 23, "Apple"));
             return SparseOriginal(box("moov", metaAtom(concat({keysAtom({"com.apple.quicktime.make"}), list}))));
         },
         {}, {}, {}, {}, {}},
        {"a meta with version and flags at top level",
         [&] {
             // The atom stands beside the ftyp, not inside a moov, and carries version and flags.
             // The spaces and line break around the value also show that movie texts go through
             // trimming.
             const Bytes list = box("ilst", item(index(1), 1, "  Canon \n"));
             return SparseOriginal(concat({kFtyp, metaAtom(concat({keysAtom({"com.apple.quicktime.make"}), list}), true)}));
         },
         {}, "Canon", {}, {}, {}},
        {"the classic ©mak with length 5",
         [&] { return SparseOriginal(box("moov", box("udta", rawAtom(kMak, classicText("Apple", 5))))); }, {}, "Apple",
         {}, {}, {}},
        {"the classic ©mak with length 0 sets nothing",
         [&] { return SparseOriginal(box("moov", box("udta", rawAtom(kMak, classicText("Apple", 0))))); }, {}, {}, {}, {},
         {}},
        {"©mod as a data atom; the UTF-8 spelling of ©mod as a type is not it",
         [&] {
             const Bytes userData = box("udta", rawAtom(kMod, dataAtom(1, "Right")));
             // The bytes C2 A9 are the UTF-8 form of the sign, which leaves room for just two
             // letters in a type. The atom is placed after the right one because later values win:
             // if the reader took it for the model, the result would be "Wrong".
             const Bytes utf8Spelling = rawAtom({0xC2, 0xA9, 'm', 'o'}, dataAtom(1, "Wrong"));
             return SparseOriginal(box("moov", concat({userData, utf8Spelling})));
         },
         {}, {}, "Right", {}, {}},
        {"the value met last wins: meta make, then ©mak",
         [&] {
             // Both atoms name a make, so their order decides the result. Exchanging them in the
             // concat below would make "First" the expected value.
             const Bytes list = box("ilst", item(index(1), 1, "First"));
             const Bytes meta = metaAtom(concat({keysAtom({"com.apple.quicktime.make"}), list}));
             return SparseOriginal(box("moov", concat({meta, box("udta", rawAtom(kMak, classicText("Second", 6)))})));
         },
         {}, "Second", {}, {}, {}},
        {"mvhd at walk depth 8 is found", [&] { return SparseOriginal(box("moov", nested(8, movieHeader(600, 600)))); }, 1.0,
         {}, {}, {}, {}},
        {"mvhd at walk depth 9 is not", [&] { return SparseOriginal(box("moov", nested(9, movieHeader(600, 600)))); }, {},
         {}, {}, {}, {}},
        {"a damaged child header ends only its own level",
         [&] {
             // The movie header comes before the broken child, so its 3000 / 600 = 5 seconds must
             // survive when the walk of the moov's children ends there. The atom after the moov
             // gives the top-level walk something to continue with.
             Bytes broken;
             put32(broken, 4);  // smaller than its own header
             append(broken, std::string("trak"));
             return SparseOriginal(concat({box("moov", concat({movieHeader(600, 3000), broken})), box("free", {})}));
         },
         5.0, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SparseOriginal original = c.original();
        // A new recorder per row starts with an empty request list, so the byte totals and read
        // lists below cover this row alone.
        RecordingRanges ranges{original, {}};
        const auto metadata = ZorvaneMediaMetadataReader::read(Kind::movie, original.size(), ranges.reader());
        EXPECT_EQ(metadata.durationSeconds, c.duration);
        EXPECT_EQ(metadata.cameraMake, c.make);
        EXPECT_EQ(metadata.cameraModel, c.model);
        // The reader's own count must equal the sum of the recorded requests. This ties the
        // reported number to the callback, so the budget check on the next line speaks about bytes
        // really asked for.
        EXPECT_EQ(metadata.bytesRead, ranges.total());
        EXPECT_LE(metadata.bytesRead, ZorvaneMediaMetadataReader::kReadBudget);
        if (!c.reads.empty()) {
            EXPECT_EQ(ranges.requests, c.reads);
        }
        if (c.bytesRead) {
            EXPECT_EQ(metadata.bytesRead, *c.bytesRead);
        }
    }
}

// ---- images ----

StillRecipe camera(const std::string& make, const std::optional<std::string>& model) {
    // A still reduced to what these tests look at, with no maker note and a tiny picture. Leaving
    // model empty makes a photo with a make alone, which the archive tests use to provoke the
    // fallback to the video.
    StillRecipe recipe;
    recipe.make = make;
    recipe.model = model;
    recipe.withMakerNote = false;
    recipe.pictureBytes = 64;
    return recipe;
}

Bytes png(std::uint32_t width, std::uint32_t height) {
    // The signature is followed by an IHDR chunk of 13 bytes: two 32-bit sides and five single
    // bytes. The last four zeros fill the checksum field without being computed, so the expected
    // sizes hold just as long as the reader does not verify it.
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put32(out, 13);
    append(out, std::string("IHDR"));
    put32(out, width);
    put32(out, height);
    out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return out;
}

Bytes webp(const std::string& chunk, const Bytes& header) {
    // RIFF numbers are little-endian, hence the false passed to put32. The overall size stays 0
    // and the chunk size counts the header bytes alone, not the 16 bytes of padding, so the size
    // test depends on neither being a full file's value.
    Bytes out = text("RIFF");
    put32(out, 0, false);
    append(out, std::string("WEBP"));
    append(out, chunk);
    put32(out, static_cast<std::uint32_t>(header.size()), false);
    append(out, header);
    out.resize(out.size() + 16, 0);
    return out;
}

// One image row. Width and height are empty where the reader must report no size at all, as for a
// PNG with one side of zero, where the valid side is dropped too.
struct ImageCase {
    const char* name;
    Bytes bytes;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
};

TEST(MediaMetadataImages, CameraAndStoredSizeComeFromTheFirstBytes) {
    // One still covers both cleaning rules: the make has white space around it, and the 600-letter
    // model is longer than the 512 characters that are kept.
    StillRecipe jpeg = camera("  Canon\n", std::string(600, 'M'));
    jpeg.width = 640;
    jpeg.height = 480;
    StillRecipe heic = camera("Apple", "iPhone 15 Pro");
    heic.heifSize = std::make_pair(5712u, 4284u);
    StillRecipe spaces = camera("     ", std::nullopt);
    Bytes damagedJpeg = jpegStill(camera("Apple", std::nullopt));
    // The cut also removes the frame header that would give the size, so this row expects neither
    // camera nor size, and no exception.
    damagedJpeg.resize(30);  // inside the EXIF segment
    // The three WebP rows store their sides differently. The lossy one holds them directly, 0x40
    // 0x01 being 0x0140 = 320. The other two store one less than the side: the extended bytes 0x7F
    // 0x07 0x00 are 1919, which gives 1920, and the lossless one packs 63 and 239 into 14 bits
    // each for 64 by 240.
    const std::vector<ImageCase> cases = {
        {"JPEG: IFD0 texts trimmed and cut, the frame header's size", jpegStill(jpeg), "Canon", std::string(512, 'M'), 640, 480},
        {"HEIC: IFD0 texts, the primary item's ispe", heicStill(heic), "Apple", "iPhone 15 Pro", 5712, 4284},
        {"a make of spaces only is absent", jpegStill(spaces), {}, {}, 8, 8},
        {"a JPEG cut inside its EXIF segment gives nothing", damagedJpeg, {}, {}, {}, {}},
        {"PNG IHDR", png(300, 200), {}, {}, 300, 200},
        {"WebP lossy", webp("VP8 ", {0, 0, 0, 0x9D, 0x01, 0x2A, 0x40, 0x01, 0xF0, 0x00}), {}, {}, 320, 240},
        {"WebP lossless", webp("VP8L", {0x2F, 0x3F, 0xC0, 0x3B, 0x00}), {}, {}, 64, 240},
        {"WebP extended", webp("VP8X", {0, 0, 0, 0, 0x7F, 0x07, 0x00, 0x37, 0x04, 0x00}), {}, {}, 1920, 1080},
        {"GIF logical screen", concat({text("GIF89a"), Bytes{0x20, 0x03, 0x58, 0x02, 0, 0, 0}}), {}, {}, 800, 600},
        {"a PNG with a zero side gives no size", png(0, 200), {}, {}, {}, {}},
        {"bytes of no known format", Bytes(64, 0x42), {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SparseOriginal original(c.bytes);
        RecordingRanges ranges{original, {}};
        const auto metadata = ZorvaneMediaMetadataReader::read(Kind::image, original.size(), ranges.reader());
        EXPECT_EQ(metadata.cameraMake, c.make);
        EXPECT_EQ(metadata.cameraModel, c.model);
        EXPECT_EQ(metadata.pixelWidth, c.width);
        EXPECT_EQ(metadata.pixelHeight, c.height);
        // These samples are small enough for one request from offset 0 to the end. Texts and size
        // must both come out of that single read, and unknown formats cost the same as known ones.
        EXPECT_EQ(ranges.requests, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, original.size()}}));
        EXPECT_EQ(metadata.bytesRead, original.size());
    }
}

// The request is the smaller of the file size and 262,144 bytes. The 100,000-byte file is
// therefore read whole and the 5,000,000-byte one is cut at the limit, while the camera texts near
// the start are found in both.
TEST(MediaMetadataImages, ImagesAreProbedWithAtMost256KiB) {
    for (const std::int64_t size : {100'000ll, 5'000'000ll}) {
        SparseOriginal original(static_cast<std::uint64_t>(size));
        original.place(0, jpegStill(camera("Apple", "iPhone")));
        RecordingRanges ranges{original, {}};
        const auto metadata = ZorvaneMediaMetadataReader::read(Kind::image, size, ranges.reader());
        const std::int64_t expected = std::min<std::int64_t>(size, 262'144);
        EXPECT_EQ(ranges.requests, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, expected}}));
        EXPECT_EQ(metadata.bytesRead, expected);
        EXPECT_EQ(metadata.cameraModel, "iPhone");
    }
}

TEST(MediaMetadataText, CleaningTrimsAndCutsWholeCharacters) {
    const std::string accentE = "e\xCC\x81";                   // e + combining acute: one character
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman: one character
    // The limit of 512 counts visible characters, not bytes or code points. 511 letters plus an
    // accented e make 512, so the mark stays and "zz" goes; 511 letters plus the joined emoji
    // likewise keep one emoji whole and drop the second. The row with NULs passes its length of 9
    // because a plain literal would end at the first NUL.
    const struct {
        const char* name;
        std::optional<std::string> input;
        std::optional<std::string> expected;
    } cases[] = {
        {"absent stays absent", std::nullopt, std::nullopt},
        {"spaces and a line break", std::string("  Canon\n"), std::string("Canon")},
        {"EXIF padding with NULs", std::string("Apple\0\0  ", 9), std::string("Apple")},
        {"only white space and controls", std::string(" \t\x01\r\n\xE2\x80\xA8 "), std::nullopt},
        {"inner spaces stay", std::string(" Canon EOS  5D "), std::string("Canon EOS  5D")},
        {"bytes that are not UTF-8 become U+FFFD", std::string("A\xFFZ"), std::string("A\xEF\xBF\xBDZ")},
        {"600 letters keep 512", std::string(600, 'x'), std::string(512, 'x')},
        {"a cut keeps a combining mark with its letter", std::string(511, 'a') + accentE + "zz",
         std::string(511, 'a') + accentE},
        {"a cut never splits a joined emoji", std::string(511, 'a') + family + family, std::string(511, 'a') + family},
        {"512 characters are not cut", std::string(510, 'a') + accentE + accentE, std::string(510, 'a') + accentE + accentE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = c.input ? cleanedMetadataText(std::string_view(*c.input)) : cleanedMetadataText(std::nullopt);
        EXPECT_EQ(result, c.expected);
    }
}

// ---- archives ----

Bytes archiveHeader(std::uint16_t major, std::uint16_t minor, std::uint32_t flags, std::uint64_t manifestLength) {
    // The header is 28 bytes, little-endian: eight of signature, two 16-bit versions, 32-bit flags
    // and a 64-bit manifest length written low half first. The manifest follows directly, then the
    // payload.
    Bytes out = text("KESTVESS");
    put16(out, major, false);
    put16(out, minor, false);
    put32(out, flags, false);
    put32(out, static_cast<std::uint32_t>(manifestLength), false);
    put32(out, static_cast<std::uint32_t>(manifestLength >> 32), false);
    return out;
}

// Version and flags here go into the binary header, while the manifest carries its own version.
// Keeping them apart lets a test make the two disagree, or change both together.
struct Archive {
    std::uint16_t major = 1;
    std::uint16_t minor = 0;
    std::uint32_t flags = 0;
    nlohmann::json manifest;
    std::optional<std::uint64_t> manifestLength;  // pads the manifest with spaces
    Bytes payload;

    // The header length is taken from the text after padding, so it stays right for whatever
    // manifest a test sets. JSON allows trailing spaces, so padding changes the size without
    // changing the content.
    Bytes bytes() const {
        std::string text = manifest.dump();
        if (manifestLength) text.resize(*manifestLength, ' ');
        Bytes out = archiveHeader(major, minor, flags, text.size());
        append(out, text);
        append(out, payload);
        return out;
    }
};

// Builds a consistent archive: the photo starts the payload at offset 0 and the video follows at
// photo.size(), with no gap and nothing after it. The damaged cases start from this and break one
// rule at a time.
Archive archiveOf(const Bytes& photo, const Bytes& video) {
    const auto resource = [](const char* role, std::uint64_t offset, std::uint64_t length) {
        return nlohmann::json{{"role", role},       {"phAssetResourceType", role}, {"originalFilename", "IMG_0001"},
                              {"uniformTypeIdentifier", "public.data"}, {"offset", offset},
                              {"length", length},   {"sha256", std::string(64, '0')}};
    };
    Archive archive;
    // nlohmann turns a braced list of pairs that begin with a string into an object, so "version"
    // becomes an object, while the two resource objects become an array in which index 0 is the
    // photo and 1 the video.
    archive.manifest = {{"format", "Kestrune Vessa"},
                        {"version", {{"major", 1}, {"minor", 0}}},
                        {"asset", {{"creationDate", "2025-05-26T09:27:06Z"}}},
                        {"resources", {resource("photo", 0, photo.size()), resource("pairedVideo", photo.size(), video.size())}}};
    archive.payload = concat({photo, video});
    return archive;
}

MovieRecipe cameraMovie(const std::optional<std::string>& make, std::uint32_t duration) {
    MovieRecipe recipe;
    // Without a make the recipe's items are left untouched, so the fixed model "Movie Model" is
    // not set either. That text differs from the photos' models and so shows which part a result
    // came from.
    if (make) recipe.items = {{"com.apple.quicktime.make", *make}, {"com.apple.quicktime.model", std::string("Movie Model")}};
    recipe.movieHeaderDuration = duration;
    recipe.mediaBytes = 256;
    return recipe;
}

// The ways a read can end: a record, a range error with a text to compare, a wrong signature
// reported as KestruneError, or a manifest decoding error of its own type.
enum class Outcome { record, rangeError, headerError, manifestError };

struct ArchiveCase {
    const char* name;
    std::function<Bytes()> bytes;
    Outcome outcome;
    std::string text;  // the range error's text
};

TEST(MediaMetadataArchives, DamagedArchivesFailWithTheirOwnText) {
    StillRecipe still = camera("Apple", "iPhone");
    const Bytes photo = jpegStill(still);
    const Bytes video = quickTimeMovie(cameraMovie("Apple", 1200));
    // Wraps a change into a function that builds a new archive, applies the change and serializes
    // it, so no row sees another's damage. The change is captured by value because the returned
    // function outlives this call; photo and video are captured by reference and live until the
    // test ends.
    const auto with = [&](std::function<void(Archive&)> change) {
        return [&, change] {
            Archive archive = archiveOf(photo, video);
            change(archive);
            return archive.bytes();
        };
    };
    using E = ZorvaneMetadataRangeError;
    // The expected texts follow the part that is wrong: header fields and manifest length, then
    // the table's format, version and roles, then offsets and lengths, then leftover bytes. In the
    // overflow row the video's offset plus its length is exactly 2^64, which wraps to 0 and would
    // pass a plain comparison with the file size.
    const std::vector<ArchiveCase> cases = {
        {"a sound archive", with([](Archive&) {}), Outcome::record, ""},
        {"a manifest of exactly 131,072 bytes", with([](Archive& a) { a.manifestLength = 131'072; }), Outcome::record, ""},
        {"any minor version that the manifest repeats",
         with([](Archive& a) {
             // The header and the manifest must change together; the row that raises the
             // manifest's minor version alone expects a table error.
             a.minor = 7;
             a.manifest["version"]["minor"] = 7;
         }),
         Outcome::record, ""},
        {"flags 1", with([](Archive& a) { a.flags = 1; }), Outcome::rangeError, E::kVessaHeader},
        {"major version 2", with([](Archive& a) { a.major = 2; }), Outcome::rangeError, E::kVessaHeader},
        {"a manifest of 131,073 bytes", with([](Archive& a) { a.manifestLength = 131'073; }), Outcome::rangeError,
         E::kVessaHeader},
        {"a manifest running past the end",
         [&] {
             Bytes bytes = archiveOf(photo, video).bytes();
             // The claimed manifest length is the whole file's size, yet the manifest starts after
             // the 28-byte header, so it would end 28 bytes past the file. The new header has the
             // same length as the old and is copied over it in place.
             Bytes header = archiveHeader(1, 0, 0, bytes.size());
             std::copy(header.begin(), header.end(), bytes.begin());
             return bytes;
         },
         Outcome::rangeError, E::kVessaHeader},
        {"another format text", with([](Archive& a) { a.manifest["format"] = "Other"; }), Outcome::rangeError, E::kVessaTable},
        {"a minor version the header does not repeat", with([](Archive& a) { a.manifest["version"]["minor"] = 1; }),
         Outcome::rangeError, E::kVessaTable},
        {"roles swapped",
         with([](Archive& a) {
             a.manifest["resources"][0]["role"] = "pairedVideo";
             a.manifest["resources"][1]["role"] = "photo";
         }),
         Outcome::rangeError, E::kVessaTable},
        {"one byte after the video", with([](Archive& a) { a.payload.push_back(0); }), Outcome::rangeError,
         E::kVessaIncomplete},
        {"a gap before the video",
         with([&](Archive& a) {
             // The extra byte goes in where the video used to start, so the moved offset still
             // points at the video's first byte and the video still ends with the file. Without it
             // the video would overrun the end, and the row would no longer test the gap.
             a.manifest["resources"][1]["offset"] = photo.size() + 1;
             a.payload.insert(a.payload.begin() + static_cast<std::ptrdiff_t>(photo.size()), 0);
         }),
         Outcome::rangeError, E::kVessaBounds},
        {"a photo that does not start the payload", with([](Archive& a) { a.manifest["resources"][0]["offset"] = 1; }),
         Outcome::rangeError, E::kVessaBounds},
        {"a video past the end",
         with([&](Archive& a) { a.manifest["resources"][1]["length"] = video.size() + 1; }), Outcome::rangeError,
         E::kVessaBounds},
        {"a length that overflows 64 bits",
         with([&](Archive& a) { a.manifest["resources"][1]["length"] = UINT64_MAX - photo.size() + 1; }),
         Outcome::rangeError, E::kVessaBounds},
        {"another signature",
         [&] {
             Bytes bytes = archiveOf(photo, video).bytes();
             bytes[0] = 'X';
             return bytes;
         },
         Outcome::headerError, ""},
        {"a manifest that is not JSON", with([](Archive& a) { a.manifest = "not an object"; }), Outcome::manifestError, ""},
        {"an archive shorter than its header", [] { return text("KESTVESS"); }, Outcome::rangeError, E::kBudgetExceeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SparseOriginal original(c.bytes());
        RecordingRanges ranges{original, {}};
        // Wrapped in a lambda so that each outcome below can run the read in its own way: plainly,
        // inside a try block or inside EXPECT_THROW.
        const auto read = [&] { return ZorvaneMediaMetadataReader::read(Kind::vessa, original.size(), ranges.reader()); };
        switch (c.outcome) {
            case Outcome::record: {
                const auto metadata = read();
                // The record merges both parts. "iPhone" must come from the photo, as the video
                // says "Movie Model", and the width of 8 is the still's too, while the duration is
                // the video's 1200 / 600 = 2 seconds.
                EXPECT_EQ(metadata.cameraMake, "Apple");
                EXPECT_EQ(metadata.cameraModel, "iPhone");
                EXPECT_EQ(metadata.pixelWidth, 8);
                EXPECT_EQ(metadata.durationSeconds, 2.0);
                // ASSERT ends the test here if the manifest is absent, because the next line
                // dereferences it.
                ASSERT_TRUE(metadata.vessaManifest);
                EXPECT_EQ(metadata.vessaManifest->resources.size(), 2u);
                EXPECT_EQ(metadata.bytesRead, ranges.total());
                break;
            }
            case Outcome::rangeError:
                // Caught by hand because the message is compared as well as the type. ADD_FAILURE
                // reports a read that returns normally; an exception of another type leaves the
                // loop, and the later rows do not run.
                try {
                    read();
                    ADD_FAILURE() << "no error";
                } catch (const ZorvaneMetadataRangeError& error) {
                    EXPECT_EQ(error.message(), c.text);
                }
                break;
            case Outcome::headerError:
                try {
                    read();
                    ADD_FAILURE() << "no error";
                } catch (const KestruneError& error) {
                    EXPECT_EQ(error.errorCase(), KestruneError::Case::invalidVessaMagic);
                }
                break;
            case Outcome::manifestError:
                // The manifest in this row is a JSON string where an object is needed, so the
                // decoder's own exception is expected to reach the caller instead of a range
                // error.
                EXPECT_THROW(read(), VessaManifestDecodingError);
                break;
        }
    }
}

TEST(MediaMetadataArchives, CameraComesFromThePhotoElseFromTheVideo) {
    // The fallback works per field, not per part. In the second row the photo has a make and no
    // model, so the result combines the photo's "Apple" with the video's "Movie Model", and "Video
    // Maker" is ignored.
    const struct {
        const char* name;
        std::optional<std::string> photoModel;
        std::optional<std::string> videoMake;
        std::optional<std::string> make;
        std::optional<std::string> model;
    } cases[] = {
        {"both carry a camera: the photo's wins", "iPhone", "Video Maker", "Apple", "iPhone"},
        {"the photo has no model: the video's", std::nullopt, "Video Maker", "Apple", "Movie Model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes photo = jpegStill(camera("Apple", c.photoModel));
        const Bytes video = quickTimeMovie(cameraMovie(c.videoMake, 600));
        const SparseOriginal original(archiveOf(photo, video).bytes());
        RecordingRanges ranges{original, {}};
        const auto metadata = ZorvaneMediaMetadataReader::read(Kind::vessa, original.size(), ranges.reader());
        EXPECT_EQ(metadata.cameraMake, c.make);
        EXPECT_EQ(metadata.cameraModel, c.model);
        EXPECT_EQ(metadata.durationSeconds, 1.0);
    }
}

TEST(MediaMetadataReader, ReadsFailAsTheirRulesSay) {
    const SparseOriginal original(jpegStill(camera("Apple", std::nullopt)));
    using E = ZorvaneMetadataRangeError;
    // Turns the outcome into a text that can be compared: the range error's message, or "no error"
    // if the body returns. Exceptions of other types are not caught here and fail the test.
    const auto textOf = [&](auto&& body) -> std::string {
        try {
            body();
        } catch (const ZorvaneMetadataRangeError& error) {
            return error.message();
        }
        return "no error";
    };
    // A size of 0 must be refused with the text for an unavailable byte count. The callback would
    // return an empty answer, so a reader that went on to call it would be expected to end with a
    // different text.
    EXPECT_EQ(textOf([&] { ZorvaneMediaMetadataReader::read(Kind::image, 0, [](auto, auto) { return Bytes(); }); }),
              E::kByteCountUnavailable);
    // A server that answers short: the truncation text, and the read still counts.
    EXPECT_EQ(textOf([&] {
                  ZorvaneMediaMetadataReader::read(Kind::image, original.size(),
                                                   [](std::int64_t, std::int64_t length) { return Bytes(length - 1); });
              }),
              E::kRangeTruncated);
    // The transport's own error passes through unchanged.
    EXPECT_EQ(textOf([&] {
                  // The callback throws the same exception type that the reader uses, so comparing
                  // the text shows that the reader does not replace it with one of its own.
                  ZorvaneMediaMetadataReader::read(Kind::movie, original.size(), [](std::int64_t, std::int64_t) -> Bytes {
                      throw ZorvaneMetadataRangeError::unavailable(E::kRedirected);
                  });
              }),
              E::kRedirected);

    // An unsupported item reads nothing.
    RecordingRanges ranges{original, {}};
    const auto nothing = ZorvaneMediaMetadataReader::read(Kind::unsupported, original.size(), ranges.reader());
    // Equality with a default record covers its compared fields together, so nothing may be filled
    // in for an unsupported item. The recorder is used again below, where its list must still be
    // empty.
    EXPECT_EQ(nothing, ZorvaneMediaMetadata{});
    EXPECT_TRUE(ranges.requests.empty());

    // A cancelled caller reads nothing either.
    std::stop_source stop;
    // The stop is requested before the read begins, and the token reaches the reader through
    // withStopToken, not as an argument. The reader must look at it before its first range
    // request, otherwise the list checked below would have an entry.
    stop.request_stop();
    EXPECT_THROW(withStopToken(stop.get_token(),
                               [&] { return ZorvaneMediaMetadataReader::read(Kind::image, original.size(), ranges.reader()); }),
                 CancellationError);
    EXPECT_TRUE(ranges.requests.empty());
}

TEST(MediaMetadataReader, KindFollowsTheArchiveExtensionFirst) {
    // The archive extension wins even though the first flag is set, and it is recognized in
    // capitals. The next line sets both flags and expects an image, so the first flag comes before
    // the second; with neither flag and no archive extension the item is unsupported.
    EXPECT_EQ(ZorvaneMediaMetadataReader::kindFor("IMG_1.VESSA", true, false), Kind::vessa);
    EXPECT_EQ(ZorvaneMediaMetadataReader::kindFor("IMG_1.heic", true, true), Kind::image);
    EXPECT_EQ(ZorvaneMediaMetadataReader::kindFor("IMG_1.mov", false, true), Kind::movie);
    EXPECT_EQ(ZorvaneMediaMetadataReader::kindFor("notes.txt", false, false), Kind::unsupported);
}

}  // namespace
}  // namespace kestrune::testing
