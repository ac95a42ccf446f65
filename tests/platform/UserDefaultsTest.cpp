/*
 * Checks that settings kept in one JSON file survive other objects, threads and processes writing
 * to it, and that a file which cannot be used is handled without harm. Reads never report trouble:
 * a missing, damaged or unreadable record simply has no values. Changes do report it, by throwing.
 * A damaged regular file may be replaced by the next change, whereas a link, pipe, folder or file
 * without read permission has to stay as it was. The tests therefore compare the file itself
 * before and after, not just the returned values.
 */
#include "platform/files/DirectoryRoots.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "support/FileModes.hpp"
#include "support/FaultTesting.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

TEST(UserDefaults, TypedValuesPersistPrivately) {
    RedirectedRoots roots;
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.file(), roots.root() / "config" / "kestrune" / "user-defaults.json");
    EXPECT_FALSE(defaults.string("kestrune.finderPairingMode"));

    defaults.setString("kestrune.finderPairingMode", "filename");
    defaults.setBoolean("flag", true);
    defaults.setNumber("count", 2.5);
    defaults.setString("text", "ünïcode \"quoted\"");
    defaults.setStringArray("ids", {"a/b", "", "ü"});

    // A second object on the same path, so its values must come from the file and not from the
    // first object's memory.
    UserDefaults again(roots.root() / "config" / "kestrune" / "user-defaults.json");
    EXPECT_EQ(again.string("kestrune.finderPairingMode"), "filename");
    EXPECT_EQ(again.boolean("flag"), true);
    EXPECT_EQ(again.number("count"), 2.5);
    EXPECT_EQ(again.string("text"), "ünïcode \"quoted\"");
    // A value of another type reads as absent.
    EXPECT_FALSE(again.boolean("kestrune.finderPairingMode"));
    EXPECT_FALSE(again.string("flag"));
    EXPECT_FALSE(again.number("text"));
    EXPECT_EQ(again.stringArray("ids"), (std::vector<std::string>{"a/b", "", "ü"}));
    EXPECT_FALSE(again.stringArray("text"));

    again.remove("flag");
    again.remove("never-set");
    // The key was removed through the other object, so this read has to notice a file changed
    // behind its back.
    EXPECT_FALSE(defaults.boolean("flag"));
    EXPECT_EQ(defaults.string("kestrune.finderPairingMode"), "filename");

    // Both were created by the first change: the record for its owner only, the folder likewise.
    EXPECT_EQ(modeOf(defaults.file()), 0600u);
    EXPECT_EQ(modeOf(defaults.file().parent_path()), 0700u);
    EXPECT_EQ(listTree(defaults.file().parent_path()),
              (std::vector<std::string>{"user-defaults.json", "user-defaults.json.lock"}));

    // JSON has no NaN, and its strings must be valid UTF-8, which \xff\xfe is not. Both are
    // refused, and the record written earlier is intact afterwards.
    EXPECT_THROW(defaults.setNumber("bad", std::nan("")), fs::filesystem_error);
    EXPECT_THROW(defaults.setString("bad", std::string("\xff\xfe")), fs::filesystem_error);
    EXPECT_EQ(defaults.string("text"), "ünïcode \"quoted\"");
}

TEST(UserDefaults, DamagedFilesReadAsEmptyAndStayUntilAChange) {
    TemporaryDirectory dir;
    fs::create_directory(dir / "kestrune");
    const fs::path file = dir / "kestrune" / "user-defaults.json";
    UserDefaults defaults(file);

    // In order: an object without its closing brace, two valid JSON values that are not objects,
    // an empty file, and ten zero bytes.
    const std::vector<std::string> damaged = {"{\"a\": \"b\"", "[\"a\"]", "\"text\"", "", std::string(10, '\0')};
    for (const auto& content : damaged) {
        writeFile(file, content);
        EXPECT_FALSE(defaults.string("a"));
        defaults.remove("a");  // nothing to remove: no write
        EXPECT_EQ(readFile(file), std::vector<std::uint8_t>(content.begin(), content.end()));
    }
    // The file still holds the ten zero bytes from the last round; a real change may replace such
    // a record.
    defaults.setString("a", "fresh");
    EXPECT_EQ(defaults.string("a"), "fresh");

    // Too large to be ours.
    std::string huge = "{\"a\":\"" + std::string(UserDefaults::kMaximumFileSize, 'x') + "\"}";
    // Valid JSON that does contain "a", but 8 bytes over the limit (6 before the value, 2 after),
    // so size alone makes it read as absent.
    writeFile(file, huge);
    EXPECT_FALSE(defaults.string("a"));
    EXPECT_EQ(fs::file_size(file), huge.size());
}

TEST(UserDefaults, SpecialFilesAreNotFollowedOrWaitedOn) {
    TemporaryDirectory dir;
    fs::create_directory(dir / "kestrune");
    const fs::path file = dir / "kestrune" / "user-defaults.json";
    writeFile(dir / "elsewhere.json", R"({"a":"outside"})");
    // The target is a valid record, so a read that followed the link would return "outside".
    fs::create_symlink(dir / "elsewhere.json", file);
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.string("a"));
    EXPECT_THROW(defaults.setString("a", "inside"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readFile(dir / "elsewhere.json"), std::vector<std::uint8_t>({'{', '"', 'a', '"', ':', '"', 'o', 'u', 't',
                                                                          's', 'i', 'd', 'e', '"', '}'}));
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Starts with a value, so the final check passes only if the read ran and came back empty.
    std::optional<std::string> read = "not read";
    ASSERT_TRUE(finishesWithin([&] { read = defaults.string("a"); }));
    EXPECT_FALSE(read);
}

// Each change rewrites a record shared by all keys. Were two to overlap, the later write would put
// back a record without the other's key. With 4 threads of 10 distinct keys, all 40 must be there
// at the end.
TEST(UserDefaults, ConcurrentChangesAreAllKept) {
    TemporaryDirectory dir;
    UserDefaults defaults(dir / "kestrune" / "user-defaults.json");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while the threads run.
        writers.emplace_back([&defaults, t] {
            for (int i = 0; i < 10; ++i) defaults.setNumber("k" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    }
    for (auto& writer : writers) writer.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(defaults.number("k" + std::to_string(t) + "-" + std::to_string(i)), i);
    }
}

namespace {

// Runs `body` on a thread of its own that has given up the capabilities that let root read any
// file, so that a file without read permission cannot be read by this test even as root.
// Capabilities belong to a thread: the rest of the process keeps them.
void withoutReadOverride(const std::function<void()>& body) {
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 capability sets are 64 bits wide, passed as two 32-bit halves, hence two
        // elements. The 0 in the header means the calling thread.
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
        // Both capabilities have numbers below 32, so their bits are in the first half. The
        // effective set is the one the kernel checks; the permitted set is left alone.
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
        // A failed ASSERT above returns from this lambda, so the body never runs with the
        // capabilities still in place.
        body();
    }).join();
}

// What sits at `path`, for comparing before and after: its kind, mode and inode, and the bytes
// of a file (a link's target's, never changed here either).
std::string stateOf(const fs::path& path) {
    struct stat info {};
    // lstat describes a link itself, where stat would describe its target and hide that a link had
    // been replaced.
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    std::ostringstream text;
    // The inode gives away a file that was replaced by another with the same bytes.
    text << std::oct << info.st_mode << " inode " << std::dec << info.st_ino;
    if (S_ISLNK(info.st_mode)) text << " -> " << fs::read_symlink(path) << ": " << stateOf(fs::read_symlink(path));
    // A pipe matches neither this case nor the next: mode and inode describe it, and reading it
    // could block.
    if (S_ISREG(info.st_mode)) {
        const auto bytes = readFile(path);
        text << ": " << std::string(bytes.begin(), bytes.end());
    }
    if (S_ISDIR(info.st_mode)) {
        for (const auto& entry : listTree(path)) text << " " << entry;
    }
    return text.str();
}

}  // namespace

// A record that is there but cannot be read is never replaced by one holding only the new key:
// that would erase the output folder and the favourites kept in it.
TEST(UserDefaults, ChangesFailAndKeepARecordThatCannotBeRead) {
    const std::string stored = R"({"outputFolder":"/home/u/Pictures","favorites":["A","B"]})";
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> faults = {
        {"a file without read permission",
         [&](const fs::path& file) {
             writeFile(file, stored);
             fs::permissions(file, fs::perms::none);
         }},
        {"a link to the user's own copy",
         [&](const fs::path& file) {
             // The target sits one level above the settings folder, so it does not show up in the
             // listing of that folder at the end.
             writeFile(file.parent_path().parent_path() / "dotfiles.json", stored);
             fs::create_symlink(file.parent_path().parent_path() / "dotfiles.json", file);
         }},
        {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder",
         [](const fs::path& file) {
             fs::create_directory(file);
             // The entry inside becomes part of stateOf's text, so losing it would show as a
             // difference.
             writeFile(file / "kept", "kept");
         }},
    };
    for (const auto& [fault, plant] : faults) {
        SCOPED_TRACE(fault);
        TemporaryDirectory dir;
        fs::create_directory(dir / "kestrune");
        const fs::path file = dir / "kestrune" / "user-defaults.json";
        plant(file);
        const std::string before = stateOf(file);
        withoutReadOverride([&] {
            UserDefaults defaults(file);
            EXPECT_FALSE(defaults.string("outputFolder"));
            EXPECT_THROW(defaults.setString("pairingMode", "filename"), fs::filesystem_error);
            EXPECT_THROW(defaults.setBoolean("flag", true), fs::filesystem_error);
            EXPECT_THROW(defaults.setNumber("count", 1), fs::filesystem_error);
            EXPECT_THROW(defaults.setStringArray("favorites", {}), fs::filesystem_error);
            // Removing must fail too: whether the key exists cannot be known here. In a damaged
            // file, by contrast, the same call quietly does nothing.
            EXPECT_THROW(defaults.remove("outputFolder"), fs::filesystem_error);
        });
        EXPECT_EQ(stateOf(file), before);
        // Nothing left behind but the lock.
        std::set<std::string> names;
        // directory_iterator does not descend, so "kept" inside the planted folder is not among
        // the names.
        for (const auto& entry : fs::directory_iterator(dir / "kestrune")) names.insert(entry.path().filename());
        EXPECT_EQ(names, (std::set<std::string>{"user-defaults.json", "user-defaults.json.lock"}));
    }
}

// Without a session bus every launch is a process of its own, each with its own object on the
// one file.
TEST(UserDefaults, WritersInTwoProcessesKeepEachOthersKeys) {
    TemporaryDirectory dir;
    const fs::path file = dir / "kestrune" / "user-defaults.json";
    constexpr int kKeys = 300;
    // Both writers wait on this pipe and start together when it closes.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> writers;
    for (const std::string writer : {"a", "b"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            // Nothing is ever written to the pipe. read returns 0 once the last write end is
            // closed, so each child must first close the copy it inherited; otherwise it would
            // wait on itself.
            char byte;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            try {
                UserDefaults defaults(file);
                for (int i = 0; i < kKeys; ++i) defaults.setNumber(writer + std::to_string(i), i);
            } catch (...) {
                // _Exit ends the child at once. Leaving the block normally would let it go on with
                // the test run it inherited from its parent.
                std::_Exit(1);
            }
            std::_Exit(0);
        }
        writers.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        // The exit status means something only after a normal exit, so a child killed by a signal
        // counts as a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    UserDefaults defaults(file);
    int kept = 0;
    for (const std::string writer : {"a", "b"}) {
        // Each comparison adds 0 or 1, and an absent key compares unequal, so 300 keys from each
        // writer must add up to 600.
        for (int i = 0; i < kKeys; ++i) kept += defaults.number(writer + std::to_string(i)) == i;
    }
    EXPECT_EQ(kept, 2 * kKeys);
}
