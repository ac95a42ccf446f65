/*
 * Checks that a regular file is copied byte for byte to a name that must still be free, and that
 * other kinds of source are turned away. Each test works in a temporary directory and judges the
 * call by what is on disk afterwards: content, mode and which names exist. Two kinds of refusal
 * are kept apart: a taken name returns false, while an unusable source or a cancelled task throws.
 */
#include "platform/concurrency/CancellationError.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "support/FaultTesting.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

TEST(RegularFileCopy, CopiesExactlyAndRefusesToReplace) {
    TemporaryDirectory dir;
    // That is 2,097,169 bytes, an odd length: no power-of-two chunk size divides it, so the last
    // piece is a short one.
    const auto bytes = patternBytes(2 * 1024 * 1024 + 17, 11);  // more than one chunk
    writeFile(dir / "source", bytes);
    fs::create_symlink(dir / "source", dir / "link-to-source");
    ASSERT_TRUE(copyRegularFileExclusively(dir / "link-to-source", dir / "copy", 0600));
    EXPECT_EQ(readFile(dir / "copy"), bytes);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "copy").c_str(), &info), 0);
    // st_mode also carries the file type, so only the permission bits are compared.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    writeFile(dir / "taken", "keep");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_FALSE(copyRegularFileExclusively(dir / "source", dir / "taken"));
    // A dangling link takes the name too, though fs::exists would call it absent. Writing through
    // it would create "nowhere", which is checked below.
    EXPECT_FALSE(copyRegularFileExclusively(dir / "source", dir / "dangling"));
    EXPECT_EQ(readFile(dir / "taken"), std::vector<std::uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    writeFile(dir / "empty", "");
    ASSERT_TRUE(copyRegularFileExclusively(dir / "empty", dir / "empty-copy"));
    EXPECT_EQ(fs::file_size(dir / "empty-copy"), 0u);
}

// The copy is unseen until it is complete: nothing has the name while the bytes go, the share
// copied is reported as it grows, and a file that takes the name meanwhile keeps it.
TEST(RegularFileCopy, TheCopyTakesItsNameOnlyWhenCompleteAndNeverFromAnother) {
    TemporaryDirectory dir;
    const auto bytes = patternBytes(20 * 1024 * 1024 + 5, 4);  // several chunks, also in the kernel
    writeFile(dir / "source", bytes);
    std::vector<double> reports;
    ASSERT_TRUE(copyRegularFileExclusively(dir / "source", dir / "copy", 0600, [&](double fraction) {
        reports.push_back(fraction);
        // This holds for the report of 1.0 as well: the name is given only after the last report.
        EXPECT_FALSE(fs::exists(dir / "copy")) << fraction;
    }));
    EXPECT_EQ(readFile(dir / "copy"), bytes);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 1.0);

    EXPECT_FALSE(copyRegularFileExclusively(dir / "source", dir / "raced", 0600, [&](double fraction) {
        // The last report comes just before the name is taken, so a file written here wins the
        // race.
        if (fraction == 1.0) writeFile(dir / "raced", "first");
    }));
    EXPECT_EQ(readFile(dir / "raced"), std::vector<std::uint8_t>({'f', 'i', 'r', 's', 't'}));
    // The full listing also shows that the refused copy left no partial file under some other
    // name.
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"copy", "raced", "source"}));
}

TEST(RegularFileCopy, SpecialSourcesAreRefusedWithoutCreatingAnything) {
    TemporaryDirectory dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_directory(dir / "folder");
    for (const char* source : {"pipe", "zero", "folder", "missing"}) {
        bool refused = false;
        // Opening a pipe without a writer can block and /dev/zero never ends, hence the time
        // limit.
        ASSERT_TRUE(finishesWithin([&] {
            try {
                copyRegularFileExclusively(dir / source, dir / (std::string(source) + "-copy"));
            } catch (const FileCopyError&) {
                refused = true;
            }
        })) << source;
        EXPECT_TRUE(refused) << source;
        EXPECT_FALSE(fs::exists(dir / (std::string(source) + "-copy"))) << source;
    }
    EXPECT_THROW(openRegularFile("/dev/null", LinkPolicy::follow), FileCopyError);

    writeFile(dir / "real", "data");
    fs::create_symlink(dir / "real", dir / "link");
    // The limit is an upper bound: "data" gives 4 bytes for a limit of 10, and 3 for a limit of 3.
    EXPECT_EQ(readRegularFilePrefix(dir / "link", 10, LinkPolicy::follow).size(), 4u);
    EXPECT_THROW(readRegularFilePrefix(dir / "link", 10, LinkPolicy::refuse), FileCopyError);
    EXPECT_EQ(readRegularFilePrefix(dir / "real", 3, LinkPolicy::refuse).size(), 3u);
}

TEST(RegularFileCopy, CancellationRemovesThePartialCopy) {
    TemporaryDirectory dir;
    writeFile(dir / "source", patternBytes(3 * 1024 * 1024, 2));
    EXPECT_THROW(asCancelledTask([&] { copyRegularFileExclusively(dir / "source", dir / "copy"); }),
                 CancellationError);
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_TRUE(fs::exists(dir / "source"));
}
