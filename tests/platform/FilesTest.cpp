/*
 * Checks the file helpers against real files: exclusive and atomic creation, bounded reads,
 * renames that do not replace, the application's cache and temporary folders, and lookups and
 * removals kept below an open folder. The tests plant links, folders and FIFOs where a helper
 * expects something else, then look at the result and at what lies on disk afterwards. Refusals
 * from the path-based helpers arrive as filesystem_error, while openBeneath gives an invalid
 * descriptor and removeTreeAt gives false. Tests that use DirectoryRoots::shared() create a
 * RedirectedRoots first, so the folders they check lie under a test root.
 */
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/FolderHandle.hpp"
#include "platform/files/SafeFile.hpp"
#include "support/FileModes.hpp"
#include "support/FifoHangGuard.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <atomic>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

TEST(SafeFile, ExclusiveCreateRefusesFilesAndLinksThatExist) {
    TemporaryDirectory dir;
    writeFile(dir / "existing", "keep");
    // The dangling link is the telling case: an open with O_CREAT but without O_EXCL would follow
    // it and create "nowhere".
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
    // The descriptor is still open, so the owner-only mode is already in force while the file is
    // being filled.
    EXPECT_EQ(modeOf(dir / "new"), 0600u);
}

TEST(SafeFile, AtomicWriteReplacesWholeAndLeavesNoTemporaryFiles) {
    TemporaryDirectory dir;
    writeFileAtomically(dir / "record.json", std::string("first"));
    writeFileAtomically(dir / "record.json", std::string("second version"));
    EXPECT_EQ(readFile(dir / "record.json"), std::vector<std::uint8_t>({'s', 'e', 'c', 'o', 'n', 'd', ' ', 'v', 'e',
                                                                         'r', 's', 'i', 'o', 'n'}));
    // The listing would also show a helper file left beside the record by either of the two
    // writes.
    EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"record.json"});
    EXPECT_EQ(modeOf(dir / "record.json"), 0600u);
    // A missing parent folder is an error; the write does not create it.
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "record.json", std::string("x")), fs::filesystem_error);
}

TEST(SafeFile, PrefixReadsTakeOnlyRegularFilesAndAtMostTheLimit) {
    TemporaryDirectory dir;
    const auto bytes = patternBytes(100, 7);
    writeFile(dir / "record", bytes);
    writeFile(dir / "empty", std::vector<std::uint8_t>{});
    // The record has 100 bytes, so the limits 10, 100 and 1000 stand for a cut, an exact fit and a
    // file shorter than the limit. A short file is no error.
    EXPECT_EQ(readRegularFilePrefix(dir / "record", 10), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10));
    EXPECT_EQ(readRegularFilePrefix(dir / "record", 100), bytes);
    EXPECT_EQ(readRegularFilePrefix(dir / "record", 1000), bytes);
    EXPECT_TRUE(readRegularFilePrefix(dir / "empty", 10).empty());

    fs::create_symlink(dir / "record", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait forever
    // The link is refused although it points at a readable record: the named entry itself has to
    // be a regular file.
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
        // The sources are written before any thread starts, so the threads have nothing to do but
        // race for the one target name.
        writeFile(dir / ("source" + std::to_string(i)), std::to_string(i));
    }
    for (int i = 0; i < racers; ++i) {
        // The index is captured by value, because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            // Losing is reported as false. An exception leaving the thread function would end the
            // whole test process.
            if (renameNoReplace(dir / ("source" + std::to_string(i)), dir / "target")) ++wins;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins, 1);
    // One source became the target and seven losers kept theirs, which makes 8 entries. A rename
    // that replaced the target would leave fewer.
    EXPECT_EQ(listTree(dir.path()).size(), static_cast<std::size_t>(racers));
}

TEST(DirectoryRoots, RedirectedRootsAndPrivateTemporaryFolder) {
    // Has to exist before the paths are asked for, since they are expected below its root.
    RedirectedRoots roots;
    auto& shared = DirectoryRoots::shared();
    EXPECT_EQ(shared.dataHome(), roots.root() / "data");
    EXPECT_EQ(shared.cacheHome(), roots.root() / "cache");
    const fs::path temporary = shared.privateTemporary();
    EXPECT_EQ(temporary, roots.root() / "tmp");
    EXPECT_EQ(modeOf(temporary), 0700u);
    // A loosened folder is tightened again; a link in its place is refused.
    fs::permissions(temporary, fs::perms::all);
    // Called for its effect: the mode is put right on every request for the folder, not just when
    // it is created.
    shared.privateTemporary();
    EXPECT_EQ(modeOf(temporary), 0700u);
    // fs::remove takes a folder only when it is empty, as this one still is.
    fs::remove(temporary);
    fs::create_directory(roots.root() / "elsewhere");
    fs::create_directory_symlink(roots.root() / "elsewhere", temporary);
    EXPECT_THROW(shared.privateTemporary(), fs::filesystem_error);
}

// Spelled out: these folders lie on users' disks, and a renamed one would strand what is in it.
TEST(DirectoryRoots, CacheFoldersKeepTheirPlacesAndOpenPrivatelyOnTheWayDown) {
    RedirectedRoots roots;
    const auto& shared = DirectoryRoots::shared();
    const fs::path cache = roots.root() / "cache";
    const fs::path product = cache / "ostrelle.kestrune";
    // ZorvaneSharePreviewCache-v3 appears twice: the current folder lies below the product folder,
    // the legacy one directly below the cache. Mixing them up would treat the live cache as an old
    // one.
    const std::vector<std::pair<fs::path, fs::path>> rows = {
        {shared.shareDownloadsFolder(), product / "KestruneIOS" / "ShareDownloads"},
        {shared.libraryImportsFolder(), product / "KestruneIOS" / "Kestrune-Library-Photos"},
        {shared.previewCacheFolder(), product / "ZorvaneSharePreviewCache-v3"},
        {shared.metadataCacheFolder(), product / "ShareMetadata-v1"},
        {shared.legacyPreviewCacheFolders().at(0), cache / "ZorvaneSharePreviewCache-v2"},
        {shared.legacyPreviewCacheFolders().at(1), cache / "ZorvaneSharePreviewCache-v3"},
    };
    for (const auto& [folder, expected] : rows) EXPECT_EQ(folder, expected);
    EXPECT_EQ(shared.legacyPreviewCacheFolders().size(), 2u);

    // Nothing below the cache exists yet, so this call has to create every level, each one with
    // mode 0700 and not the last alone.
    const FolderHandle downloads = shared.openCacheFolder(shared.shareDownloadsFolder());
    EXPECT_EQ(downloads.path(), product / "KestruneIOS" / "ShareDownloads");
    for (const fs::path& made : {product, product / "KestruneIOS", downloads.path()}) {
        EXPECT_EQ(modeOf(made), 0700u) << made;
    }
    // The product folder itself is the highest one that may be opened.
    EXPECT_EQ(shared.openCacheFolder(product).path(), product);
    // The second path begins with the product folder as text and leaves it through "..", so
    // comparing prefixes would not be enough to refuse it.
    for (const fs::path& outside : {cache / "elsewhere", product / ".." / "elsewhere", fs::path("relative")}) {
        EXPECT_THROW(shared.openCacheFolder(outside), fs::filesystem_error) << outside;
    }
    // The refusal has to come before any folder is created.
    EXPECT_FALSE(fs::exists(cache / "elsewhere"));
}

TEST(DirectoryRoots, PrivateDirectoriesAreCreatedOwnerOnly) {
    TemporaryDirectory dir;
    createPrivateDirectories(dir / "a/b/c");
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a/b/c"), 0700u);
    writeFile(dir / "file", "x");
    // A regular file in the middle of the path is an error and is not replaced by a folder.
    EXPECT_THROW(createPrivateDirectories(dir / "file/sub"), fs::filesystem_error);
}

TEST(SafeFile, ReadersRefuseFifosAndRecordReadersRefuseLinks) {
    TemporaryDirectory dir;
    writeFile(dir / "record", "bytes");
    fs::create_symlink(dir / "record", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_directory(dir / "folder");
    // Wrapped to one signature so that both readers go through the same cases. The bound of 1024
    // is far above the record's 5 bytes, so size is never the reason for a refusal.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> readers = {
        {"readSmallFile", [](const fs::path& path) { readSmallFile(path, 1024); }},
        {"openForReading", [](const fs::path& path) { openForReading(path); }},
    };
    for (const auto& [reader, read] : readers) {
        // Opening a FIFO for reading normally waits for a writer, hence the guard around these
        // calls. The init captures give the lambda plain references, as not every compiler lets it
        // capture structured bindings directly.
        runUnblockingFifos({dir / "fifo"}, [&, &read = read, &reader = reader] {
            for (const char* name : {"fifo", "link-to-fifo", "folder"}) {
                EXPECT_THROW(read(dir / name), fs::filesystem_error) << reader << " " << name;
            }
        });
        EXPECT_NO_THROW(read(dir / "record")) << reader;
    }
    // Records are never read through a link; other files the user points at may be links.
    EXPECT_THROW(readSmallFile(dir / "link", 1024), fs::filesystem_error);
    EXPECT_NO_THROW(openForReading(dir / "link"));
    // What is handed back blocks again like any opened file.
    const FileDescriptor fd = openForReading(dir / "record");
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
}

// Runs the same paths through each way of resolving them, which must agree on what opens.
TEST(FolderHandle, PathsResolveOnlyBelowTheFolderAndNeverThroughALink) {
    TemporaryDirectory dir;
    fs::create_directories(dir / "base/a/b");
    writeFile(dir / "base/a/b/file", "inside");
    fs::create_directories(dir / "outside");
    writeFile(dir / "outside/file", "outside");
    fs::create_directory_symlink(dir / "outside", dir / "base/a/linked");
    fs::create_symlink(dir / "outside/file", dir / "base/a/b/file-link");
    // An absolute link to the file system's root, so "root/etc/hostname" would leave the base at
    // its first component.
    fs::create_directory_symlink("/", dir / "base/root");
    const FileDescriptor base(::open((dir / "base").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(base.valid());

    struct Case {
        std::string path;
        bool opens;
    };
    // "a/b/../../../outside/file" goes down two levels and up three, ending beside the base. The
    // file outside exists and is readable, so those refusals come from the rule and not from a
    // missing file.
    const std::vector<Case> cases = {
        {"a/b/file", true},
        {"./a//b/file", true},
        {"a/linked/file", false},
        {"a/b/file-link", false},
        {"root/etc/hostname", false},
        {"../outside/file", false},
        {"a/b/../../../outside/file", false},
        {(dir / "outside/file").string(), false},
        {"", false},
    };
    for (const auto resolution : {BeneathResolution::kernel, BeneathResolution::chain, BeneathResolution::automatic}) {
        // The probe takes a path that has to open, so ENOSYS or EPERM here speaks of the system
        // call and not of the path. Other resolutions are not skipped.
        const int probe = openBeneath(base.get(), "a/b/file", O_RDONLY, 0, resolution);
        if (probe < 0 && (errno == ENOSYS || errno == EPERM) && resolution == BeneathResolution::kernel) {
            continue;  // the kernel here lacks openat2; the chain stands in for it
        }
        const FileDescriptor probeOwner(probe);
        for (const auto& c : cases) {
            const FileDescriptor fd(openBeneath(base.get(), c.path, O_RDONLY, 0, resolution));
            EXPECT_EQ(fd.valid(), c.opens) << c.path << " resolution " << static_cast<int>(resolution);
            if (fd.valid()) {
                // 16 bytes hold either file's text whole, so the comparison tells which of the two
                // was opened.
                std::vector<std::uint8_t> bytes(16);
                bytes.resize(readSome(fd.get(), bytes, c.path));
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "inside");
            }
        }
    }
    EXPECT_EQ(readFile(dir / "outside/file"), std::vector<std::uint8_t>({'o', 'u', 't', 's', 'i', 'd', 'e'}));
}

// Links go with the tree as entries of their own; the folder and the file they point at keep their
// content.
TEST(FolderHandle, TreeRemovalTakesLinksButNeverWhatTheyPointAt) {
    TemporaryDirectory dir;
    fs::create_directories(dir / "tree/deep/deeper");
    writeFile(dir / "tree/deep/deeper/file", "x");
    fs::create_directories(dir / "outside/sub");
    writeFile(dir / "outside/sub/kept", "kept");
    fs::create_directory_symlink(dir / "outside", dir / "tree/deep/linked");
    fs::create_symlink(dir / "outside/sub/kept", dir / "tree/file-link");
    const FileDescriptor parent(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(removeTreeAt(parent.get(), "tree"));
    // symlink_status does not follow links, so even a dangling link left under this name would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(listTree(dir / "outside"), (std::vector<std::string>{"sub", "sub/kept"}));
    // The name has to be one entry of the parent: empty, the folder itself, its parent and a path
    // with a slash are refused with false and remove nothing.
    for (const char* name : {"", ".", "..", "outside/sub"}) EXPECT_FALSE(removeTreeAt(parent.get(), name)) << name;
    EXPECT_TRUE(fs::exists(dir / "outside/sub/kept"));
}
