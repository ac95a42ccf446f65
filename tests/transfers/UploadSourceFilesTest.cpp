// What the upload engine reads from its source file: the first look and the re-check, the identity
// keys, the whole-file hash and the staged chunk files.
#include "archive/KestruneError.hpp"
#include "platform/crypto/Sha256.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "support/FileModes.hpp"
#include "support/TemporaryDirectory.hpp"
#include "transfers/ZorvaneUploadChunkStaging.hpp"
#include "transfers/ZorvaneUploadIdentity.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// Gives the kind of share error that body throws, or nullopt when it returns normally. Any other
// exception passes through and fails the calling test, so a file system error cannot be mistaken
// for a refusal.
std::optional<ZorvaneShareError::Kind> shareErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const ZorvaneShareError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(UploadSourceFiles, FirstLookAndRecheckRefuseWhatIsNotTheSameRegularFile) {
    TemporaryDirectory folder;
    const fs::path file = folder / "IMG_0001.HEIC";
    writeFile(file, patternBytes(10, 1));
    fs::create_symlink(file, folder / "link.heic");
    ::mkfifo((folder / "pipe").c_str(), 0600);
    fs::create_directory(folder / "dir");

    // The name comes from the path as given and the size from the file behind it: the link reports
    // its own name, link.heic, with the target's 10 bytes.
    const auto facts = inspectUploadFile(file);
    EXPECT_EQ(facts.size, 10);
    EXPECT_EQ(facts.name, "IMG_0001.HEIC");
    ASSERT_TRUE(facts.modificationMs);
    EXPECT_EQ(inspectUploadFile(folder / "link.heic").name, "link.heic");
    EXPECT_EQ(inspectUploadFile(folder / "link.heic").size, 10);

    // Nobody writes to the pipe, so a plain blocking open for reading would hang here; the refusal
    // has to come without waiting for a writer.
    for (const char* name : {"pipe", "dir"}) {
        EXPECT_EQ(shareErrorOf([&] { inspectUploadFile(folder / name); }), ZorvaneShareError::Kind::unsupportedFile)
            << name;
    }
    // A missing file is reported with the file system's own error, not as an unsupported kind of
    // file.
    EXPECT_THROW(inspectUploadFile(folder / "missing"), fs::filesystem_error);

    // With the size unchanged at 10, the re-check returns the same facts as the first look,
    // modification time included.
    EXPECT_EQ(recheckUploadFile(file, 10), facts);
    writeFile(file, patternBytes(11, 1));
    try {
        recheckUploadFile(file, 10);
        ADD_FAILURE() << "a grown file passed";
    } catch (const ZorvaneShareError& error) {
        EXPECT_EQ(error.errorDescription(), "Integrity check failed: local file size changed before upload");
    }
    writeFile(file, std::string());
    // Without an expected size there is nothing to compare, so the shrink from 11 bytes to 0
    // passes and an empty file is accepted.
    EXPECT_EQ(recheckUploadFile(file, std::nullopt).size, 0);
}

TEST(UploadSourceFiles, KeysSeparateSourcesDestinationsAndContents) {
    using K = ZorvaneUploadSourceKind;
    // The key is a kind prefix, the space, the folder and the locator. An absent folder leaves its
    // place empty, hence the double colon. A security-scoped source gets the same "file" prefix as
    // in the lock tests' keys.
    EXPECT_EQ(uploadLockKey(K::photoAsset, "sp1", std::nullopt, "ABC/L0/001"), "photos:sp1::ABC/L0/001");
    EXPECT_EQ(uploadLockKey(K::securityScoped, "sp1", "f1", "/home/ada/a.heic"), "file:sp1:f1:/home/ada/a.heic");

    // Every entry after the first changes one argument of the first: space, folder, kind, size or
    // name. Equal keys would collapse in the set, so a size of 6 proves that each of these five
    // goes into the key.
    const std::set<std::string> sourceKeys = {
        uploadSourceKey("sp1", std::nullopt, K::photoAsset, "A/1", 10, "a.heic"),
        uploadSourceKey("sp2", std::nullopt, K::photoAsset, "A/1", 10, "a.heic"),
        uploadSourceKey("sp1", "f1", K::photoAsset, "A/1", 10, "a.heic"),
        uploadSourceKey("sp1", std::nullopt, K::fileURL, "A/1", 10, "a.heic"),
        uploadSourceKey("sp1", std::nullopt, K::photoAsset, "A/1", 11, "a.heic"),
        uploadSourceKey("sp1", std::nullopt, K::photoAsset, "A/1", 10, "b.heic"),
    };
    EXPECT_EQ(sourceKeys.size(), 6u);
    // A renamed file keeps its content key: same bytes, same destination.
    EXPECT_EQ(uploadContentKey("sp1", std::nullopt, "ab", 10), uploadContentKey("sp1", std::string(), "ab", 10));
    // The folder and the hash each separate content keys, while the line above shows that an
    // absent folder and an empty one mean the same.
    EXPECT_NE(uploadContentKey("sp1", std::nullopt, "ab", 10), uploadContentKey("sp1", "f1", "ab", 10));
    EXPECT_NE(uploadContentKey("sp1", std::nullopt, "ab", 10), uploadContentKey("sp1", std::nullopt, "ac", 10));
}

TEST(UploadSourceFiles, WholeFileHashFollowsLinksAndReportsUnreadableSources) {
    TemporaryDirectory folder;
    // 9,437,187 bytes make two full pieces of 4,194,304 and a last one of 1,048,579, so both the
    // full and the partial read are covered.
    const auto bytes = patternBytes(9 * 1024 * 1024 + 3, 7);  // more than two 4 MiB pieces
    writeFile(folder / "a.bin", bytes);
    fs::create_symlink(folder / "a.bin", folder / "link.bin");
    writeFile(folder / "empty.bin", std::string());
    EXPECT_EQ(hashUploadFile(folder / "a.bin"), hexLower(Sha256::of(bytes)));
    EXPECT_EQ(hashUploadFile(folder / "link.bin"), hexLower(Sha256::of(bytes)));
    // An empty source is no error; its hash is the SHA-256 of zero bytes.
    EXPECT_EQ(hashUploadFile(folder / "empty.bin"), hexLower(Sha256::of({})));
    EXPECT_THROW(hashUploadFile(folder / "missing.bin"), fs::filesystem_error);
    fs::create_directory(folder / "dir");
    EXPECT_ANY_THROW(hashUploadFile(folder / "dir"));
}

TEST(UploadSourceFiles, StagingCopiesAndHashesOneRangeIntoAPrivateFile) {
    TemporaryDirectory folder;
    // Staging gets a folder of its own, so the listing at the end can show chunk files only.
    TemporaryDirectory staging;
    const auto bytes = patternBytes(3 * 1024 * 1024 + 10, 3);
    writeFile(folder / "a.bin", bytes);

    // The range runs from byte 1,048,571 up to 3,145,730 in a file of 3,145,738 bytes. It starts 5
    // bytes before a MiB boundary and stops 8 bytes before the end, so a wrong offset or reading
    // on to the end would change the bytes.
    const std::int64_t offset = 1024 * 1024 - 5;
    const std::int64_t length = 2 * 1024 * 1024 + 7;
    const auto chunk = stageUploadChunk(folder / "a.bin", offset, length, staging.path());
    const std::vector<std::uint8_t> expected(bytes.begin() + offset, bytes.begin() + offset + length);
    EXPECT_EQ(readFile(chunk.file), expected);
    EXPECT_EQ(chunk.sha256, hexLower(Sha256::of(expected)));
    EXPECT_EQ(chunk.file.parent_path(), staging.path());
    // The sweep tested below removes old files with this prefix and leaves others, so the name
    // given here and the name looked for there must stay the same.
    EXPECT_EQ(chunk.file.filename().string().rfind("kt-chunk-", 0), 0u);
    EXPECT_EQ(modeOf(chunk.file), 0600u);

    // A length of zero still produces a file and the hash of no bytes, so the caller needs no
    // special case.
    const auto empty = stageUploadChunk(folder / "a.bin", 0, 0, staging.path());
    EXPECT_TRUE(readFile(empty.file).empty());
    EXPECT_EQ(empty.sha256, hexLower(Sha256::of({})));
    // The two good chunks go first; after that, anything found in the folder was left by a failed
    // staging.
    fs::remove(chunk.file);
    fs::remove(empty.file);

    // A source that ends early, or is missing, leaves no chunk file behind.
    try {
        // The range starts 4 bytes before the end and asks for 8, so the source runs out halfway.
        stageUploadChunk(folder / "a.bin", static_cast<std::int64_t>(bytes.size()) - 4, 8, staging.path());
        ADD_FAILURE() << "a short source staged";
    } catch (const ZorvaneShareError& error) {
        EXPECT_EQ(error.errorDescription(), "Integrity check failed: local file changed or ended during upload");
    }
    EXPECT_THROW(stageUploadChunk(folder / "missing.bin", 0, 4, staging.path()), fs::filesystem_error);
    EXPECT_TRUE(listTree(staging.path()).empty());
}

TEST(UploadSourceFiles, ChunkFilesOfKilledUploadsAreSweptAfterADay) {
    TemporaryDirectory staging;
    // The sweep takes the current time as an argument, so ages are measured from this fixed value
    // and not from the machine's clock.
    const double now = 2'000'000'000;
    auto place = [&](const std::string& name, double ageSeconds) {
        writeFile(staging / name, std::string("x"));
        const auto when = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(now - ageSeconds)));
        // Both the access and the modification time are set, in whole seconds, because a file just
        // written would otherwise carry the real current time.
        const struct timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                                          {std::chrono::system_clock::to_time_t(when), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (staging / name).c_str(), times, 0), 0);
    };
    // The ages are 172,800 and 600 seconds, on either side of one day. The third file is as old as
    // the first but lacks the prefix, so age alone must not be enough to delete.
    place("kt-chunk-OLD", 2 * 86400);
    place("kt-chunk-FRESH", 600);
    place("other-OLD", 2 * 86400);
    removeStaleUploadChunks(staging.path(), now);
    EXPECT_EQ(listTree(staging.path()), (std::vector<std::string>{"kt-chunk-FRESH", "other-OLD"}));
}

}  // namespace
