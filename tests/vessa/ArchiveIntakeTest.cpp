/*
 * Drives the archive intake on real files below redirected roots and checks where each copy lands,
 * what it is called and how a refusal reads. Archives from outside, and exported ones without a
 * store, go into a folder of their own under Imports. With a store the copy goes straight into the
 * store's files directory, and a restore copies into the work folder the caller names. A refused
 * or cancelled outside archive must leave nothing under Imports. The first test stands apart: it
 * pins the place and mode of each work directory these copies rely on.
 */
#include "archive/VessaPlaybackExtractor.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "support/TemporaryDirectory.hpp"
#include "vessa/VessaArchiveIntake.hpp"
#include "vessa/VessaBrowsingStore.hpp"
#include "vessa/VessaWorkDirectories.hpp"
#include "vessa/VessaErrors.hpp"
#include "vessa/VessaWindowFolders.hpp"
#include "support/FaultTesting.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

struct IntakeFixture : ::testing::Test {
    RedirectedRoots roots;
    TemporaryDirectory picked;
    VessaWindowFolders folders;

    fs::path imports() const { return VessaWorkDirectories::largeFilesRoot() / "Imports"; }

    // What a failed intake reports, checked to leave no folder or copy behind.
    std::string refusal(const std::function<void()>& intake) {
        // Stays empty when the intake returns normally, which is how a missing refusal is told
        // apart below.
        std::string text;
        // A plain open of a FIFO with no writer blocks, so the intake runs against a time limit
        // instead of hanging the whole test program.
        EXPECT_TRUE(finishesWithin([&] {
            try {
                intake();
            } catch (const std::exception& error) {
                text = localizedDescription(error);
            }
        }));
        EXPECT_FALSE(text.empty()) << "not refused";
        // An intake refused early may not have created Imports at all. Both a missing and an empty
        // folder pass, and the existence check keeps listTree off a missing one.
        EXPECT_TRUE(!fs::exists(imports()) || listTree(imports()).empty());
        return text;
    }
};

}  // namespace

TEST(WorkDirectories, LargeWorkLivesOnDiskAndSmallWorkInThePrivateTemporaryRoot) {
    RedirectedRoots roots;
    TemporaryDirectory storeRoot;
    const VessaBrowsingStore store("scene", storeRoot.path());
    const fs::path cache = roots.root() / "cache" / "ostrelle.kestrune" / "KestruneIOS";
    struct Case {
        const char* name;
        const VessaBrowsingStore* store;
        fs::path expected;
    };
    // "Archives" is the one name listed twice: without a store it is VessaExports in the data
    // root, with one it is the store's own files directory.
    const std::vector<Case> cases = {
        {"Archives", nullptr, roots.root() / "data" / "Kestrune" / "VessaExports"},
        {"Archives", &store, store.filesDirectory()},
        {"VessaOutputs", nullptr, cache / "VessaOutputs"},
        {"BatchImports", nullptr, cache / "BatchImports"},
        {"PairSources", nullptr, cache / "PairSources"},
        {"Imports", nullptr, cache / "Imports"},
        {"Scratch", nullptr, roots.root() / "tmp" / "KestruneIOS" / "Scratch"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VessaWorkDirectories::workDirectory(c.name, c.store), c.expected) << c.name;
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.name;
        struct stat info {};
        ASSERT_EQ(::stat(c.expected.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions:
        // the owner alone may enter.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
    }

    // A store whose "Files" is a link gets no archives written through it.
    TemporaryDirectory elsewhere;
    const VessaBrowsingStore linked("linked", storeRoot.path());
    // The store's folder is made by hand so that the link can take the place of its files
    // directory before anything else creates it.
    fs::create_directories(linked.directory());
    fs::create_directory_symlink(elsewhere.path(), linked.filesDirectory());
    EXPECT_THROW(VessaWorkDirectories::workDirectory("Archives", &linked), fs::filesystem_error);
}

TEST_F(IntakeFixture, ExternalArchivesAreCopiedUnderTheirOwnName) {
    writeFile(picked / "Holiday.VESSA", patternBytes(40000, 5));
    const fs::path copy = VessaArchiveIntake::copyExternalArchive(picked / "Holiday.VESSA", folders);
    EXPECT_EQ(copy.filename(), "Holiday.VESSA");
    // Two levels up, because the copy is Imports/(a folder of its own)/Holiday.VESSA, which lets
    // it keep the picked name, capitals included.
    EXPECT_EQ(copy.parent_path().parent_path(), imports());
    EXPECT_EQ(readFile(copy), readFile(picked / "Holiday.VESSA"));
}

TEST_F(IntakeFixture, RefusedExternalArchivesLeaveNoFolderBehind) {
    writeFile(picked / "Holiday.zip", "zip");
    ASSERT_EQ(::mkfifo((picked / "x.vessa").c_str(), 0600), 0);
    // Reading /dev/zero has no end, so a copy that followed this link would never finish.
    fs::create_symlink("/dev/zero", picked / "zero.vessa");
    fs::create_directory(picked / "folder.vessa");

    EXPECT_EQ(refusal([&] { VessaArchiveIntake::copyExternalArchive(picked / "Holiday.zip", folders); }),
              "Could not open .vessa: file extension is not .vessa");
    EXPECT_EQ(refusal([&] { VessaArchiveIntake::copyExternalArchive(picked / "x.vessa", folders); }),
              "The item \"x.vessa\" is not a regular file.");
    EXPECT_EQ(refusal([&] { VessaArchiveIntake::copyExternalArchive(picked / "zero.vessa", folders); }),
              "The item \"zero.vessa\" is not a regular file.");
    EXPECT_EQ(refusal([&] { VessaArchiveIntake::copyExternalArchive(picked / "folder.vessa", folders); }),
              "The item \"folder.vessa\" is not a regular file.");
    EXPECT_EQ(refusal([&] { VessaArchiveIntake::copyExternalArchive(picked / "gone.vessa", folders); }),
              "The file \"gone.vessa\" could not be opened: No such file or directory.");

    // A regular file with the right extension, so the cancellation alone can end this copy.
    writeFile(picked / "big.vessa", patternBytes(3 * 1024 * 1024, 9));
    EXPECT_THROW(asCancelledTask([&] { VessaArchiveIntake::copyExternalArchive(picked / "big.vessa", folders); }),
                 CancellationError);
    EXPECT_TRUE(listTree(imports()).empty());
}

TEST_F(IntakeFixture, ExportedAndRestoredArchivesGetLocalCopies) {
    writeFile(picked / "export.vessa", patternBytes(1000, 4));
    const fs::path unbound = VessaArchiveIntake::copyExportedArchive(picked / "export.vessa", nullptr, folders);
    EXPECT_EQ(unbound.parent_path().parent_path(), imports());
    EXPECT_EQ(unbound.extension(), ".vessa");
    EXPECT_EQ(readFile(unbound), readFile(picked / "export.vessa"));

    TemporaryDirectory storeRoot;
    const VessaBrowsingStore store("scene", storeRoot.path());
    const fs::path kept = VessaArchiveIntake::copyExportedArchive(picked / "export.vessa", &store, folders);
    EXPECT_EQ(kept.parent_path(), store.filesDirectory());
    writeFile(picked / "export.zip", "zip");
    // The same wrong extension is refused with a different error type on each path: the store's
    // own error here, VessaPlaybackError without a store.
    EXPECT_THROW(VessaArchiveIntake::copyExportedArchive(picked / "export.zip", &store, folders),
                 VessaBrowsingStore::UnsupportedFileError);
    EXPECT_THROW(VessaArchiveIntake::copyExportedArchive(picked / "export.zip", nullptr, folders), VessaPlaybackError);

    TemporaryDirectory work;
    const fs::path local = VessaArchiveIntake::copyForRestore(picked / "export.vessa", work.path());
    EXPECT_EQ(local.parent_path(), work.path());
    EXPECT_EQ(readFile(local), readFile(picked / "export.vessa"));
    ASSERT_EQ(::mkfifo((picked / "pipe.vessa").c_str(), 0600), 0);
    EXPECT_TRUE(finishesWithin([&] {
        EXPECT_THROW(VessaArchiveIntake::copyForRestore(picked / "pipe.vessa", work.path()), FileCopyError);
    }));
    EXPECT_THROW(VessaArchiveIntake::copyForRestore(picked / "export.zip", work.path()), VessaPlaybackError);
    // The one entry is the good copy made above, so neither the pipe nor the zip left anything in
    // the work folder.
    EXPECT_EQ(listTree(work.path()).size(), 1u);
}
