/*
 * Tests how resources come back out of an archive: verifying their digests, extracting them under
 * their stored names, and the chunked copy of bytes between descriptors. Most tests craft an
 * archive from two fixed payloads, open a reader on it, then change the archive, the names or the
 * destination and check both the error and what is left on disk. Names are judged at extraction
 * and not at opening, so a reader can be made for an archive whose names are refused later. Every
 * refusal must leave the destination as it was.
 */
#include "ArchiveFixtures.hpp"
#include "archive/KestruneError.hpp"
#include "archive/VessaReader.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

const std::vector<std::uint8_t> kPhoto = patternBytes(5000, 11);
const std::vector<std::uint8_t> kVideo = patternBytes(9000, 12);

// Writes the archive and opens it at once. Tests that alter the file afterwards therefore exercise
// verify and extract, not the checks made on opening.
VessaReader readerFor(const fs::path& path, const std::string& photoName = "IMG_0001.HEIC",
                      const std::string& videoName = "IMG_0001.MOV") {
    craftArchive(kPhoto, kVideo, photoName, videoName).write(path);
    return VessaReader(path);
}

// Flips the lowest bit, so the byte always differs while the file length stays the same.
void flipByte(const fs::path& path, std::uint64_t at) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(at));
    const char byte = static_cast<char>(file.get() ^ 0x01);
    // Reading the byte moved the position on by one, and a file stream needs a seek between
    // reading and writing, so the position is set again before the put.
    file.seekp(static_cast<std::streamoff>(at));
    file.put(byte);
}

}  // namespace

TEST(VessaVerification, RecomputesEveryDigestInOrder) {
    TemporaryDirectory dir;
    const VessaReader reader = readerFor(dir / "a.vessa");
    // The order matters as well as the digests: the vector comparison expects the photo before the
    // video.
    const std::vector<VessaVerifiedResource> expected = {
        {VessaResourceRole::photo, kPhoto.size(), sha256HexOf(kPhoto)},
        {VessaResourceRole::pairedVideo, kVideo.size(), sha256HexOf(kVideo)},
    };
    EXPECT_EQ(reader.verify(), expected);
}

TEST(VessaVerification, NoticesBytesChangedOrLostAfterOpening) {
    TemporaryDirectory dir;
    const VessaReader reader = readerFor(dir / "a.vessa");
    // Payloads lie one after the other, the photo first. With the payload starting at P, the video
    // starts at P + 5000 and the byte flipped below is at P + 9321, inside the video, so the photo
    // still verifies.
    const std::uint64_t videoStart = reader.payloadStart() + kPhoto.size();

    flipByte(dir / "a.vessa", videoStart + 4321);
    // The same flip on a copy in memory gives the digest that the reader must report as the one it
    // got.
    std::vector<std::uint8_t> altered = kVideo;
    altered[4321] ^= 0x01;
    EXPECT_EQ(expectKestruneError([&] { reader.verify(); }).errorDescription(),
              "RESOURCE_HASH_MISMATCH: pairedVideo SHA-256 mismatch (expected " + sha256HexOf(kVideo) + ", got " +
                  sha256HexOf(altered) + ").");
    // Extraction verifies first and so creates nothing, not even its folder.
    EXPECT_EQ(expectKestruneError([&] { reader.extract(dir / "out"); }).errorCase(),
              KestruneError::Case::resourceHashMismatch);
    EXPECT_FALSE(fs::exists(dir / "out"));

    // Leaves the photo whole and 100 of the video's 9000 bytes, so hashing runs out with 8900 to
    // go. The lost bytes are reported as a length error, before any digest is compared.
    fs::resize_file(dir / "a.vessa", videoStart + 100);
    EXPECT_EQ(expectKestruneError([&] { reader.verify(); }).errorDescription(),
              "RESOURCE_LENGTH_MISMATCH: The file ended with " + std::to_string(kVideo.size() - 100) +
                  " bytes left to hash.");
}

TEST(VessaExtraction, WritesEachResourceUnderItsNameKeepingWhatWasThere) {
    TemporaryDirectory dir;
    const VessaReader reader = readerFor(dir / "a.vessa");
    // Neither folder exists yet, so extraction has to create the missing parent too.
    const auto extracted = reader.extract(dir / "new" / "nested");
    ASSERT_EQ(extracted.size(), 2u);
    EXPECT_EQ(extracted.at(VessaResourceRole::photo), dir / "new" / "nested" / "IMG_0001.HEIC");
    EXPECT_EQ(readFile(extracted.at(VessaResourceRole::photo)), kPhoto);
    EXPECT_EQ(readFile(extracted.at(VessaResourceRole::pairedVideo)), kVideo);

    fs::create_directory(dir / "existing");
    writeFile(dir / "existing" / "notes.txt", "keep me");
    reader.extract(dir / "existing");
    // Comparing the whole listing also shows that no temporary file stays behind.
    EXPECT_EQ(listTree(dir / "existing"), (std::vector<std::string>{"IMG_0001.HEIC", "IMG_0001.MOV", "notes.txt"}));
    EXPECT_EQ(readFile(dir / "existing" / "notes.txt"), std::vector<std::uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

TEST(VessaExtraction, RefusesNamesThatAreNotOneSafePathComponent) {
    TemporaryDirectory dir;
    // The explicit length 8 keeps the NUL inside the third-last string; without it the name would
    // end at "a". The 256 bytes are one more than the 255 accepted further down.
    const std::string unsafe[] = {
        ".", "..", "a/b.MOV", "../escape.heic", "a:b", "a\\b", std::string("a\0b.heic", 8), std::string(256, 'x'),
        "/absolute",
    };
    for (const auto& name : unsafe) {
        const VessaReader reader = readerFor(dir / "a.vessa", name);
        const auto error = expectKestruneError([&] { reader.extract(dir / "out"); });
        EXPECT_EQ(error.errorCase(), KestruneError::Case::unsafeFilename) << name;
        EXPECT_EQ(error.message(), name);
        EXPECT_FALSE(fs::exists(dir / "out")) << name;
    }
    // Merely unusual names pass unchanged.
    const std::string safe[] = {"clip..mov", std::string(255, 'y'), ".hidden", " spaced ", "\xE5\x86\x99\xE7\x9C\x9F.heic"};
    for (const auto& name : safe) {
        EXPECT_EQ(validatedResourceFilename(name), name);
        const VessaReader reader = readerFor(dir / "a.vessa", name);
        // The five names have lengths 9, 255, 7, 8 and 11, so each gets a folder of its own and
        // cannot clash with an earlier extraction.
        const fs::path out = dir / ("out-" + std::to_string(name.size()));
        EXPECT_EQ(readFile(reader.extract(out).at(VessaResourceRole::photo)), kPhoto) << name;
        EXPECT_EQ(readFile(out / name), kPhoto);
    }
}

TEST(VessaExtraction, RefusesNamesThatCollideIgnoringCase) {
    TemporaryDirectory dir;
    // The second pair needs case folding beyond ASCII, and the third shows that identical names
    // count as a collision too.
    const std::pair<std::string, std::string> collisions[] = {
        {"IMG_1.HEIC", "img_1.heic"},
        {"\xC3\x84.heic", "\xC3\xA4.HEIC"},  // Ä and ä
        {"same", "same"},
    };
    for (const auto& [photo, video] : collisions) {
        const VessaReader reader = readerFor(dir / "a.vessa", photo, video);
        EXPECT_EQ(expectKestruneError([&] { reader.extract(dir / "out"); }).errorDescription(),
                  "UNSAFE_FILENAME: Resource filenames collide on a case-insensitive volume.");
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST(VessaExtraction, NeverTouchesWhatAlreadyExistsAndRemovesWhatItCreated) {
    TemporaryDirectory dir;
    const VessaReader reader = readerFor(dir / "a.vessa");
    const std::vector<std::uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    struct Case {
        const char* occupied;
        bool asLink;
        std::string description;
    };
    const Case cases[] = {
        {"IMG_0001.HEIC", false, "DESTINATION_EXISTS: IMG_0001.HEIC"},
        {"IMG_0001.MOV", false, "DESTINATION_EXISTS: IMG_0001.MOV"},
        {"IMG_0001.MOV", true, "DESTINATION_EXISTS: IMG_0001.MOV"},
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "out";
        // Starts every case from an empty folder, so the listing below can hold only the occupied
        // name and whatever the extraction failed to remove.
        fs::remove_all(out);
        fs::create_directory(out);
        if (c.asLink) {
            // The link's target does not exist. Opening the name for writing without refusing
            // links would create "elsewhere", which is checked below.
            fs::create_symlink(dir / "elsewhere", out / c.occupied);
        } else {
            writeFile(out / c.occupied, theirs);
        }
        EXPECT_EQ(expectKestruneError([&] { reader.extract(out); }).errorDescription(), c.description);
        // When the video's name is taken, the photo's is still free, so a photo written before the
        // clash was met would show up here.
        EXPECT_EQ(listTree(out), std::vector<std::string>{c.occupied});
        if (c.asLink) {
            EXPECT_FALSE(fs::exists(dir / "elsewhere"));
        } else {
            EXPECT_EQ(readFile(out / c.occupied), theirs);
        }
    }
    // A file where the folder should be.
    writeFile(dir / "taken", theirs);
    EXPECT_EQ(expectKestruneError([&] { reader.extract(dir / "taken"); }).errorDescription(),
              "DESTINATION_EXISTS: taken");
    EXPECT_EQ(readFile(dir / "taken"), theirs);
}

TEST(VessaExtraction, CancelledTaskCreatesNothing) {
    TemporaryDirectory dir;
    const VessaReader reader = readerFor(dir / "a.vessa");
    std::stop_source source;
    source.request_stop();
    // The token reaches extract through the surrounding task context, not as an argument. Stop is
    // requested beforehand, so cancellation must be noticed before the destination folder is made.
    withStopToken(source.get_token(), [&] {
        EXPECT_EQ(expectKestruneError([&] { reader.extract(dir / "out"); }).errorCase(),
                  KestruneError::Case::operationCancelled);
    });
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(CopyResourceBytes, CopiesExactlyAndStopsBetweenChunks) {
    TemporaryDirectory dir;
    const auto bytes = patternBytes(9 * 1024 * 1024, 5);
    writeFile(dir / "source", bytes);
    struct Case {
        std::uint64_t skip;
        std::uint64_t length;
    };
    // Covers the whole file, a start and length that are both odd, and an empty copy at the very
    // end of the source.
    for (const Case c : {Case{0, bytes.size()}, Case{7, 4 * 1024 * 1024 + 1}, Case{bytes.size(), 0}}) {
        FileDescriptor from = openForReading(dir / "source");
        // The copy starts wherever the source descriptor stands, so this seek chooses the first
        // byte copied.
        seekTo(from.get(), c.skip, dir / "source");
        // The destination is created exclusively, so the copy of the previous round must go first.
        // On the first round there is nothing to remove, which is not an error.
        fs::remove(dir / "copy");
        FileDescriptor to = createExclusive(dir / "copy");
        copyResourceBytes(c.length, from.get(), to.get(), dir / "source", dir / "copy");
        to.reset();
        EXPECT_EQ(readFile(dir / "copy"),
                  std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(c.skip),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(c.skip + c.length)));
    }

    FileDescriptor from = openForReading(dir / "source");
    fs::remove(dir / "copy");
    FileDescriptor to = createExclusive(dir / "copy");
    // Ten bytes remain and 25 are asked for, so the error must count 15 as missing.
    seekTo(from.get(), bytes.size() - 10, dir / "source");
    EXPECT_EQ(expectKestruneError([&] { copyResourceBytes(25, from.get(), to.get(), dir / "source", dir / "copy"); })
                  .errorDescription(),
              "RESOURCE_LENGTH_MISMATCH: The archive ended with 15 bytes left to extract.");

    std::stop_source source;
    source.request_stop();
    // The source is at its end after the failed copy, so without an earlier look at the stop token
    // this one-byte request would give a length error instead.
    withStopToken(source.get_token(), [&] {
        EXPECT_EQ(expectKestruneError([&] { copyResourceBytes(1, from.get(), to.get(), dir / "source", dir / "copy"); })
                      .errorCase(),
                  KestruneError::Case::operationCancelled);
    });
}
