// Files written out of sight and published under their real name: no leftovers when the writer
// dies, no replaced files where none may be replaced, and sweeps that take only stale leftovers
// of our own naming.
#include "platform/files/PendingFile.hpp"
#include "platform/files/SafeFile.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

const std::string kUuid = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";

std::string textOf(const fs::path& path) {
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeText(int fd, const std::string& text, const fs::path& path) {
    writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), path);
}

// Sets the access and modification times of the entry itself (a link is not followed).
void setAge(const fs::path& path, std::chrono::seconds age) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - age.count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

using Create = std::function<PendingFile(const fs::path&)>;
const std::pair<const char*, Create> kForms[] = {
    {"unnamed where possible", [](const fs::path& name) { return PendingFile::create(name); }},
    {"temporary name", [](const fs::path& name) { return PendingFile::createNamed(name); }},
};

}  // namespace

TEST(PendingFile, IsSeenOnlyOncePublishedAndNeverReplacesAFile) {
    for (const auto& [form, create] : kForms) {
        SCOPED_TRACE(form);
        TemporaryDirectory dir;
        writeFile(dir / "taken", "precious");
        {
            PendingFile file = create(dir / ".new.tmp");
            writeText(file.fd(), "fresh", file.path());
            if (file.form() == PendingFile::Form::unnamed) {
                EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"taken"});
            }
            EXPECT_FALSE(file.publishNoReplace(dir / "taken"));
            EXPECT_EQ(textOf(dir / "taken"), "precious");
            EXPECT_TRUE(file.publishNoReplace(dir / "new"));
        }
        EXPECT_EQ(textOf(dir / "new"), "fresh");

        // A file whose publication was refused leaves nothing once it is dropped.
        {
            PendingFile loser = create(dir / ".loser.tmp");
            writeText(loser.fd(), "late", loser.path());
            EXPECT_FALSE(loser.publishNoReplace(dir / "new"));
        }
        EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"new", "taken"}));
        EXPECT_EQ(textOf(dir / "new"), "fresh");

        // Publishing over a name replaces its file whole; a failure leaves no temporary file.
        {
            PendingFile file = create(dir / ".taken.tmp");
            writeText(file.fd(), "replaced", file.path());
            file.publishReplacing(dir / "taken");
        }
        EXPECT_EQ(textOf(dir / "taken"), "replaced");
        fs::create_directory(dir / "folder");
        writeFile(dir / "folder" / "inside", "x");
        {
            PendingFile file = create(dir / ".folder.tmp");
            EXPECT_THROW(file.publishReplacing(dir / "folder"), fs::filesystem_error);
        }
        EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"folder", "folder/inside", "new", "taken"}));
    }
    // Where the file system allows it (it does here), the file has no name while it is written.
    TemporaryDirectory dir;
    EXPECT_EQ(PendingFile::create(dir / ".x.tmp").form(), PendingFile::Form::unnamed);
}

// A write killed halfway (here by the file-size limit, whose signal ends the process inside
// write()) leaves no file at all: the record keeps its old content and no temporary file stays.
TEST(PendingFile, AKilledRecordWriteLeavesNothingBehind) {
    TemporaryDirectory dir;
    writeFileAtomically(dir / "record.json", std::string("old"));
    const auto writeOverTheLimit = [&] {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        writeFileAtomically(dir / "record.json", std::string(64 * 1024, 'n'));
        std::_Exit(0);
    };
    EXPECT_EXIT(writeOverTheLimit(), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"record.json"});
    EXPECT_EQ(textOf(dir / "record.json"), "old");
}

TEST(PendingFile, RecordWritesSweepOnlyStaleTemporariesOfTheirOwnRecord) {
    TemporaryDirectory dir;
    const auto day = std::chrono::hours(24);
    const auto hour = std::chrono::hours(1);
    const struct {
        const char* what;
        std::string name;
        std::chrono::seconds age;
        bool kept;
    } rows[] = {
        {"stale leftover of this record", ".settings.json." + kUuid + ".tmp", 2 * day, false},
        {"recent: may be a write in progress", ".settings.json." + kUuid + ".tmp", hour, true},
        {"another record's leftover", ".other.json." + kUuid + ".tmp", 2 * day, true},
        {"lower-case UUID", ".settings.json.1b4e28ba-2fa1-11d2-883f-0016d3cca427.tmp", 2 * day, true},
        {"not hidden", "settings.json." + kUuid + ".tmp", 2 * day, true},
        {"other ending", ".settings.json." + kUuid + ".bak", 2 * day, true},
        {"no UUID", ".settings.json.tmp", 2 * day, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir / row.name, "leftover");
        setAge(dir / row.name, row.age);
        writeFileAtomically(dir / "settings.json", std::string("{}"));
        EXPECT_EQ(fs::exists(dir / row.name), row.kept);
        fs::remove(dir / row.name);
    }
    // Only regular files are taken: a folder or a link of that shape is not ours.
    const fs::path folder = dir / (".settings.json." + kUuid + ".tmp");
    fs::create_directory(folder);
    setAge(folder, 2 * day);
    writeFileAtomically(dir / "settings.json", std::string("{}"));
    EXPECT_TRUE(fs::is_directory(folder));
    fs::remove(folder);
    writeFile(dir / "target", "elsewhere");
    fs::create_symlink(dir / "target", folder);
    setAge(folder, 2 * day);
    writeFileAtomically(dir / "settings.json", std::string("{}"));
    EXPECT_TRUE(fs::is_symlink(folder));
    EXPECT_EQ(textOf(dir / "target"), "elsewhere");
}

// Without /proc an unnamed file can still be linked by its descriptor, which the kernel allows
// only with CAP_DAC_READ_SEARCH; without that too, files are written under temporary names.
// Runs in a child with its own mount namespace, where /proc is hidden under an empty folder.
TEST(PendingFile, WithoutProcFilesAreLinkedByDescriptorOrWrittenUnderATemporaryName) {
    TemporaryDirectory dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
            std::_Exit(77);
        }
        int step = 10;
        const auto check = [&step](bool ok) {
            if (!ok) std::_Exit(step);
            ++step;
        };
        try {
            for (const std::string round : {"descriptor", "named"}) {
                if (round == "named") {
                    // Drop the capability: the unnamed file could never be given a name.
                    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
                    __user_cap_data_struct data[2]{};
                    check(::syscall(SYS_capget, &header, data) == 0);
                    data[0].effective &= ~(1u << CAP_DAC_READ_SEARCH);
                    check(::syscall(SYS_capset, &header, data) == 0);
                }
                const fs::path folder = dir / round;
                fs::create_directory(folder);
                PendingFile file = PendingFile::create(folder / ".a.tmp");
                check(file.form() == (round == "named" ? PendingFile::Form::named : PendingFile::Form::unnamed));
                writeText(file.fd(), round, file.path());
                check(file.publishNoReplace(folder / "a"));
                PendingFile second = PendingFile::create(folder / ".b.tmp");
                check(!second.publishNoReplace(folder / "a"));
                writeFileAtomically(folder / "record", std::string("r"));
                writeFileAtomically(folder / "record", std::string("record"));
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            std::_Exit(2);
        }
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    for (const std::string round : {"descriptor", "named"}) {
        SCOPED_TRACE(round);
        EXPECT_EQ(listTree(dir / round), (std::vector<std::string>{"a", "record"}));
        EXPECT_EQ(textOf(dir / round / "a"), round);
        EXPECT_EQ(textOf(dir / round / "record"), "record");
    }
}
