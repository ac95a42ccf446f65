#include "platform/concurrency/CancellationError.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "support/FileModes.hpp"
#include "support/OtherFileSystemFolder.hpp"
#include "support/ScopedUmask.hpp"
#include "support/TemporaryDirectory.hpp"
#include "vessa/VessaArchiveNames.hpp"
#include "vessa/VessaOutputError.hpp"
#include "vessa/VessaOutputFolder.hpp"
#include "support/FaultTesting.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

TEST(ArchiveNames, LivePhotoBaseNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"IMG_0001.HEIC", "IMG_0001"},
        {"a/b:c.HEIC", "a-b-c"},
        {"/:\\?%*|\"<>.HEIC", "Live-Photo"},  // only the ten separators
        {"x??y.JPG", "x-y"},                  // empty pieces are dropped
        {"Live Photo", "Live Photo"},         // the name of a photo without a file name
        {"archive.tar.HEIC", "archive.tar"},  // only the last extension goes
        {".x.HEIC", "x"},                     // no hidden archives
        {"...HEIC", "Live-Photo"},
        {"/.hidden.HEIC", "hidden"},
        {"a/.b.HEIC", "a-.b"},                // only a leading dot of the whole name
        {"", "Live-Photo"},
    };
    for (const auto& [displayName, expected] : cases) {
        EXPECT_EQ(VessaArchiveNames::livePhotoBaseName(displayName), expected) << displayName;
    }
}

TEST(ArchiveNames, PairBaseNames) {
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {"/in/IMG_0001.HEIC", "IMG_0001"},
        {"/in/My trip: day 1.jpg", "My trip: day 1"},  // no other change than the extension
        {"/in/.x.HEIC", "x"},
        {"/in/..HEIC", "Live-Photo"},
        {"/in/photo", "photo"},
    };
    for (const auto& [photo, expected] : cases) {
        EXPECT_EQ(VessaArchiveNames::pairBaseName(photo), expected) << photo;
    }
}

TEST(ArchiveNames, UniqueNamesSkipRegisteredAndExistingNames) {
    TemporaryDirectory dir;
    writeFile(dir / "IMG_0001.vessa", "existing");
    writeFile(dir / "IMG_0002-2.vessa", "existing");
    std::set<std::string> used = {"img_0003.vessa"};

    struct Step {
        std::string base;
        std::string expected;
    };
    const std::vector<Step> steps = {
        {"IMG_0001", "IMG_0001-2.vessa"},  // the folder holds the plain name
        {"IMG_0001", "IMG_0001-3.vessa"},  // the register holds -2 now
        {"IMG_0002", "IMG_0002.vessa"},
        {"IMG_0002", "IMG_0002-3.vessa"},  // -2 exists on disk
        {"IMG_0003", "IMG_0003-2.vessa"},  // registered in lower case before
    };
    for (const auto& step : steps) {
        EXPECT_EQ(VessaArchiveNames::uniqueArchiveURL(step.base, dir.path(), used), dir / step.expected)
            << step.base;
    }
    EXPECT_EQ(used.count("img_0002-3.vessa"), 1u);

    const std::string staged = VessaArchiveNames::randomlySuffixedArchiveName("IMG_0001", 6);
    EXPECT_EQ(staged.size(), std::string("IMG_0001-").size() + 6 + std::string(".vessa").size());
    EXPECT_EQ(staged.rfind("IMG_0001-", 0), 0u);
    EXPECT_NE(staged, VessaArchiveNames::randomlySuffixedArchiveName("IMG_0001", 6));
}

namespace {

struct OutputFolderFixture : ::testing::Test {
    TemporaryDirectory dir;
    fs::path archive = dir / "staged.vessa";
    fs::path output = dir / "Out";
    std::set<std::string> used;

    void SetUp() override {
        writeFile(archive, patternBytes(300 * 1024, 7));
        fs::create_directory(output);
    }

    // The error line of a copy that must fail, with nothing left in the output folder.
    std::string failedCopyLine(const fs::path& folder) {
        try {
            VessaOutputFolder::copyArchive(archive, "IMG_0001", folder, used);
        } catch (const VessaOutputError& error) {
            EXPECT_EQ(error.errorCase(), VessaOutputError::Case::unwritable);
            return error.errorDescription();
        }
        ADD_FAILURE() << "the copy into " << folder << " succeeded";
        return {};
    }
};

}  // namespace

TEST_F(OutputFolderFixture, CopiesUnderUniqueNamesAndNeverOverwrites) {
    writeFile(output / "IMG_0001.vessa", "someone else's");
    const fs::path first = VessaOutputFolder::copyArchive(archive, "IMG_0001", output, used);
    const fs::path second = VessaOutputFolder::copyArchive(archive, "IMG_0001", output, used);
    EXPECT_EQ(first, output / "IMG_0001-2.vessa");
    EXPECT_EQ(second, output / "IMG_0001-3.vessa");
    EXPECT_EQ(readFile(first), readFile(archive));
    EXPECT_EQ(readFile(second), readFile(archive));
    EXPECT_EQ(readFile(output / "IMG_0001.vessa"), std::vector<std::uint8_t>({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ',
                                                                             'e', 'l', 's', 'e', '\'', 's'}));
    EXPECT_TRUE(fs::exists(archive));  // the run's own copy stays
}

TEST_F(OutputFolderFixture, ANameTakenAfterTheCheckMovesOnWithoutFollowingIt) {
    // A dangling link passes the existence check but is there when the file is created, like a
    // name taken between the two. It must not be followed to create a file elsewhere.
    fs::create_directory(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere" / "planted.vessa", output / "IMG_0001.vessa");
    const fs::path copy = VessaOutputFolder::copyArchive(archive, "IMG_0001", output, used);
    EXPECT_EQ(copy, output / "IMG_0001-2.vessa");
    EXPECT_EQ(readFile(copy), readFile(archive));
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "planted.vessa"));
    EXPECT_TRUE(fs::is_symlink(output / "IMG_0001.vessa"));
}

TEST_F(OutputFolderFixture, UnwritableFoldersGiveTheFolderLineAndLeaveNothing) {
    writeFile(dir / "NotAFolder", "x");
    EXPECT_EQ(failedCopyLine(dir / "Missing"),
              "Could not write to Missing: The file \"IMG_0001.vessa\" could not be created: No such file or "
              "directory. Choose the output folder again.");
    used.clear();
    EXPECT_EQ(failedCopyLine(dir / "NotAFolder"),
              "Could not write to NotAFolder: The file \"IMG_0001.vessa\" could not be created: Not a directory. "
              "Choose the output folder again.");
    EXPECT_FALSE(fs::exists(dir / "Missing"));
    EXPECT_EQ(readFile(dir / "NotAFolder"), std::vector<std::uint8_t>({'x'}));
}

TEST_F(OutputFolderFixture, AFullDiskLeavesNoPartialArchive) {
    std::string line;
    {
        FileSizeLimit limit(64 * 1024);  // writes past 64 KiB fail as on a full disk
        line = failedCopyLine(output);
    }
    EXPECT_EQ(line,
              "Could not write to Out: The file \"IMG_0001.vessa\" could not be written: File too large. Choose the "
              "output folder again.");
    EXPECT_TRUE(listTree(output).empty());
    // The next item may take the name again once the folder is usable.
    EXPECT_EQ(VessaOutputFolder::copyArchive(archive, "IMG_0001", output, used), output / "IMG_0001-2.vessa");
}

TEST_F(OutputFolderFixture, CancellationRemovesOnlyTheCopyItMade) {
    writeFile(output / "IMG_0001.vessa", "keep");
    EXPECT_THROW(asCancelledTask([&] { VessaOutputFolder::copyArchive(archive, "IMG_0001", output, used); }),
                 CancellationError);
    EXPECT_EQ(listTree(output), std::vector<std::string>{"IMG_0001.vessa"});
    EXPECT_TRUE(fs::exists(archive));
}

// A process killed 1 MiB into a 4 MiB copy (by the file-size limit, whose signal ends it inside
// the write) leaves nothing under the archive's name, so the next copy takes the plain name.
TEST_F(OutputFolderFixture, ACopyKilledMidwayLeavesNoArchiveUnderItsName) {
    writeFile(archive, patternBytes(4 << 20, 9));
    const auto copyOverTheLimit = [&] {
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        VessaOutputFolder::copyArchive(archive, "IMG_0001", output, used);
        std::_Exit(0);
    };
    EXPECT_EXIT(copyOverTheLimit(), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_TRUE(listTree(output).empty());
    EXPECT_EQ(VessaOutputFolder::copyArchive(archive, "IMG_0001", output, used), output / "IMG_0001.vessa");
    EXPECT_EQ(readFile(output / "IMG_0001.vessa"), readFile(archive));
}

// A run's archive that it needs no more reaches the folder as a second link to its bytes where the
// two share a file system, else as a copy; either way the run's own name goes, the user's file
// gets the user's usual permissions, and the progress reaches 1 only once the file is in place.
TEST_F(OutputFolderFixture, MovedArchivesAreLinkedWhereTheyCanBeAndLeaveTheRunsFolder) {
    const ScopedUmask mask(027);
    OtherFileSystemFolder elsewhere(dir.path());
    struct Row {
        const char* what;
        fs::path folder;
        bool linked;
    };
    std::vector<Row> rows = {{"one file system", output, true}};
    if (!elsewhere.empty()) rows.push_back({"another file system", elsewhere.path(), false});
    const auto bytes = patternBytes(300 * 1024, 7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(archive, bytes);
        fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write);
        struct stat staged {};
        ASSERT_EQ(::stat(archive.c_str(), &staged), 0);
        const fs::path expected = row.folder / "IMG_0001.vessa";
        std::vector<double> reports;
        const fs::path moved = VessaOutputFolder::moveArchive(archive, "IMG_0001", row.folder, used, [&](double f) {
            reports.push_back(f);
            EXPECT_EQ(fs::exists(expected), f == 1.0) << f;
        });
        EXPECT_EQ(moved, expected);
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_EQ(readFile(moved), bytes);
        EXPECT_EQ(modeOf(moved), 0640u);
        struct stat published {};
        ASSERT_EQ(::stat(moved.c_str(), &published), 0);
        EXPECT_EQ(published.st_ino == staged.st_ino && published.st_dev == staged.st_dev, row.linked);
        EXPECT_EQ(published.st_nlink, 1u);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        // A copy counts before the file is there; a link takes no time worth showing.
        EXPECT_EQ(reports.size() > 1, !row.linked);
        EXPECT_EQ(VessaOutputFolder::writeShare(dir.path(), row.folder, VessaOutputFolder::Transfer::move),
                  row.linked ? 1.0 : 0.5);
        EXPECT_EQ(VessaOutputFolder::writeShare(dir.path(), row.folder, VessaOutputFolder::Transfer::copy), 0.5);
        used.clear();
    }
}

// A kept archive stays the run's (private) while the folder gets its own copy, with the user's
// usual permissions, whose progress also counts before it is in place.
TEST_F(OutputFolderFixture, CopiedArchivesStayPrivateWhereTheyWere) {
    const ScopedUmask mask(022);
    fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<double> reports;
    const fs::path copy = VessaOutputFolder::copyArchive(archive, "IMG_0001", output, used, [&](double f) {
        reports.push_back(f);
        EXPECT_EQ(fs::exists(output / "IMG_0001.vessa"), f == 1.0) << f;
    });
    EXPECT_EQ(copy, output / "IMG_0001.vessa");
    EXPECT_EQ(readFile(copy), readFile(archive));
    EXPECT_EQ(modeOf(archive), 0600u);
    EXPECT_EQ(modeOf(copy), 0644u);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_GT(reports.front(), 0.0);
    EXPECT_LT(reports.front(), 1.0);
    EXPECT_EQ(reports.back(), 1.0);
}

// A move that cannot reach the folder leaves the run's archive where it was, for the run to
// remove; one that finds its plain name taken links under the next name.
TEST_F(OutputFolderFixture, AFailedMoveKeepsTheArchiveAndATakenNameMovesOn) {
    EXPECT_THROW(VessaOutputFolder::moveArchive(archive, "IMG_0001", dir / "Missing", used), VessaOutputError);
    EXPECT_TRUE(fs::exists(archive));
    writeFile(output / "IMG_0001.vessa", "someone else's");
    fs::create_symlink(dir / "nowhere", output / "IMG_0001-2.vessa");
    used.clear();
    EXPECT_EQ(VessaOutputFolder::moveArchive(archive, "IMG_0001", output, used), output / "IMG_0001-3.vessa");
    EXPECT_EQ(readFile(output / "IMG_0001.vessa"), std::vector<std::uint8_t>({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ',
                                                                             'e', 'l', 's', 'e', '\'', 's'}));
    EXPECT_TRUE(fs::is_symlink(output / "IMG_0001-2.vessa"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_FALSE(fs::exists(archive));
}

TEST(OutputFolderBookmark, StoresOnlyFoldersAndForgetsVanishedOnes) {
    RedirectedRoots roots;
    TemporaryDirectory dir;
    UserDefaults defaults(dir / "config" / "defaults.json");
    EXPECT_FALSE(VessaOutputFolder::loadBookmark(defaults));

    fs::create_directory(dir / "Out");
    VessaOutputFolder::storeBookmark(defaults, dir / "Out");
    EXPECT_EQ(defaults.string(VessaOutputFolder::kBookmarkKey), (dir / "Out").string());
    EXPECT_EQ(VessaOutputFolder::loadBookmark(defaults), dir / "Out");

    // A choice that cannot be stored keeps the previous one.
    writeFile(dir / "file", "x");
    EXPECT_THROW(VessaOutputFolder::storeBookmark(defaults, dir / "file"), fs::filesystem_error);
    EXPECT_THROW(VessaOutputFolder::storeBookmark(defaults, "relative"), fs::filesystem_error);
    EXPECT_EQ(VessaOutputFolder::loadBookmark(defaults), dir / "Out");

    fs::remove(dir / "Out");
    EXPECT_FALSE(VessaOutputFolder::loadBookmark(defaults));
    defaults.setString(VessaOutputFolder::kBookmarkKey, "relative/path");
    EXPECT_FALSE(VessaOutputFolder::loadBookmark(defaults));
}
