/*
 * Checks the folder scans against real trees built in temporary directories: which archives
 * findVessaFiles returns and in what order, and how scanPairFiles turns picked files or folders
 * into pairs, a media count and issue strings. Each test lays out its own files and then calls the
 * static scan functions, so no state passes from one test to the next. Walks over loops, FIFOs and
 * endless devices run inside finishesWithin, and cancelled ones inside asCancelledTask.
 */
#include "archive/KestruneError.hpp"
#include "livephoto/FinderLivePhotoPairReader.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"
#include "vessa/VessaFolderScan.hpp"
#include "support/FaultTesting.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// Keeps the order and any duplicates but drops the folders, so an expectation shows how the result
// is sorted, not where a file was found.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths) result.push_back(path.filename().string());
    return result;
}

// The two files share a base name and an embedded identifier, so they match in either pairing
// mode. Each call adds two media files, which the counts below rely on.
void writeLivePhoto(const fs::path& folder, const std::string& base, const std::string& identifier) {
    writeFile(folder / (base + ".JPG"), jpegStill(livePhotoStill(identifier)));
    writeFile(folder / (base + ".MOV"), livePhotoMovie(identifier, std::nullopt));
}

}  // namespace

TEST(FolderScan, FindsArchivesInFileBrowserOrder) {
    TemporaryDirectory dir;
    // b10 against b2 tells numeric order from plain character order, which would put b10 first.
    // b3.VESSA shows that the extension matches in either case.
    for (const char* name : {"b10.vessa", "b2.vessa", ".hidden.vessa", "notes.txt", "b3.VESSA"}) writeFile(dir / name, "x");
    fs::create_directories(dir / "sub" / "deeper");
    // Two levels down, so finding it proves that the walk recurses. It is still expected before
    // the b files, which sorting the relative paths as text would not give.
    writeFile(dir / "sub" / "deeper" / "a1.vessa", "x");
    fs::create_directories(dir / ".secret");
    // The archive has a visible name; the dot on its parent folder is what keeps it out.
    writeFile(dir / ".secret" / "a0.vessa", "x");
    // A directory with the archive extension must not be listed as an archive.
    fs::create_directory(dir / "folder.vessa");
    EXPECT_EQ(names(VessaFolderScan::findVessaFiles(dir.path())),
              (std::vector<std::string>{"a1.vessa", "b2.vessa", "b3.VESSA", "b10.vessa"}));

    TemporaryDirectory empty;
    // An empty folder, a missing path and a path to a file all give an empty list without
    // throwing, so a caller cannot tell them apart by the result.
    EXPECT_TRUE(VessaFolderScan::findVessaFiles(empty.path()).empty());
    EXPECT_TRUE(VessaFolderScan::findVessaFiles(dir / "missing").empty());
    EXPECT_TRUE(VessaFolderScan::findVessaFiles(dir / "b2.vessa").empty());
    EXPECT_STREQ(VessaFolderScan::kNoArchivesFound, "No .vessa files were found in this folder.");
}

TEST(FolderScan, LinksAndSpecialFilesAreNeitherFollowedNorRead) {
    TemporaryDirectory outside;
    // Reachable from dir only through the elsewhere link, so this name in the result would mean
    // that the link was followed.
    writeFile(outside / "outside.vessa", "x");
    TemporaryDirectory dir;
    writeFile(dir / "real.vessa", "x");
    fs::create_directories(dir / "loop");
    fs::create_directory_symlink(dir.path(), dir / "loop" / "back-to-top");  // a loop
    fs::create_directory_symlink(outside.path(), dir / "elsewhere");         // leaves the picked tree
    fs::create_symlink(dir / "real.vessa", dir / "link.vessa");
    // Reading /dev/zero never reaches an end, so a scan that read this entry to its end would not
    // return.
    fs::create_symlink("/dev/zero", dir / "zero.vessa");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
    // walk has to judge the entry by its type.
    ASSERT_EQ(::mkfifo((dir / "pipe.vessa").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "loop" / "pipe.vessa").c_str(), 0600), 0);

    std::vector<fs::path> found;
    // The lambda fills found by reference. ASSERT ends the test if the walk did not finish, before
    // found is looked at.
    ASSERT_TRUE(finishesWithin([&] { found = VessaFolderScan::findVessaFiles(dir.path()); }));
    EXPECT_EQ(names(found), std::vector<std::string>{"real.vessa"});

    // A picked folder that is itself a link is what the user chose, so it is walked.
    fs::create_directory_symlink(dir.path(), outside / "picked-link");
    // Only the starting path is resolved. The links inside it, back-to-top and elsewhere, still
    // must not be followed, so the same single archive is expected.
    ASSERT_TRUE(finishesWithin([&] { found = VessaFolderScan::findVessaFiles(outside / "picked-link"); }));
    EXPECT_EQ(names(found), std::vector<std::string>{"real.vessa"});
}

TEST(FolderScan, CancelledWalksStopWithCancellation) {
    TemporaryDirectory dir;
    writeFile(dir / "a.vessa", "x");
    writeLivePhoto(dir.path(), "IMG_1", "ID-1");
    // A cancelled search throws instead of returning a partial list that could pass for a complete
    // one.
    EXPECT_THROW(asCancelledTask([&] { return VessaFolderScan::findVessaFiles(dir.path()); }), CancellationError);
    EXPECT_THROW(asCancelledTask([&] {
                     return VessaFolderScan::scanPairFiles({dir.path()}, {}, false, FinderPairingMode::metadata);
                 }),
                 CancellationError);
    // The media walk itself stops at its first entry rather than walking the whole tree.
    EXPECT_TRUE(asCancelledTask([&] { return FinderLivePhotoPairReader::mediaFiles({dir.path()}); }).empty());
    // The same call outside a cancelled task finds the JPG and the MOV, so the empty list above
    // comes from the cancellation. Unlike the two scans, mediaFiles does not throw here.
    EXPECT_EQ(FinderLivePhotoPairReader::mediaFiles({dir.path()}).size(), 2u);
}

TEST(PairScan, SinglePairsAndGroupsOfPickedFiles) {
    TemporaryDirectory dir;
    writeLivePhoto(dir.path(), "IMG_1", "ID-1");
    // The two IMG_2 files agree in base name but not in identifier, so matching by metadata must
    // refuse them.
    writeFile(dir / "IMG_2.JPG", jpegStill(livePhotoStill("ID-2")));
    writeFile(dir / "IMG_2.MOV", livePhotoMovie("ID-OTHER", std::nullopt));

    // Two files meant as one pair.
    auto scan = VessaFolderScan::scanPairFiles({dir / "IMG_1.JPG", dir / "IMG_1.MOV"}, {}, true,
                                                  FinderPairingMode::metadata);
    EXPECT_EQ(scan.mediaFileCount, 2);
    ASSERT_EQ(scan.pairs.size(), 1u);
    EXPECT_EQ(scan.pairs[0].photoURL, dir / "IMG_1.JPG");
    EXPECT_TRUE(scan.issues.empty());

    // A pair that does not match is the scan's one issue, in the pairing error's words.
    scan = VessaFolderScan::scanPairFiles({dir / "IMG_2.JPG", dir / "IMG_2.MOV"}, {}, true,
                                             FinderPairingMode::metadata);
    // The count covers the media files looked at, not those paired, so it stays 2 although no pair
    // came out.
    EXPECT_EQ(scan.mediaFileCount, 2);
    EXPECT_TRUE(scan.pairs.empty());
    EXPECT_EQ(scan.issues, std::vector<std::string>{"FINDER_PAIR_METADATA_MISMATCH: The embedded Live Photo "
                                                    "identifiers do not match (photo: ID-2, video: ID-OTHER)."});
    scan = VessaFolderScan::scanPairFiles({dir / "IMG_1.JPG", dir / "IMG_2.MOV"}, {}, true,
                                             FinderPairingMode::filename);
    EXPECT_EQ(scan.issues, std::vector<std::string>{"FINDER_PAIR_FILENAME_MISMATCH: Filename-only matching requires "
                                                    "identical base filenames (photo: IMG_1.JPG, video: IMG_2.MOV)."});

    // Issues met before (staging) and a picked folder both take the grouping path.
    scan = VessaFolderScan::scanPairFiles({dir / "IMG_1.JPG", dir / "IMG_1.MOV"}, {"?: not staged"}, true,
                                             FinderPairingMode::metadata);
    // The earlier issue does not block the valid pair, and it stays first in the list.
    EXPECT_EQ(scan.pairs.size(), 1u);
    EXPECT_EQ(scan.issues.front(), "?: not staged");
    scan = VessaFolderScan::scanPairFiles({dir.path()}, {}, false, FinderPairingMode::metadata);
    // Two stills and two movies make 4. IMG_1 pairs, while the conflicting IMG_2 files leave an
    // issue without stopping the scan.
    EXPECT_EQ(scan.mediaFileCount, 4);
    EXPECT_EQ(scan.pairs.size(), 1u);
    EXPECT_FALSE(scan.issues.empty());
}

TEST(PairScan, FoldersWithLoopsAndSpecialFilesDoNotHang) {
    TemporaryDirectory dir;
    writeLivePhoto(dir.path(), "IMG_1", "ID-1");
    // A walk that followed this link would meet the same two files again, so the count of 2 below
    // also shows that they were visited once.
    fs::create_directory_symlink(dir.path(), dir / "loop");
    ASSERT_EQ(::mkfifo((dir / "pipe.MOV").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.JPG");
    FinderLivePhotoBatchScan scan;
    ASSERT_TRUE(finishesWithin([&] {
        scan = VessaFolderScan::scanPairFiles({dir.path()}, {}, false, FinderPairingMode::metadata);
    }));
    EXPECT_EQ(scan.mediaFileCount, 2);
    EXPECT_EQ(scan.pairs.size(), 1u);

    // Picked special files themselves are passed over too.
    ASSERT_TRUE(finishesWithin([&] {
        scan = VessaFolderScan::scanPairFiles({dir / "pipe.MOV", dir / "zero.JPG"}, {}, true,
                                                 FinderPairingMode::metadata);
    }));
    // The count is 0, not 2: special files are dropped before they count as media, even when
    // picked by name.
    EXPECT_EQ(scan.mediaFileCount, 0);
    EXPECT_TRUE(scan.pairs.empty());
}
