#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}
}  // namespace

TEST(SafeFile, ExclusiveCreateRefusesFilesAndLinksThatExist) {
    TemporaryDirectory dir;
    writeFile(dir / "existing", "keep");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_symlink(dir / "existing", dir / "link");
    for (const char* name : {"existing", "dangling", "link"}) {
        try {
            createExclusive(dir / name);
            ADD_FAILURE() << name << " was opened";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::file_exists) << name;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(readFile(dir / "existing"), std::vector<std::uint8_t>({'k', 'e', 'e', 'p'}));
    auto fd = createExclusive(dir / "new");
    EXPECT_EQ(modeOf(dir / "new"), 0600u);
}

TEST(SafeFile, AtomicWriteReplacesWholeAndLeavesNoTemporaryFiles) {
    TemporaryDirectory dir;
    writeFileAtomically(dir / "record.json", std::string("first"));
    writeFileAtomically(dir / "record.json", std::string("second version"));
    EXPECT_EQ(readFile(dir / "record.json"), std::vector<std::uint8_t>({'s', 'e', 'c', 'o', 'n', 'd', ' ', 'v', 'e',
                                                                         'r', 's', 'i', 'o', 'n'}));
    EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"record.json"});
    EXPECT_EQ(modeOf(dir / "record.json"), 0600u);
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "record.json", std::string("x")), fs::filesystem_error);
}

TEST(SafeFile, PrefixReadsTakeOnlyRegularFilesAndAtMostTheLimit) {
    TemporaryDirectory dir;
    const auto bytes = patternBytes(100, 7);
    writeFile(dir / "record", bytes);
    writeFile(dir / "empty", std::vector<std::uint8_t>{});
    EXPECT_EQ(readRegularFilePrefix(dir / "record", 10), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10));
    EXPECT_EQ(readRegularFilePrefix(dir / "record", 100), bytes);
    EXPECT_EQ(readRegularFilePrefix(dir / "record", 1000), bytes);
    EXPECT_TRUE(readRegularFilePrefix(dir / "empty", 10).empty());

    fs::create_symlink(dir / "record", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait forever
    for (const char* name : {"link", "folder", "fifo", "missing"}) {
        EXPECT_THROW(readRegularFilePrefix(dir / name, 10), fs::filesystem_error) << name;
    }
}

TEST(SafeFile, RenameNoReplaceHasExactlyOneWinner) {
    TemporaryDirectory dir;
    constexpr int racers = 8;
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < racers; ++i) {
        writeFile(dir / ("source" + std::to_string(i)), std::to_string(i));
    }
    for (int i = 0; i < racers; ++i) {
        threads.emplace_back([&, i] {
            if (renameNoReplace(dir / ("source" + std::to_string(i)), dir / "target")) ++wins;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(listTree(dir.path()).size(), static_cast<std::size_t>(racers));
}

TEST(DirectoryRoots, RedirectedRootsAndPrivateTemporaryFolder) {
    RedirectedRoots roots;
    auto& shared = DirectoryRoots::shared();
    EXPECT_EQ(shared.dataHome(), roots.root() / "data");
    EXPECT_EQ(shared.cacheHome(), roots.root() / "cache");
    const fs::path temporary = shared.privateTemporary();
    EXPECT_EQ(temporary, roots.root() / "tmp");
    EXPECT_EQ(modeOf(temporary), 0700u);
    // A loosened folder is tightened again; a link in its place is refused.
    fs::permissions(temporary, fs::perms::all);
    shared.privateTemporary();
    EXPECT_EQ(modeOf(temporary), 0700u);
    fs::remove(temporary);
    fs::create_directory(roots.root() / "elsewhere");
    fs::create_directory_symlink(roots.root() / "elsewhere", temporary);
    EXPECT_THROW(shared.privateTemporary(), fs::filesystem_error);
}

TEST(DirectoryRoots, PrivateDirectoriesAreCreatedOwnerOnly) {
    TemporaryDirectory dir;
    createPrivateDirectories(dir / "a/b/c");
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a/b/c"), 0700u);
    writeFile(dir / "file", "x");
    EXPECT_THROW(createPrivateDirectories(dir / "file/sub"), fs::filesystem_error);
}
