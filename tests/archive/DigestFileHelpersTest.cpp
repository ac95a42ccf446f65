/*
 * Checks hashing of file ranges, hex text for digests and the size check for regular files. The
 * range hashes are compared with a hash of the same bytes taken in memory, over several chunk
 * sizes. The failure tests pin exact texts and separate the library's own errors from the
 * filesystem errors that a missing file gives.
 */
#include "ArchiveFixtures.hpp"
#include "archive/DigestFileHelpers.hpp"
#include "archive/KestruneError.hpp"
#include "platform/crypto/Sha256.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <stop_token>

#include "platform/concurrency/TaskContext.hpp"

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

std::string hexOf(std::span<const std::uint8_t> bytes) { return hexLower(Sha256::of(bytes)); }

}  // namespace

TEST(HexByteStrings, TwoLowerCaseDigitsPerByteInOrder) {
    // Zeroed first, then set at both ends: 0x0a needs its leading zero kept, and index 31 shows
    // that the last byte is reached.
    Sha256Digest digest{};
    digest[0] = 0x0a;
    digest[1] = 0xff;
    digest[2] = 0x00;
    digest[31] = 0xb7;
    const auto strings = hexByteStrings(digest);
    ASSERT_EQ(strings.size(), 32u);
    EXPECT_EQ(strings[0], "0a");
    EXPECT_EQ(strings[1], "ff");
    EXPECT_EQ(strings[2], "00");
    EXPECT_EQ(strings[31], "b7");
    std::string joined;
    for (const auto& s : strings) joined += s;
    EXPECT_EQ(joined, hexLower(digest));
}

TEST(Sha256Hex, RangesMatchTheWholeSliceHashWhateverTheChunkSize) {
    TemporaryDirectory dir;
    const auto bytes = patternBytes(10'000, 7);
    writeFile(dir / "data", bytes);
    struct Range {
        std::uint64_t offset;
        std::uint64_t length;
    };
    // Covers the whole file, single bytes, an unaligned middle part, and empty ranges at the start
    // and exactly at the end, where offset 10,000 is still valid.
    for (const Range range : {Range{0, 10'000}, Range{1, 9'999}, Range{4'321, 1}, Range{9'999, 1}, Range{0, 0},
                              Range{10'000, 0}, Range{123, 4'567}}) {
        const std::span<const std::uint8_t> slice(bytes.data() + range.offset, range.length);
        // The sizes run from one byte to far more than the file holds. PTRDIFF_MAX could never be
        // allocated as a buffer, yet must give the same hash.
        for (std::ptrdiff_t chunk : std::initializer_list<std::ptrdiff_t>{1, 7, 4096, 10'000, 1 << 22, PTRDIFF_MAX}) {
            EXPECT_EQ(sha256Hex(dir / "data", range.offset, range.length, chunk), hexOf(slice))
                << range.offset << "+" << range.length << " in chunks of " << chunk;
        }
    }
}

TEST(Sha256Hex, FailuresNameWhatWentWrong) {
    TemporaryDirectory dir;
    writeFile(dir / "data", patternBytes(100, 1));
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        std::ptrdiff_t chunk;
        std::string description;
    };
    // The file has 100 bytes. From offset 90 only 10 of the 25 wanted exist, so 15 are left
    // whether read as 4 + 4 + 2 or in one go; offset 200 lies past the end, so all 30 are left.
    const Case cases[] = {
        {0, 10, 0, "IO_FAILURE: The SHA-256 chunk size must be positive."},
        {0, 10, -5, "IO_FAILURE: The SHA-256 chunk size must be positive."},
        {200, 30, 4, "RESOURCE_LENGTH_MISMATCH: The file ended with 30 bytes left to hash."},
        {90, 25, 4, "RESOURCE_LENGTH_MISMATCH: The file ended with 15 bytes left to hash."},
        {90, 25, 1 << 22, "RESOURCE_LENGTH_MISMATCH: The file ended with 15 bytes left to hash."},
    };
    for (const auto& c : cases) {
        const auto error = expectKestruneError([&] { sha256Hex(dir / "data", c.offset, c.length, c.chunk); });
        EXPECT_EQ(error.errorDescription(), c.description);
    }
    // The chunk size is judged before the file is looked at.
    EXPECT_EQ(expectKestruneError([&] { sha256Hex(dir / "missing", 0, 1, 0); }).errorCase(),
              KestruneError::Case::ioFailure);
    // An empty range still needs the file to exist.
    EXPECT_THROW(sha256Hex(dir / "missing", 0, 0, 4096), fs::filesystem_error);
}

TEST(Sha256Hex, CancelledTaskStopsBeforeTheNextChunk) {
    TemporaryDirectory dir;
    writeFile(dir / "data", patternBytes(64, 2));
    std::stop_source source;
    // The stop is requested before hashing starts, so even the first chunk is refused.
    source.request_stop();
    withStopToken(source.get_token(), [&] {
        const auto error = expectKestruneError([&] { sha256Hex(dir / "data", 0, 64, 16); });
        EXPECT_EQ(error.errorDescription(), "OPERATION_CANCELLED: The operation was cancelled.");
        // Nothing to read, nothing to check.
        EXPECT_EQ(sha256Hex(dir / "data", 0, 0, 16), hexOf({}));
    });
}

TEST(RegularFileSize, OnlyRegularFilesHaveASize) {
    TemporaryDirectory dir;
    writeFile(dir / "file.bin", patternBytes(1234, 3));
    writeFile(dir / "empty", std::string());
    fs::create_directory(dir / "folder");
    // The link points to a regular file and is refused all the same, so the check judges the link
    // itself and not its target.
    fs::create_symlink(dir / "file.bin", dir / "link.bin");
    EXPECT_EQ(regularFileSize(dir / "file.bin"), 1234u);
    EXPECT_EQ(regularFileSize(dir / "empty"), 0u);
    for (const char* name : {"folder", "link.bin"}) {
        EXPECT_EQ(expectKestruneError([&] { regularFileSize(dir / name); }).errorDescription(),
                  std::string("IO_FAILURE: Expected a regular file at ") + name + ".");
    }
    // The appended empty part makes the path end in a separator, which leaves its filename()
    // empty; the message must still name the folder.
    EXPECT_EQ(expectKestruneError([&] { regularFileSize(dir.path() / "folder" / ""); }).errorDescription(),
              "IO_FAILURE: Expected a regular file at folder.");
    // Caught by hand because the error code is checked as well as the type.
    try {
        regularFileSize(dir / "missing");
        ADD_FAILURE() << "a missing file has a size";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}
