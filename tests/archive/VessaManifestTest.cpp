/*
 * Checks the manifest's JSON form: the exact text written, the values that survive a round trip,
 * and what decoding and encoding refuse. Most tests start from one valid sample, change a single
 * thing in the struct or in its JSON, and pass the result through the encoder or decoder. Decoding
 * is strict about types and required keys but lenient about unknown keys and null optionals.
 * Failures must come out as the manifest's own decoding or encoding error, not as an exception of
 * the JSON library.
 */
#include "archive/VessaManifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace kestrune;
using nlohmann::json;

namespace {

// The valid starting point of the tests. The video's offset equals the photo's length, so the two
// resources adjoin, and the date carries a fraction on purpose to show that encoding drops it.
VessaManifest sampleManifest() {
    VessaManifest manifest;
    manifest.format = "Kestrune Vessa";
    manifest.version = {1, 0};
    manifest.asset.creationDate = Date{1714566896.789};  // 2024-05-01T12:34:56.789Z
    manifest.asset.location = VessaLocation{37.5, -122.25};
    manifest.resources = {
        {VessaResourceRole::photo, "photo", "Trip/IMG_0001 \xC3\xA9t\xC3\xA9.HEIC", "public.heic", 0, 1000,
         std::string(64, 'a')},
        {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_0001.MOV", "com.apple.quicktime-movie", 1000, 2000,
         std::string(64, 'b')},
    };
    return manifest;
}

// The span only views the text, which therefore has to live until the call returns.
VessaManifest decodeText(const std::string& text) {
    return decodeVessaManifest(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

TEST(VessaManifest, EncodesSortedPrettyJsonWithSlashesAndUtf8AsTheyAre) {
    // Raw string literals do not process escapes, so the text is broken off around the accented
    // letters and the adjacent pieces are joined by the compiler. The comparison is exact: sorted
    // keys, two-space indentation, plain slashes, unescaped UTF-8 and no newline at the end.
    const std::string expected = R"({
  "asset": {
    "creationDate": "2024-05-01T12:34:56Z",
    "location": {
      "latitude": 37.5,
      "longitude": -122.25
    }
  },
  "format": "Kestrune Vessa",
  "resources": [
    {
      "length": 1000,
      "offset": 0,
      "originalFilename": "Trip/IMG_0001 )"
                                 "\xC3\xA9t\xC3\xA9"
                                 R"(.HEIC",
      "phAssetResourceType": "photo",
      "role": "photo",
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "uniformTypeIdentifier": "public.heic"
    },
    {
      "length": 2000,
      "offset": 1000,
      "originalFilename": "IMG_0001.MOV",
      "phAssetResourceType": "pairedVideo",
      "role": "pairedVideo",
      "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "uniformTypeIdentifier": "com.apple.quicktime-movie"
    }
  ],
  "version": {
    "major": 1,
    "minor": 0
  }
})";
    EXPECT_EQ(encodeVessaManifest(sampleManifest()), expected);
}

TEST(VessaManifest, RoundTripsAtTheExtremes) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    std::vector<VessaManifest> manifests;
    auto plain = sampleManifest();
    // Clears both the date and the location, so this manifest also serves below to show how absent
    // values are written.
    plain.asset = {};
    manifests.push_back(plain);
    auto extreme = sampleManifest();
    extreme.version = {65535, 65535};
    // One second before the year 10000, that is 9999-12-31T23:59:59Z, the last second a four-digit
    // year can express.
    extreme.asset.creationDate = Date{static_cast<double>(daysFromCivil(10000, 1, 1)) * 86400.0 - 1};
    // The largest double and the smallest denormal come back equal only if numbers are written
    // with enough digits to restore them exactly.
    extreme.asset.location = VessaLocation{std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min()};
    // Offset and length together overflow 64 bits, yet must survive: decoding keeps the numbers as
    // they are and does not check that the range makes sense.
    extreme.resources[0].offset = most;
    extreme.resources[0].length = most;
    // The length of 26 counts the four-byte emoji and the final control character. Quotes, the
    // backslash and that control character have to be escaped on writing and restored on reading.
    extreme.resources[1].originalFilename = std::string("\xF0\x9F\x93\xB7 \"quoted\" back\\slash \x01", 26);
    manifests.push_back(extreme);
    auto early = sampleManifest();
    // The first second of year 0, far before 1970, so the count of seconds is negative. This
    // manifest also has an empty resource list.
    early.asset.creationDate = Date{static_cast<double>(daysFromCivil(0, 1, 1)) * 86400.0};
    early.asset.location = VessaLocation{0.1, 1e-300};
    early.resources.clear();
    manifests.push_back(early);

    for (const auto& manifest : manifests) {
        const VessaManifest decoded = decodeText(encodeVessaManifest(manifest));
        EXPECT_EQ(decoded, manifest) << encodeVessaManifest(manifest);
    }
    // Only the fraction of a second is lost.
    const VessaManifest decoded = decodeText(encodeVessaManifest(sampleManifest()));
    // The sample's fraction is .789, so rounding would give 1714566897; the expected value shows
    // that the fraction is cut off.
    EXPECT_EQ(decoded.asset.creationDate, Date{1714566896});
    auto withoutFraction = sampleManifest();
    withoutFraction.asset.creationDate = Date{1714566896};
    EXPECT_EQ(decoded, withoutFraction);
    const std::string absent = encodeVessaManifest(plain);
    // An absent optional leaves out its key altogether and is not written as null.
    EXPECT_EQ(absent.find("creationDate"), std::string::npos);
    EXPECT_EQ(absent.find("location"), std::string::npos);
}

TEST(VessaManifest, DecodingIsStrictAboutWhatItRequires) {
    const json valid = toJson(sampleManifest());
    struct Case {
        const char* what;
        std::function<void(json&)> change;
    };
    // Each change breaks one rule of an otherwise valid manifest, so the refusal can only come
    // from that rule. Integers must be written as integers: 0.0 and 1000.0 are refused even though
    // their values are whole. 65536 is the first value that no longer fits 16 bits.
    const Case cases[] = {
        {"format missing", [](json& j) { j.erase("format"); }},
        {"format null", [](json& j) { j["format"] = nullptr; }},
        {"format a number", [](json& j) { j["format"] = 1; }},
        {"version missing", [](json& j) { j.erase("version"); }},
        {"major negative", [](json& j) { j["version"]["major"] = -1; }},
        {"major above 16 bits", [](json& j) { j["version"]["major"] = 65536; }},
        {"minor a float", [](json& j) { j["version"]["minor"] = 0.0; }},
        {"minor a string", [](json& j) { j["version"]["minor"] = "0"; }},
        {"asset missing", [](json& j) { j.erase("asset"); }},
        {"asset null", [](json& j) { j["asset"] = nullptr; }},
        {"asset an array", [](json& j) { j["asset"] = json::array(); }},
        {"date not a date", [](json& j) { j["asset"]["creationDate"] = "1 May 2024"; }},
        {"date with a fraction", [](json& j) { j["asset"]["creationDate"] = "2024-05-01T12:34:56.789Z"; }},
        {"date without a zone", [](json& j) { j["asset"]["creationDate"] = "2024-05-01T12:34:56"; }},
        {"date a number", [](json& j) { j["asset"]["creationDate"] = 1714566896; }},
        {"location a string", [](json& j) { j["asset"]["location"] = "here"; }},
        {"latitude missing", [](json& j) { j["asset"]["location"].erase("latitude"); }},
        {"longitude a string", [](json& j) { j["asset"]["location"]["longitude"] = "1.5"; }},
        {"resources an object", [](json& j) { j["resources"] = json::object(); }},
        {"resource not an object", [](json& j) { j["resources"][1] = "x"; }},
        {"sha256 missing", [](json& j) { j["resources"][0].erase("sha256"); }},
        {"role unknown", [](json& j) { j["resources"][0]["role"] = "video"; }},
        {"role in another case", [](json& j) { j["resources"][1]["role"] = "pairedvideo"; }},
        {"offset negative", [](json& j) { j["resources"][1]["offset"] = -1000; }},
        {"offset fractional", [](json& j) { j["resources"][1]["offset"] = 1000.5; }},
        {"offset a whole float", [](json& j) { j["resources"][1]["offset"] = 1000.0; }},
        {"length a string", [](json& j) { j["resources"][0]["length"] = "1000"; }},
        {"length null", [](json& j) { j["resources"][0]["length"] = nullptr; }},
        {"originalFilename a number", [](json& j) { j["resources"][0]["originalFilename"] = 7; }},
        {"top level an array", [](json& j) { j = json::array({j}); }},
    };
    for (const auto& c : cases) {
        // Works on a copy, so that changes do not pile up from case to case.
        json changed = valid;
        c.change(changed);
        EXPECT_THROW(decodeText(changed.dump()), VessaManifestDecodingError) << c.what;
    }
    // These texts fail in the parser itself, before any key is looked at. The number 3e811 is too
    // large for a double, which nlohmann reports with a different exception type than a syntax
    // error, and it must still arrive as a decoding error.
    for (const char* text : {"", "{", "{\"format\": \"Kestrune Vessa\",}", "\xFF", "{} trailing", "{\"format\": 3e811}",
                             "{\"format\": \"\xC3\x28\"}", "/* comment */ {}"}) {
        EXPECT_THROW(decodeText(text), VessaManifestDecodingError) << text;
    }
    // Offsets beyond 64 bits parse as floats and are refused, not wrapped.
    std::string huge = valid.dump();
    // The compact dump has no space after the colon. The photo's offset is 0, so this matches the
    // video's, and its replacement is 2^64, one more than the largest 64-bit value.
    const std::string needle = "\"offset\":1000";
    huge.replace(huge.find(needle), needle.size(), "\"offset\":18446744073709551616");
    EXPECT_THROW(decodeText(huge), VessaManifestDecodingError);
}

TEST(VessaManifest, DecodingErrorsNameTheFaultWithoutEchoingTheBytes) {
    // The description reaches the user: it must stay short and printable whatever the file holds.
    json longRole = toJson(sampleManifest());
    // The value is long and ends in a newline, so a description that quoted it would break both
    // the length and the printable check below.
    longRole["resources"][1]["role"] = std::string(100'000, 'r') + "\n";
    // In the first case 12 characters come before the run of 100000 letters, which puts the bad
    // byte at column 100013. A trailing '*' is not part of the message: it marks an expectation
    // compared only up to that point.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"format\": \"" + std::string(100'000, 'a') + "\xFF\"}",
         "The data is not valid JSON: parse error at line 1, column 100013: syntax error while parsing value - "
         "invalid string: ill-formed UTF-8 byte"},
        {"\xC3\x28", "The data is not valid JSON: parse error at line 1, column 1: syntax error while parsing value - "
                     "invalid literal"},
        {"{\"format\": 1" + std::string(100'000, '0') + "}", "The data is not valid JSON: number overflow parsing *"},
        {longRole.dump(), "Expected \"photo\" or \"pairedVideo\" at resources[1].role."},
    };
    for (const auto& [text, expected] : cases) {
        try {
            decodeText(text);
            // Without this, a text that decoded by mistake would pass the test silently.
            ADD_FAILURE() << expected << ": decoded";
        } catch (const VessaManifestDecodingError& error) {
            const std::string description = error.what();
            if (expected.back() == '*') {
                EXPECT_EQ(description.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
            } else {
                EXPECT_EQ(description, expected);
            }
            EXPECT_LE(description.size(), 300u) << expected;
            // Accepts printable ASCII only. Bytes from 0x80 up fail whether char is signed or not:
            // they are either negative or above the upper bound.
            EXPECT_TRUE(std::all_of(description.begin(), description.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
                << description;
        }
    }
}

TEST(VessaManifest, DecodingToleratesUnknownKeysNullOptionalsAndOtherLayouts) {
    json changed = toJson(sampleManifest());
    changed["extra"] = {{"nested", true}};
    changed["version"]["patch"] = 3;
    changed["asset"]["note"] = "x";
    changed["asset"]["location"] = nullptr;
    // 14:34:56 at two hours ahead of UTC is 12:34:56Z, the same moment as the sample's date
    // without its fraction.
    changed["asset"]["creationDate"] = "2024-05-01T14:34:56+02:00";
    changed["resources"][0]["thumbnail"] = json::array();
    // The largest 64-bit value has to decode exactly, which it could not if it passed through a
    // double, and although it no longer adjoins the photo's range.
    changed["resources"][1]["offset"] = std::numeric_limits<std::uint64_t>::max();
    const VessaManifest decoded = decodeText(changed.dump());
    EXPECT_EQ(decoded.asset.creationDate, Date{1714566896});
    EXPECT_FALSE(decoded.asset.location);
    EXPECT_EQ(decoded.resources[1].offset, std::numeric_limits<std::uint64_t>::max());

    // Whole numbers are accepted for coordinates, unlike floats for offsets, and a null date
    // counts as absent just as a null location does.
    changed["asset"] = {{"creationDate", nullptr}, {"location", {{"latitude", 10}, {"longitude", -3}}}};
    const VessaManifest integers = decodeText(changed.dump());
    EXPECT_FALSE(integers.asset.creationDate);
    EXPECT_EQ(integers.asset.location, (VessaLocation{10, -3}));
}

TEST(VessaManifest, EncodingRefusesValuesJsonCannotCarry) {
    // JSON has no form for NaN or infinity, and a string must be valid UTF-8, which a lone 0xFF is
    // not. The start of the year 10000 is one second past the latest date that round-trips above,
    // so the two tests pin the limit from both sides.
    std::vector<std::function<void(VessaManifest&)>> changes = {
        [](VessaManifest& m) { m.asset.location->latitude = std::nan(""); },
        [](VessaManifest& m) { m.asset.location->longitude = std::numeric_limits<double>::infinity(); },
        [](VessaManifest& m) { m.asset.creationDate = Date{std::numeric_limits<double>::quiet_NaN()}; },
        [](VessaManifest& m) { m.asset.creationDate = Date{1e300}; },
        [](VessaManifest& m) { m.asset.creationDate = Date{static_cast<double>(daysFromCivil(10000, 1, 1)) * 86400.0}; },
        [](VessaManifest& m) { m.resources[1].originalFilename = "IMG\xFF.MOV"; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A fresh sample each time keeps the changes apart; the changes have no names, so a
        // failure is identified by its index.
        VessaManifest manifest = sampleManifest();
        changes[i](manifest);
        EXPECT_THROW(encodeVessaManifest(manifest), VessaManifestEncodingError) << i;
    }
}

TEST(VessaManifest, ResourceOrderIsPartOfEquality) {
    const VessaManifest manifest = sampleManifest();
    VessaManifest swapped = manifest;
    std::swap(swapped.resources[0], swapped.resources[1]);
    // The contents are the same and only the order differs, so equality must compare position by
    // position.
    EXPECT_NE(manifest, swapped);
    EXPECT_EQ(vessaResourceRoleFromRawValue("photo"), VessaResourceRole::photo);
    EXPECT_EQ(vessaResourceRoleFromRawValue("pairedVideo"), VessaResourceRole::pairedVideo);
    // Role names are matched with their exact case, and an unknown one gives an empty optional,
    // which the decoder turns into its own error.
    EXPECT_EQ(vessaResourceRoleFromRawValue("Photo"), std::nullopt);
}
