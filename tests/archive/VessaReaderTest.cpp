/*
 * Checks which files the strict reader opens and the exact error text for each one it refuses. A
 * valid archive is crafted in memory, a single rule is usually broken, the result is written to
 * disk, and the shared helper compares the error's description with the expected one. Because the
 * messages are compared in full, the tables also fix the order of the checks where an archive
 * breaks two rules at once. Files that are not archives at all are covered last, through the same
 * helper.
 */
#include "ArchiveFixtures.hpp"
#include "archive/KestruneError.hpp"
#include "archive/VessaReader.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// The sizes 300 and 700 give a payload of 1000 bytes, on which the literal 1001 in the rejection
// table depends. Different seeds keep the two contents, and so their digests, apart.
const std::vector<std::uint8_t> kPhoto = patternBytes(300, 1);
const std::vector<std::uint8_t> kVideo = patternBytes(700, 2);

// Gives access by position, not by role, and returns a reference so that edits reach the manifest
// that is written.
nlohmann::json& photoOf(CraftedArchive& a) { return a.manifest["resources"][0]; }
nlohmann::json& videoOf(CraftedArchive& a) { return a.manifest["resources"][1]; }

// One way to break an archive, with the error it must cause.
struct Rejection {
    // Only labels a failed check; it is never compared with the reader's output.
    const char* rule;
    // May be left empty when the file on disk is already wrong, because expectRejected does not
    // call it. The loop over crafted archives does, and there an empty function would throw.
    std::function<void(CraftedArchive&)> change;
    std::string description;  // the full text; a trailing "*" matches any rest
};

// Passes only if opening fails with the expected text. Just the archive error type is caught, so
// another exception ends the calling test as a failure instead of being taken for a refusal.
void expectRejected(const fs::path& path, const Rejection& rejection) {
    try {
        VessaReader reader(path);
        ADD_FAILURE() << rejection.rule << ": opened";
    } catch (const KestruneError& error) {
        const std::string& expected = rejection.description;
        // The empty check has to come first, since back() on an empty string is undefined.
        if (!expected.empty() && expected.back() == '*') {
            // Compares everything before the star, for messages that end in text from the JSON
            // parser. If the actual text is shorter, substr returns what there is and the
            // comparison fails without throwing.
            EXPECT_EQ(error.errorDescription().substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1))
                << rejection.rule;
        } else {
            EXPECT_EQ(error.errorDescription(), expected) << rejection.rule;
        }
    }
}

}  // namespace

TEST(VessaReader, OpensAValidArchiveReadingOnlyHeaderAndManifest) {
    TemporaryDirectory dir;
    const CraftedArchive archive = craftArchive(kPhoto, kVideo);
    archive.write(dir / "a.vessa");
    const VessaReader reader(dir / "a.vessa");
    EXPECT_EQ(reader.fileURL(), dir / "a.vessa");
    EXPECT_EQ(reader.fileLength(), archive.bytes().size());
    // The fields are major version, minor version, flags and manifest length.
    EXPECT_EQ(reader.header(), (VessaHeader{1, 0, 0, archive.manifestBytes().size()}));
    // The payload follows the 24-byte fixed header and the manifest without padding.
    EXPECT_EQ(reader.payloadStart(), 24 + archive.manifestBytes().size());
    // Stops here if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(reader.manifest().resources.size(), 2u);
    // Offsets count from the start of the payload, not of the file, so the video is at 300
    // whatever the manifest's length.
    EXPECT_EQ(reader.manifest().resources[1].offset, kPhoto.size());
    EXPECT_EQ(reader.manifest().resources[1].sha256, sha256HexOf(kVideo));
}

TEST(VessaReader, AcceptsOtherMinorVersionsAndTheLargestManifest) {
    TemporaryDirectory dir;
    CraftedArchive minor = craftArchive(kPhoto, kVideo);
    minor.minor = 3;
    // Header and manifest must carry the same minor version; changing only one of them is refused
    // as a mismatch.
    minor.manifest["version"]["minor"] = 3;
    minor.write(dir / "minor.vessa");
    EXPECT_EQ(VessaReader(dir / "minor.vessa").header().minorVersion, 3);

    // A manifest of exactly 16 MiB (padded with JSON whitespace) is still accepted.
    CraftedArchive largest = craftArchive(kPhoto, kVideo);
    std::string text = largest.manifest.dump();
    // Pads to exactly 16777216 bytes. The text must be shorter than that beforehand, as the
    // unsigned subtraction would otherwise wrap to a huge count.
    text.append(16 * 1024 * 1024 - text.size(), ' ');
    largest.manifestText = text;
    largest.write(dir / "largest.vessa");
    const VessaReader reader(dir / "largest.vessa");
    EXPECT_EQ(reader.header().manifestLength, 16u * 1024 * 1024);
    // Goes beyond opening: with this manifest the payload starts at 16777240, and both resources
    // must still be found and verified there.
    EXPECT_EQ(reader.verify().size(), 2u);
}

TEST(VessaReader, RejectsEveryRuleWithItsCodeAndMessage) {
    const std::string photoLength = std::to_string(kPhoto.size());
    // The largest 64-bit value tests for overflow. For a video at offset 300, a plain sum of
    // offset and length would wrap to 299 and seem to fit in the 1000-byte payload.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Each change breaks a valid archive, and some entries pin the order of the checks. Major
    // version 2 with manifest length 0 must report the version, and set flags are reported as an
    // unsupported version, 1.3 in that entry. A photo of 1001 bytes also breaks contiguity with
    // the video at 300, yet the bounds error comes first. A video of 699 bytes ends at 999 and
    // leaves one unreferenced byte, while 701 runs one past the end.
    const Rejection rejections[] = {
        {"version 2.0", [](CraftedArchive& a) { a.major = 2; },
         "UNSUPPORTED_FORMAT_VERSION: Vessa format version 2.0 is not supported."},
        {"version 0.5", [](CraftedArchive& a) { a.major = 0; a.minor = 5; },
         "UNSUPPORTED_FORMAT_VERSION: Vessa format version 0.5 is not supported."},
        {"flags set", [](CraftedArchive& a) { a.minor = 3; a.flags = 1; },
         "UNSUPPORTED_FORMAT_VERSION: Vessa format version 1.3 is not supported."},
        {"version before manifest", [](CraftedArchive& a) { a.major = 2; a.manifestLength = 0; },
         "UNSUPPORTED_FORMAT_VERSION: Vessa format version 2.0 is not supported."},
        {"manifest length 0", [](CraftedArchive& a) { a.manifestLength = 0; },
         "INVALID_MANIFEST: The manifest length is not reasonable."},
        {"manifest length above 16 MiB", [](CraftedArchive& a) { a.manifestLength = 16 * 1024 * 1024 + 1; },
         "INVALID_MANIFEST: The manifest length is not reasonable."},
        {"manifest length huge", [&](CraftedArchive& a) { a.manifestLength = most; },
         "INVALID_MANIFEST: The manifest length is not reasonable."},
        {"manifest beyond the file", [](CraftedArchive& a) { a.manifestLength = a.manifestBytes().size() + 1001; },
         "INVALID_MANIFEST: The manifest is truncated."},
        {"manifest not JSON", [](CraftedArchive& a) { a.manifestText = "{\"format\":"; },
         "INVALID_MANIFEST: The manifest JSON is invalid: *"},
        {"manifest without format", [](CraftedArchive& a) { a.manifest.erase("format"); },
         "INVALID_MANIFEST: The manifest JSON is invalid: No value for the key \"format\"."},
        {"offset negative",
         [](CraftedArchive& a) { videoOf(a)["offset"] = -1; },
         "INVALID_MANIFEST: The manifest JSON is invalid: Expected an unsigned integer up to 18446744073709551615 "
         "at resources[1].offset."},
        {"format name case", [](CraftedArchive& a) { a.manifest["format"] = "kestrune vessa"; },
         "INVALID_MANIFEST: The manifest format name is invalid."},
        {"manifest minor differs", [](CraftedArchive& a) { a.manifest["version"]["minor"] = 1; },
         "INVALID_MANIFEST: Header and manifest versions do not match."},
        {"manifest major differs", [](CraftedArchive& a) { a.manifest["version"]["major"] = 2; },
         "INVALID_MANIFEST: Header and manifest versions do not match."},
        {"one resource", [](CraftedArchive& a) { a.manifest["resources"].erase(1); },
         "INVALID_RESOURCE_TABLE: Vessa v1 requires exactly photo followed by pairedVideo."},
        {"three resources", [](CraftedArchive& a) { a.manifest["resources"].push_back(videoOf(a)); },
         "INVALID_RESOURCE_TABLE: Vessa v1 requires exactly photo followed by pairedVideo."},
        {"video first",
         [](CraftedArchive& a) { std::swap(a.manifest["resources"][0], a.manifest["resources"][1]); },
         "INVALID_RESOURCE_TABLE: Vessa v1 requires exactly photo followed by pairedVideo."},
        {"video of another resource type", [](CraftedArchive& a) { videoOf(a)["phAssetResourceType"] = "video"; },
         "INVALID_RESOURCE_TABLE: Vessa v1 requires exactly photo followed by pairedVideo."},
        {"photo name empty", [](CraftedArchive& a) { photoOf(a)["originalFilename"] = ""; },
         "INVALID_RESOURCE_TABLE: photo metadata is invalid."},
        {"video type empty", [](CraftedArchive& a) { videoOf(a)["uniformTypeIdentifier"] = ""; },
         "INVALID_RESOURCE_TABLE: pairedVideo metadata is invalid."},
        {"photo length 0",
         [](CraftedArchive& a) {
             photoOf(a)["length"] = 0;
             // With an empty photo the video has to start at 0 to leave no gap, so the zero length
             // is the only rule broken.
             videoOf(a)["offset"] = 0;
         },
         "INVALID_RESOURCE_TABLE: photo metadata is invalid."},
        {"digest upper case",
         [](CraftedArchive& a) {
             std::string digest = photoOf(a)["sha256"];
             // The cast is needed because toupper is undefined for a negative char. Only
             // lower-case digests are accepted, even though the value is the same.
             for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             photoOf(a)["sha256"] = digest;
         },
         "INVALID_RESOURCE_TABLE: photo metadata is invalid."},
        {"digest 63 digits",
         [](CraftedArchive& a) { videoOf(a)["sha256"] = videoOf(a)["sha256"].get<std::string>().substr(1); },
         "INVALID_RESOURCE_TABLE: pairedVideo metadata is invalid."},
        {"digest in fullwidth digits",
         [](CraftedArchive& a) {
             std::string fullwidth;
             // Makes 64 characters but 192 bytes, so a check that counted characters and accepted
             // any Unicode hex digit would let it through.
             for (int i = 0; i < 64; ++i) fullwidth += "\xEF\xBD\x81";  // U+FF41, a fullwidth "a"
             videoOf(a)["sha256"] = fullwidth;
         },
         "INVALID_RESOURCE_TABLE: pairedVideo metadata is invalid."},
        {"photo not at 0", [](CraftedArchive& a) { photoOf(a)["offset"] = 1; },
         "INVALID_RESOURCE_TABLE: Resources overlap, contain a gap, or are out of order."},
        {"gap before the video", [&](CraftedArchive& a) { videoOf(a)["offset"] = kPhoto.size() + 1; },
         "INVALID_RESOURCE_TABLE: Resources overlap, contain a gap, or are out of order."},
        {"video overlaps the photo", [&](CraftedArchive& a) { videoOf(a)["offset"] = kPhoto.size() - 1; },
         "INVALID_RESOURCE_TABLE: Resources overlap, contain a gap, or are out of order."},
        {"photo past the payload", [&](CraftedArchive& a) { photoOf(a)["length"] = 1001; },
         "RESOURCE_OUT_OF_BOUNDS: photo"},
        {"video one byte too long", [&](CraftedArchive& a) { videoOf(a)["length"] = kVideo.size() + 1; },
         "RESOURCE_OUT_OF_BOUNDS: pairedVideo"},
        {"video end overflows", [&](CraftedArchive& a) { videoOf(a)["length"] = most; },
         "RESOURCE_OUT_OF_BOUNDS: pairedVideo"},
        {"video one byte short", [&](CraftedArchive& a) { videoOf(a)["length"] = kVideo.size() - 1; },
         "INVALID_RESOURCE_TABLE: The payload contains unreferenced trailing bytes."},
        {"byte after the video", [](CraftedArchive& a) { a.payload.push_back(0); },
         "INVALID_RESOURCE_TABLE: The payload contains unreferenced trailing bytes."},
    };
    TemporaryDirectory dir;
    for (const auto& rejection : rejections) {
        // Crafted anew for each entry, since the change edits the archive in place.
        CraftedArchive archive = craftArchive(kPhoto, kVideo);
        rejection.change(archive);
        archive.write(dir / "a.vessa");
        expectRejected(dir / "a.vessa", rejection);
    }
}

TEST(VessaReader, RejectsFilesThatAreNotArchives) {
    TemporaryDirectory dir;
    const auto valid = craftArchive(kPhoto, kVideo).bytes();
    writeFile(dir / "empty", std::string());
    // One byte short of the fixed header; the header-only file below has exactly 24 and so gets as
    // far as the manifest check.
    writeFile(dir / "short", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 23));
    // Long enough to be a header, so the refusal must come from the signature and not from the
    // length.
    writeFile(dir / "zeros", std::vector<std::uint8_t>(24, 0));
    writeFile(dir / "header-only", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 24));
    fs::create_directory(dir / "folder.vessa");
    writeFile(dir / "real.vessa", valid);
    // The link leads to a valid archive, so it is refused for being a link and not for its
    // content.
    fs::create_symlink(dir / "real.vessa", dir / "link.vessa");
    // The messages for the folder and the link contain only the last path component, which lets
    // them be written out here although the temporary directory's path varies.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", "ARCHIVE_CORRUPTED: The file is shorter than the fixed header."},
        {"short", "ARCHIVE_CORRUPTED: The file is shorter than the fixed header."},
        {"zeros", "INVALID_MAGIC: The file does not begin with the KESTVESS signature."},
        {"header-only", "INVALID_MANIFEST: The manifest is truncated."},
        {"folder.vessa", "IO_FAILURE: Expected a regular file at folder.vessa."},
        {"link.vessa", "IO_FAILURE: Expected a regular file at link.vessa."},
    };
    for (const auto& [name, description] : cases) {
        expectRejected(dir / name, {name, {}, description});
    }
    // Kept apart from the table because a missing file raises a filesystem error, which
    // expectRejected does not catch.
    EXPECT_THROW(VessaReader(dir / "missing.vessa"), fs::filesystem_error);
}
