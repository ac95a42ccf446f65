// The thumbnailer's reader over archives laid out by hand: every refusal in its order, and the
// edge cases it must accept. Sizes at the limits come from sparse files.
#include "support/FileModes.hpp"
#include "support/HandMadeVessaArchive.hpp"
#include "support/TemporaryDirectory.hpp"
#include "thumbnailer/VessaThumbnailError.hpp"
#include "thumbnailer/VessaThumbnailExtractor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

using Archive = HandMadeVessaArchive;
using Extractor = VessaThumbnailExtractor;

// 131072 bytes, the longest manifest accepted: one row fills it exactly, another declares one byte
// more and is refused.
constexpr std::uint64_t kLongestManifest = 128 * 1024;
// The largest photo accepted, 268435456 bytes; the rows test this length and the one just above
// it.
constexpr std::uint64_t k256MiB = 256 * 1024 * 1024;

// Nine bytes, and the video below has six, so in the default payload the photo covers offsets 0 to
// 8, the video 9 to 14, and the payload ends at 15. The bounds rows count on these sizes.
const std::vector<std::uint8_t> kPhoto = {0xFF, 0xD8, 0xFF, 0xE0, 'p', 'h', 'o', 't', 'o'};
const std::vector<std::uint8_t> kVideo = {'m', 'o', 'o', 'v', 'i', 'e'};

// The valid archive that most rows start from. Resource offsets count from the start of the
// payload, not of the file, so the video's offset is simply the photo's length.
Archive photoAndVideo(const std::string& extraResourceKeys = "") {
    Archive archive;
    archive.manifest =
        Archive::manifestOf({Archive::resource("photo", "IMG_0001.HEIC", 0, kPhoto.size(), extraResourceKeys),
                             Archive::resource("pairedVideo", "IMG_0001.MOV", kPhoto.size(), kVideo.size())});
    archive.payload = kPhoto;
    archive.payload.insert(archive.payload.end(), kVideo.begin(), kVideo.end());
    return archive;
}

// Swaps the manifest but keeps the 15 payload bytes, so a row's offsets and lengths are judged
// against those. A photo at offset 6 with length 10 ends at 16, one byte past the end.
Archive withManifest(std::string manifest) {
    Archive archive = photoAndVideo();
    archive.manifest = std::move(manifest);
    return archive;
}

// Applies one change to a fresh valid archive, so a refusal can be traced to that change and no
// row affects another.
Archive changed(const std::function<void(Archive&)>& change) {
    Archive archive = photoAndVideo();
    change(archive);
    return archive;
}

// One case of the table. An empty message marks an accepted archive, and only then are the photo's
// length and first bytes compared.
struct Row {
    const char* name;
    std::function<void(const fs::path&)> write;
    // The expected refusal; empty for an accepted archive.
    std::string message;
    // Accepted: the photo's length and first bytes.
    std::uint64_t photoLength = 0;
    std::vector<std::uint8_t> photoHead;
    // Bytes added to the archive's size as the reader is told it, as for a file that shrank.
    std::uint64_t shrunkBy = 0;
    // Points the output into a folder that was never created, so that reading succeeds and only
    // the writing fails.
    bool outputFolderMissing = false;
};

// Leaves the photo's length and bytes at zero and empty, as they are not compared when a message
// is expected.
Row refused(const char* name, std::function<void(const fs::path&)> write, std::string message,
           std::uint64_t shrunkBy = 0, bool outputFolderMissing = false) {
    return Row{name, std::move(write), std::move(message), 0, {}, shrunkBy, outputFolderMissing};
}

Row accepted(const char* name, std::function<void(const fs::path&)> write, std::uint64_t photoLength,
             std::vector<std::uint8_t> photoHead) {
    return Row{name, std::move(write), "", photoLength, std::move(photoHead), 0, false};
}

// Captures a copy of the archive, because the argument is often a temporary and the file is
// written only later, when the row runs and has its own temporary directory.
std::function<void(const fs::path&)> writing(const Archive& archive) {
    return [archive](const fs::path& path) { archive.write(path); };
}

}  // namespace

TEST(VessaThumbnailExtractor, RefusesEachDefectInItsOrderAndAcceptsTheEdgeCases) {
    // What a photo lying wholly in the sparse tail reads as; 16 bytes, as many as the loop below
    // keeps of a photo.
    const std::vector<std::uint8_t> zeros(16, 0);
    std::string fullManifest = Archive::manifestOf({Archive::resource("photo", "a.jpg", 0, kPhoto.size())});
    // Trailing spaces are legal JSON whitespace, so the padding brings the manifest to exactly the
    // limit without changing its meaning.
    fullManifest.resize(kLongestManifest, ' ');
    // Valid JSON inside a key the reader ignores, for the manifest limits: the manifest's own
    // object is level 1 and holds 9 values (itself, the format, the list, the resource and its 5).
    const auto withIgnored = [](const std::string& value) {
        // With 9 values and one level already used, 32 nested arrays reach level 33. An array of
        // 9991 empty objects adds 9992 values, 10001 in all. The accepted case nests 31 arrays,
        // reaching level 32, and puts 9960 zeros in the innermost: 31 + 9960 + 9 = 10000.
        return Archive::manifestOf({Archive::resource("photo", "a.jpg", 0, kPhoto.size())}, ",\"x\":" + value);
    };
    const auto repeated = [](const std::string& text, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += text;
        return out;
    };
    // The start fits in 64 bits, start + length does not (both offsets have 20 digits).
    const auto overflowAt = [](std::uint64_t offset) {
        return Archive::manifestOf({Archive::resource("photo", "a.jpg", offset, 6)});
    };
    // The payload begins after the 24-byte header and the manifest, so its position depends on the
    // manifest's own length. Measuring with another 20-digit offset gives the same length as the
    // manifest built from the result.
    const std::uint64_t payloadStart = 24 + overflowAt(std::numeric_limits<std::uint64_t>::max()).size();
    // Adding payloadStart to this offset gives the 64-bit maximum minus 2. Adding the photo's 6
    // bytes then wraps round to 3, which would look like an end well inside the file if the sum
    // were not checked.
    const std::string endOverflow = overflowAt(std::numeric_limits<std::uint64_t>::max() - payloadStart - 2);

    // The refusals follow the reader's stages, from size and header through manifest and photo
    // range to output. The shrunken files pass the size checks because the reader is told more
    // than is there: 9 bytes reported as 39 clear the 24-byte header check, and the read itself
    // then comes up short.
    const std::vector<Row> rows = {
        refused("a folder has no archive size", [](const fs::path& path) { fs::create_directory(path); },
         "could not determine archive size"),
        refused("shorter than the header", [](const fs::path& path) { writeFile(path, std::string("KESTVESS\x01")); },
         "truncated header"),
        refused("header cut off while read", [](const fs::path& path) { writeFile(path, std::string("KESTVESS\x01")); },
         "truncated header", 30),
        refused("another signature", writing(changed([](Archive& a) { a.magic = "KESTVESZ"; })), "invalid magic"),
        refused("major version 256 (bytes 00 01)", writing(changed([](Archive& a) { a.major = 256; })),
         "unsupported format version"),
        refused("major version 0", writing(changed([](Archive& a) { a.major = 0; })), "unsupported format version"),
        refused("a flag in the last byte", writing(changed([](Archive& a) { a.flags = 0x01000000; })),
         "unsupported format version"),
        refused("a flag in the first byte", writing(changed([](Archive& a) { a.flags = 1; })), "unsupported format version"),
        refused("manifest length 0", writing(changed([](Archive& a) { a.manifestLength = 0; })), "invalid manifest length"),
        refused("manifest length 128 KiB + 1",
         writing(changed([](Archive& a) { a.manifestLength = kLongestManifest + 1; })), "invalid manifest length"),
        refused("manifest longer than the file", writing(changed([](Archive& a) { a.manifestLength = 5000; })),
         "manifest is out of bounds"),
        refused("file shrank inside the manifest", writing(changed([](Archive& a) { a.manifestLength = 5000; })),
         "truncated manifest", 5000),
        refused("manifest is no JSON", writing(withManifest("{\"resources\": [")), "invalid manifest JSON"),
        refused("manifest is an array", writing(withManifest("[]")), "invalid manifest JSON"),
        refused("resources missing", writing(withManifest("{\"format\":\"vessa\"}")), "invalid manifest JSON"),
        refused("a resource without offset",
         writing(withManifest("{\"resources\":[{\"role\":\"photo\",\"originalFilename\":\"a.jpg\","
                              "\"uniformTypeIdentifier\":\"public.jpeg\",\"length\":9}]}")),
         "invalid manifest JSON"),
        refused("a length written as text",
         writing(withManifest("{\"resources\":[{\"role\":\"photo\",\"originalFilename\":\"a.jpg\","
                              "\"uniformTypeIdentifier\":\"public.jpeg\",\"offset\":0,\"length\":\"9\"}]}")),
         "invalid manifest JSON"),
        refused("a negative offset",
         writing(withManifest("{\"resources\":[{\"role\":\"photo\",\"originalFilename\":\"a.jpg\","
                              "\"uniformTypeIdentifier\":\"public.jpeg\",\"offset\":-1,\"length\":9}]}")),
         "invalid manifest JSON"),
        refused("a 33rd level", writing(withManifest(withIgnored(repeated("[", 32) + repeated("]", 32)))),
         "invalid manifest JSON"),
        refused("a 10,001st value", writing(withManifest(withIgnored("[{}" + repeated(",{}", 9990) + "]"))),
         "invalid manifest JSON"),
        refused("no photo", writing(withManifest(Archive::manifestOf({Archive::resource("pairedVideo", "a.mov", 0, 6)}))),
         "photo payload is missing"),
        refused("role compared as written",
         writing(withManifest(Archive::manifestOf({Archive::resource("Photo", "a.jpg", 0, 6)}))),
         "photo payload is missing"),
        refused("photo of length 0", writing(withManifest(Archive::manifestOf({Archive::resource("photo", "a.jpg", 0, 0)}))),
         "invalid photo payload"),
        refused("photo without a name", writing(withManifest(Archive::manifestOf({Archive::resource("photo", "", 0, 6)}))),
         "invalid photo payload"),
        refused("photo of 256 MiB + 1 in a file long enough",
         writing(changed([](Archive& a) {
             // One byte over the limit, starting at the front of the payload.
             a.manifest = Archive::manifestOf({Archive::resource("photo", "a.jpg", 0, k256MiB + 1)});
             // Without this the photo would begin with the default payload's bytes rather than in
             // the sparse tail.
             a.payload.clear();
             // The tail is as long as the photo, so the range fits the file and only the size
             // limit can refuse it.
             a.sparseTail = k256MiB + 1;
         })),
         "photo payload too large"),
        refused("photo ends one byte beyond the file",
         writing(withManifest(Archive::manifestOf({Archive::resource("photo", "a.jpg", 6, kPhoto.size() + 1)}))),
         "photo payload is out of bounds"),
        refused("photo's offset overflows",
         writing(withManifest(Archive::manifestOf(
             {Archive::resource("photo", "a.jpg", std::numeric_limits<std::uint64_t>::max() - 10, 6)}))),
         "photo payload is out of bounds"),
        refused("photo's end overflows", writing(withManifest(endOverflow)), "photo payload is out of bounds"),
        refused("a huge length is too large before it is out of bounds",
         writing(withManifest(Archive::manifestOf(
             {Archive::resource("photo", "a.jpg", 0, std::numeric_limits<std::uint64_t>::max())}))),
         "photo payload too large"),
        refused("no room for the output", writing(photoAndVideo()), "could not create thumbnail cache file", 0, true),
        refused("file shrank inside the photo",
         writing(withManifest(Archive::manifestOf({Archive::resource("photo", "a.jpg", 0, kPhoto.size() + 100)}))),
         "truncated photo payload", 200),

        accepted("any minor version", writing(changed([](Archive& a) { a.minor = 0xBEEF; })), kPhoto.size(), kPhoto),
        accepted("manifest of exactly 128 KiB",
         writing(changed([&](Archive& a) {
             // This manifest lists a photo alone, at offset 0 with 9 bytes.
             a.manifest = fullManifest;
             // The payload is cut to match, so the photo ends exactly at the end of the file,
             // which must still count as in bounds.
             a.payload = kPhoto;
         })),
         kPhoto.size(), kPhoto),
        accepted("32 levels and 10,000 values",
         writing(withManifest(withIgnored(repeated("[", 30) + "[0" + repeated(",0", 9959) + "]" + repeated("]", 30)))),
         kPhoto.size(), kPhoto),
        accepted("video listed first",
         writing(withManifest(Archive::manifestOf({Archive::resource("pairedVideo", "a.mov", kPhoto.size(), 6),
                                                   Archive::resource("photo", "a.jpg", 0, kPhoto.size())}))),
         kPhoto.size(), kPhoto),
        accepted("the first of two photos",
         writing(withManifest(Archive::manifestOf({Archive::resource("photo", "b.jpg", kPhoto.size(), 6),
                                                   Archive::resource("photo", "a.jpg", 0, kPhoto.size())}))),
         6, kVideo),
        accepted("extra keys, no digest",
         writing(changed([](Archive& a) {
             // Unknown keys appear both inside the resource and beside the list, with string,
             // array, object and null values, so ignoring them cannot depend on their place or
             // type.
             a.manifest = Archive::manifestOf(
                 {Archive::resource("photo", "a.jpg", 0, kPhoto.size(), ",\"phAssetResourceType\":\"photo\",\"zz\":[1]")},
                 ",\"asset\":{},\"version\":{\"major\":9},\"unknown\":null");
         })),
         kPhoto.size(), kPhoto),
        accepted("photo of exactly 256 MiB",
         writing(changed([](Archive& a) {
             // Exactly at the limit, so a check that refused equality would fail here.
             a.manifest = Archive::manifestOf({Archive::resource("photo", "a.jpg", 0, k256MiB)});
             a.payload.clear();
             // The photo fills the tail to its last byte. It reads as zeros, which is why the row
             // expects zeros as its first bytes.
             a.sparseTail = k256MiB;
         })),
         k256MiB, zeros),
    };

    // Each row goes through the same four steps of opening, locating, reading and writing,
    // whichever of them is expected to refuse it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory dir;
        const fs::path archive = dir / "archive";  // as a file manager may name it: no ".vessa"
        // Runs before anything is opened; for the folder row it creates a directory at this path
        // instead of a file.
        row.write(archive);
        // Created even when the output goes elsewhere, because the listing at the end needs this
        // folder in every row.
        fs::create_directory(dir / "out");
        const fs::path output = row.outputFolderMissing ? dir / "missing" / "thumb.png" : dir / "out" / "thumb.png";
        std::string message;
        std::uint64_t length = 0;
        std::vector<std::uint8_t> head;
        try {
            std::optional<std::uint64_t> size;
            const FileDescriptor fd = Extractor::openArchive(archive, size);
            // Raising the reported size gives the reader the same view as a file that shrank after
            // being measured, without having to cut the file between two calls. A missing size is
            // left missing.
            if (size && row.shrunkBy > 0) *size += row.shrunkBy;
            const Extractor::PhotoRange photo = Extractor::locatePhoto(fd.get(), size, archive);
            // The photo arrives in chunks, of which only the total length and the first 16 bytes
            // are kept, so the 256 MiB row does not have to hold its photo in memory.
            Extractor::readPhoto(fd.get(), photo, archive, [&](std::span<const std::uint8_t> chunk) {
                EXPECT_LE(chunk.size(), Extractor::kChunkSize);
                length += chunk.size();
                // Takes what is still lacking from 16: with 9 bytes kept, at most 7 more, and with
                // 16 kept, none. The inner minimum keeps the unsigned subtraction from wrapping.
                const std::size_t wanted = std::min<std::size_t>(chunk.size(), 16 - std::min<std::size_t>(head.size(), 16));
                head.insert(head.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(wanted));
            });
            // Reached only when the earlier steps did not throw. The kept bytes stand in for a
            // finished thumbnail, as the contents need not be an image here.
            Extractor::writeOutput(output, head);
        } catch (const VessaThumbnailError& error) {
            // The description adds a fixed prefix to the message; the table lists messages without
            // it.
            EXPECT_EQ(error.errorDescription(), "Vessa thumbnail: " + error.message());
            message = error.message();
        }
        // The message stays empty when nothing was thrown, so this catches both a defect that was
        // let through and a valid archive that was refused.
        EXPECT_EQ(message, row.message);
        if (row.message.empty()) {
            EXPECT_EQ(length, row.photoLength);
            // Both sides are capped at 16 bytes; the 9-byte photo is compared whole.
            EXPECT_EQ(head, std::vector<std::uint8_t>(row.photoHead.begin(),
                                                      row.photoHead.begin() + static_cast<std::ptrdiff_t>(
                                                                                  std::min<std::size_t>(16, row.photoHead.size()))));
            EXPECT_EQ(readFile(output), head);
            // Readable and writable by the owner alone.
            EXPECT_EQ(modeOf(output), 0600u);
        }
        // Nothing but the finished file, and that only on success.
        EXPECT_EQ(listTree(dir / "out").size(), row.message.empty() ? 1u : 0u);
    }
}

TEST(VessaThumbnailExtractor, WritesOutputsWithTheLongestNamesAndLeavesNoTemporary) {
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Repeats one character and adds the 4 bytes of the extension, so 209 letters make 213 bytes
    // and 83 three-byte characters make 253. The dots, a 36-character UUID and the temporary
    // ending take 42 bytes: 213 + 42 is exactly 255, while a 214-byte name would need 256.
    auto name = [](const std::string& character, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += character;
        return text + ".png";
    };
    // Byte lengths around where "." + name + "." + UUID + ".tmp" stops fitting in 255 bytes (213).
    const std::pair<const char*, std::string> outputs[] = {
        {"213 bytes", name("a", 209)},
        {"214 bytes", name("a", 210)},
        {"255 bytes", name("a", 251)},
        {"253 bytes of 3-byte characters", name("\xE2\x82\xAC", 83)},
        {"254 bytes of 2-byte characters", name("\xC3\xA9", 125)},
        {"252 bytes of 4-byte characters", name("\xF0\x9F\x93\xB7", 62)},
    };
    TemporaryDirectory dir;
    for (const auto& [what, output] : outputs) {
        SCOPED_TRACE(what);
        // A new folder for each name, removed again at the end of the round, so the listing can
        // show only what this one write left.
        fs::create_directory(dir / "out");
        // A throw is recorded as a failure without ending the test, so the remaining names are
        // still tried.
        EXPECT_NO_THROW(Extractor::writeOutput(dir / "out" / output, png));
        EXPECT_EQ(readFile(dir / "out" / output), png);
        // Comparing the whole listing shows two things at once: the output kept its full name, and
        // no temporary file remains beside it.
        EXPECT_EQ(listTree(dir / "out"), std::vector<std::string>{output});
        fs::remove_all(dir / "out");
    }
}
