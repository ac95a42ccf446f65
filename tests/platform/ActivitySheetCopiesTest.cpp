/*
 * Checks how ActivitySheetCopies::save puts a list of files into one folder, working on real files
 * in a temporary directory. The fixture lays out two source folders with clashing names and an
 * empty destination, and the tests then add whatever should get in the way: taken names, unusable
 * sources, a size limit, a read-only folder or a cancellation. A save either returns one path per
 * source, in order, or throws and leaves the destination's listing as it was. Names come from
 * candidateName, which is also tested alone.
 */
#include "platform/files/ActivitySheetCopies.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "support/ReadOnlyFolder.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// Number 1 is the plain name, so the first duplicate gets "-2". Only the last extension moves
// behind the number ("backup.tar.gz" with 3 becomes "backup.tar-3.gz"), and a leading dot starts
// no extension, so ".profile" becomes ".profile-2".
TEST(ActivitySheetCopies, NumbersGoBeforeTheLastExtension) {
    const struct {
        const char* name;
        unsigned long long n;
        const char* expected;
    } cases[] = {
        {"IMG_1.vessa", 1, "IMG_1.vessa"},        {"IMG_1.vessa", 2, "IMG_1-2.vessa"},
        {"IMG_1.vessa", 12, "IMG_1-12.vessa"},    {"backup.tar.gz", 3, "backup.tar-3.gz"},
        {"README", 2, "README-2"},                {".profile", 2, ".profile-2"},
        {".hidden.mov", 2, ".hidden-2.mov"},      {"a b #1.HEIC", 2, "a b #1-2.HEIC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActivitySheetCopies::candidateName(c.name, c.n), fs::path(c.expected)) << c.name << " " << c.n;
    }
}

// Shared files in two source folders and a destination that already holds some of the names.
class ActivitySheetSave : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "a");
        fs::create_directories(root_ / "b");
        fs::create_directories(root_ / "out");
        writeFile(root_ / "a" / "IMG_1.vessa", patternBytes(3 << 20, 1));  // several copy chunks
        writeFile(root_ / "a" / "IMG_1.mov", patternBytes(1000, 2));
        // An empty file that shares its name with the one in "a": it must still produce a copy,
        // and its size tells the two apart afterwards.
        writeFile(root_ / "b" / "IMG_1.vessa", patternBytes(0, 3));
    }
    fs::path out() const { return root_ / "out"; }

    TemporaryDirectory root_;
};

TEST_F(ActivitySheetSave, CopiesLandUnderFreeNamesAndNothingThereIsReplaced) {
    writeFile(out() / "IMG_1.vessa", std::string("kept"));
    fs::create_symlink(root_ / "nowhere", out() / "IMG_1-2.vessa");  // a dangling link takes its name
    // A folder holds a name just as a file does, so the .mov copy has to move on to "-2".
    fs::create_directory(out() / "IMG_1.mov");

    std::vector<std::pair<std::size_t, std::size_t>> reports;
    const auto copies = ActivitySheetCopies::save(
        {root_ / "a" / "IMG_1.vessa", root_ / "a" / "IMG_1.mov", root_ / "b" / "IMG_1.vessa"}, out(),
        [&](std::size_t copied, std::size_t total) { reports.emplace_back(copied, total); });

    // The first .vessa finds 1 and 2 taken and gets 3. The second starts again from the plain name
    // and also meets the copy just made, so it gets 4. The .mov is numbered on its own.
    ASSERT_EQ(copies, (std::vector<fs::path>{out() / "IMG_1-3.vessa", out() / "IMG_1-2.mov", out() / "IMG_1-4.vessa"}));
    EXPECT_EQ(readFile(copies[0]), patternBytes(3 << 20, 1));
    EXPECT_EQ(readFile(copies[1]), patternBytes(1000, 2));
    EXPECT_TRUE(readFile(copies[2]).empty());
    EXPECT_EQ(readFile(out() / "IMG_1.vessa"), std::vector<std::uint8_t>({'k', 'e', 'p', 't'}));
    EXPECT_TRUE(fs::is_symlink(out() / "IMG_1-2.vessa"));
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
    // Progress is reported once per finished file, the empty one included, as copies done out of
    // the total.
    EXPECT_EQ(reports, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

// Files offered under another name are saved under that name, numbered like any other.
TEST_F(ActivitySheetSave, CopiesTakeTheNamesTheFilesAreOfferedUnder) {
    writeFile(out() / "IMG_1.vessa", std::string("kept"));
    // Names pair with the sources by position; an empty one falls back to the source's own file
    // name, so the second copy stays "IMG_1.mov".
    const auto copies = ActivitySheetCopies::save({root_ / "b" / "IMG_1.vessa", root_ / "a" / "IMG_1.mov"}, out(), {},
                                                  {"IMG_1.vessa", ""});
    EXPECT_EQ(copies, (std::vector<fs::path>{out() / "IMG_1-2.vessa", out() / "IMG_1.mov"}));
    const auto renamed = ActivitySheetCopies::save({root_ / "a" / "IMG_1.mov"}, out(), {}, {"Holiday.mov"});
    EXPECT_EQ(renamed, std::vector<fs::path>{out() / "Holiday.mov"});
    EXPECT_EQ(readFile(out() / "Holiday.mov"), patternBytes(1000, 2));
    // An offered name must not lead out of the destination: joined to it, this one would land in
    // the root folder, which is where the next line looks.
    EXPECT_THROW(ActivitySheetCopies::save({root_ / "a" / "IMG_1.mov"}, out(), {}, {"../escape.mov"}), FileCopyError);
    EXPECT_FALSE(fs::exists(root_ / "escape.mov"));
}

// A process killed 1 MiB into a 3 MiB copy (by the file-size limit, whose signal ends it inside
// the write) leaves nothing under the copy's name, so the next save takes the plain name.
TEST_F(ActivitySheetSave, ASaveKilledMidwayLeavesNothingUnderTheCopysName) {
    const auto saveOverTheLimit = [&] {
        // EXPECT_EXIT runs the lambda in a child process, so the limit never reaches the test
        // itself, whose own 3 MiB save below has to succeed.
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ActivitySheetCopies::save({root_ / "a" / "IMG_1.vessa"}, out());
        // Reached only if the save returns; a normal exit is not a death by SIGXFSZ, so the
        // expectation fails then.
        std::_Exit(0);
    };
    EXPECT_EXIT(saveOverTheLimit(), ::testing::KilledBySignal(SIGXFSZ), "");
    // The listing covers every name, so a partial copy left under some temporary name would fail
    // here too.
    EXPECT_TRUE(listTree(out()).empty());
    EXPECT_EQ(ActivitySheetCopies::save({root_ / "a" / "IMG_1.vessa"}, out()),
              std::vector<fs::path>{out() / "IMG_1.vessa"});
    EXPECT_EQ(readFile(out() / "IMG_1.vessa"), patternBytes(3 << 20, 1));
}

TEST_F(ActivitySheetSave, AFailingFileLeavesTheFolderAsItWas) {
    writeFile(out() / "IMG_1.vessa", std::string("kept"));
    ::mkfifo((root_ / "b" / "pipe.mov").c_str(), 0600);
    fs::create_directory(root_ / "b" / "folder.vessa");
    // Each bad source stands between two good ones, so the save must neither keep a copy of the
    // first nor carry on to the third.
    const struct {
        const char* what;
        fs::path second;
    } cases[] = {
        {"missing", root_ / "b" / "gone.vessa"},
        {"a folder", root_ / "b" / "folder.vessa"},
        {"a FIFO", root_ / "b" / "pipe.mov"},
        {"no file name", root_ / "b" / ".."},
    };
    const auto before = listTree(out());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(ActivitySheetCopies::save({root_ / "a" / "IMG_1.vessa", c.second, root_ / "a" / "IMG_1.mov"}, out()),
                     FileCopyError);
        EXPECT_EQ(listTree(out()), before);
    }
}

TEST_F(ActivitySheetSave, AFolderThatTakesNoFilesGivesAClearErrorAndNothing) {
    // Permission bits do not stop root on every file system, so the test runs only where the
    // folder really refuses new files.
    ReadOnlyFolder readOnly(out());
    if (!readOnly.holds()) GTEST_SKIP() << "this file system cannot refuse root a new file";
    try {
        ActivitySheetCopies::save({root_ / "a" / "IMG_1.mov"}, out());
        FAIL() << "saved into a read-only folder";
    } catch (const FileCopyError& error) {
        // rfind from position 0 tests for a prefix: the message must name the file, while the
        // reason after the colon is left open.
        EXPECT_EQ(error.description().rfind("The file \"IMG_1.mov\" could not be created: ", 0), 0u) << error.description();
    }
    EXPECT_TRUE(listTree(out()).empty());
}

// The progress callback runs inside the save, so blocking there stops the work between the two
// files. That makes the moment of cancellation certain: one copy finished, the second not yet
// complete.
TEST_F(ActivitySheetSave, StoppingAfterTheFirstCopyTakesItAway) {
    std::atomic<bool> firstDone{false};
    Task<std::vector<fs::path>> task([&] {
        return ActivitySheetCopies::save({root_ / "a" / "IMG_1.mov", root_ / "a" / "IMG_1.vessa"}, out(),
                                         [&](std::size_t copied, std::size_t) {
                                             if (copied != 1) return;
                                             firstDone = true;
                                             // Holds the save here until the test has asked it to stop.
                                             while (!isCurrentTaskCancelled()) std::this_thread::yield();
                                         });
    });
    while (!firstDone && !task.isDone()) std::this_thread::yield();
    // The wait above also ends when the task is done, so a save that fails early is reported here
    // instead of spinning forever.
    ASSERT_TRUE(firstDone);
    // Proves there was a finished copy to take away; without it the empty folder at the end would
    // say little.
    EXPECT_TRUE(fs::exists(out() / "IMG_1.mov"));
    task.cancel();
    EXPECT_THROW(task.value(), CancellationError);
    EXPECT_TRUE(listTree(out()).empty());
}

}  // namespace
