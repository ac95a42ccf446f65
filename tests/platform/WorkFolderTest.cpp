/*
 * Exercises WorkFolder and sweepAbandonedWorkFolders() on real folders inside a
 * TemporaryDirectory. Whether a folder is in use shows in its lock and not in its age, so the
 * tests hold locks both in this process and in a forked child, and set ages by hand instead of
 * waiting. The last test runs one table of folder entries through both ways a sweep can start. The
 * locks taken while that table is built have to last until the results are checked, and are
 * dropped before the next pass.
 */
#include "platform/crypto/Uuid.hpp"
#include "platform/files/FolderHandle.hpp"
#include "platform/files/WorkFolder.hpp"
#include "support/FileModes.hpp"
#include "support/FolderAge.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A shared lock on `folder`, held by a child process until the object goes: a window of another
// running instance.
class LockedInAnotherProcess {
public:
    // Two pipes keep parent and child in step: the child reports over ready once it has tried the
    // lock, then blocks on release until the destructor closes the other end. The constructor
    // waits for that report, so the caller goes on either with the lock held or with a test
    // failure recorded.
    explicit LockedInAnotherProcess(const fs::path& folder) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        child_ = ::fork();
        // Each side closes the pipe ends it does not use, because a read sees end of file only
        // when no writer is left. With release[1] still open in the child, its last read would
        // never return; with ready[1] still open in the parent, a child that died early would
        // leave the parent blocked instead of handing it 0 bytes.
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            // The lock lives as long as the open descriptor, which stays open until the child
            // exits.
            const char locked = fd >= 0 && ::flock(fd, LOCK_SH) == 0 ? 1 : 0;
            (void)!::write(ready[1], &locked, 1);
            // No byte is ever sent: the read returns when the parent's end closes, even if the
            // parent has died. Leaving through _exit skips the exit handlers and the buffered
            // output copied from the test process.
            char end = 0;
            (void)!::read(release[0], &end, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char locked = 0;
        EXPECT_EQ(::read(ready[0], &locked, 1), 1);
        EXPECT_EQ(locked, 1) << "the child could not lock " << folder;
        ::close(ready[0]);
    }
    ~LockedInAnotherProcess() {
        // Closing comes before waiting, since the child ends only on end of file. The test for a
        // positive child_ matters after a failed pipe or fork: waitpid with -1 would wait for any
        // child of this process.
        if (release_ >= 0) ::close(release_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    LockedInAnotherProcess(const LockedInAnotherProcess&) = delete;
    LockedInAnotherProcess& operator=(const LockedInAnotherProcess&) = delete;

private:
    pid_t child_ = -1;
    int release_ = -1;
};

// An hour to either side of the limit keeps the time the test itself takes from carrying a folder
// across it.
constexpr auto kDayOld = kAbandonedWorkFolderAge + 1h;
constexpr auto kNotQuiteADay = kAbandonedWorkFolderAge - 1h;

}  // namespace

TEST(WorkFolder, IsAFreshLockedUuidFolderThatGoesWithItsLastHolder) {
    TemporaryDirectory dir;
    const fs::path parent = dir / "cache" / "Outputs";
    // Declared outside the block, as the path is still needed once its holder has gone.
    fs::path gone;
    {
        WorkFolder a(parent);
        WorkFolder b(parent);
        EXPECT_EQ(a.path().parent_path(), parent);
        EXPECT_NE(a.path(), b.path());
        const auto uuid = Uuid::fromString(a.path().filename().string());
        ASSERT_TRUE(uuid);
        // The round trip demands the very spelling toString() writes, not merely a name that
        // parses.
        EXPECT_EQ(uuid->toString(), a.path().filename().string());
        EXPECT_EQ(modeOf(parent), 0700u);
        EXPECT_EQ(modeOf(a.path()), 0700u);
        fs::create_directories(a.path() / "item" / "deep");
        writeFile(a.path() / "item" / "deep" / "IMG_0001.MOV", "half a copy");

        // However old it looks, a held folder survives every sweep.
        setLastChanged(a.path(), kDayOld);
        // A limit of zero takes age out of the question, so the lock alone has to keep the folder.
        sweepAbandonedWorkFolders(parent, 0s);
        EXPECT_EQ(listTree(a.path()), (std::vector<std::string>{"item", "item/deep", "item/deep/IMG_0001.MOV"}));

        // A move hands the folder on: the one moved from removes nothing.
        std::optional<WorkFolder> holder;
        {
            // The folder changes hands twice here, from a to moved to holder. The object moved is
            // destroyed at the end of this inner block, before the check below.
            WorkFolder moved(std::move(a));
            holder.emplace(std::move(moved));
        }
        ASSERT_TRUE(fs::exists(holder->path() / "item"));
        gone = holder->path();
        // The destructor of b still runs later, on a folder that is already gone.
        b.remove();
        EXPECT_FALSE(fs::exists(b.path()));
    }
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(listTree(parent).empty());
}

TEST(WorkFolder, AWorkFolderThatCannotBeMadeFailsWithoutMakingAnything) {
    TemporaryDirectory dir;
    TemporaryDirectory elsewhere;
    writeFile(dir / "file", "a file where a folder belongs");
    fs::create_directory_symlink(elsewhere.path(), dir / "link");
    // The first parent cannot exist because a file is in its way. The second is a link to a real
    // folder, where a creation that followed the link would succeed and leave something behind.
    for (const fs::path& parent : {dir / "file" / "Outputs", dir / "link"}) {
        // The variable needs its name: 'WorkFolder(parent);' would declare a new variable called
        // parent instead of passing the path.
        EXPECT_THROW(WorkFolder folder(parent), fs::filesystem_error) << parent;
    }
    EXPECT_TRUE(listTree(elsewhere.path()).empty());
}

TEST(WorkFolder, SweepsOnlyLeftoversOfOurNamingThatNobodyHoldsAndThatADayLeftUnchanged) {
    struct Case {
        const char* what;
        // Makes the entry in the open parent and returns it.
        std::function<fs::path(const FolderHandle& parent)> make;
        // The outcome expected from both kinds of sweep.
        bool removed;
    };
    TemporaryDirectory elsewhere;
    writeFile(elsewhere / "photo.payload", "not ours");
    std::vector<FolderHandle> heldHere;
    // The lock object can be neither copied nor moved, so the vector holds it by pointer.
    std::vector<std::unique_ptr<LockedInAnotherProcess>> heldElsewhere;
    const auto folderWithContent = [](const FolderHandle& parent, const std::string& name) {
        const fs::path folder = parent.path() / name;
        fs::create_directories(folder / "extract");
        writeFile(folder / "extract" / "IMG_0001.MOV", "half a copy");
        return folder;
    };
    const std::vector<Case> cases = {
        {"a day-old folder nobody holds, with what it holds",
         [&](const FolderHandle& parent) {
             const fs::path folder = folderWithContent(parent, Uuid::random().toString());
             // The age is set last, because putting an entry into a folder updates the folder's
             // modification time.
             setLastChanged(folder, kDayOld);
             return folder;
         },
         true},
        {"a folder nobody holds, changed less than a day ago",
         [&](const FolderHandle& parent) {
             const fs::path folder = folderWithContent(parent, Uuid::random().toString());
             setLastChanged(folder, kNotQuiteADay);
             return folder;
         },
         false},
        {"a day-old folder held in this process",
         [&](const FolderHandle& parent) {
             const std::string name = Uuid::random().toString();
             heldHere.push_back(createLockedFolder(parent, name));
             writeFile(parent.path() / name / "archive.vessa", "in use");
             setLastChanged(parent.path() / name, kDayOld);
             return parent.path() / name;
         },
         false},
        {"a day-old folder held by another process",
         [&](const FolderHandle& parent) {
             const fs::path folder = folderWithContent(parent, Uuid::random().toString());
             heldElsewhere.push_back(std::make_unique<LockedInAnotherProcess>(folder));
             setLastChanged(folder, kDayOld);
             return folder;
         },
         false},
        {"a day-old folder named by a lower-case UUID",
         [&](const FolderHandle& parent) {
             std::string name = Uuid::random().toString();
             // Expecting this folder to stay means that the sweep goes by the spelling of the name
             // and not only by the UUID's value.
             for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             const fs::path folder = folderWithContent(parent, name);
             setLastChanged(folder, kDayOld);
             return folder;
         },
         false},
        {"a day-old folder of another name",
         [&](const FolderHandle& parent) {
             const fs::path folder = folderWithContent(parent, "notes");
             setLastChanged(folder, kDayOld);
             return folder;
         },
         false},
        {"a day-old file named by a UUID",
         [&](const FolderHandle& parent) {
             const fs::path file = parent.path() / Uuid::random().toString();
             writeFile(file, "the user's");
             setLastChanged(file, kDayOld);
             return file;
         },
         false},
        {"a day-old link named by a UUID, to a folder elsewhere",
         [&](const FolderHandle& parent) {
             const fs::path link = parent.path() / Uuid::random().toString();
             fs::create_directory_symlink(elsewhere.path(), link);
             setLastChanged(link, kDayOld);
             return link;
         },
         false},
    };
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> sweeps = {
        {"at start-up", [](const fs::path& parent) { sweepAbandonedWorkFolders(parent); }},
        {"when the next work folder is made",
         [](const fs::path& parent) {
             // This folder goes again at the end of the lambda, so what is left to check is the
             // effect on its neighbours.
             WorkFolder next(parent);
             EXPECT_TRUE(fs::is_directory(next.path()));
         }},
    };
    for (const auto& [when, sweep] : sweeps) {
        SCOPED_TRACE(when);
        TemporaryDirectory dir;
        const FolderHandle parent = FolderHandle::openOwnedPrivate(dir / "Outputs");
        std::vector<fs::path> made;
        // The entry made[i] belongs to cases[i]; the checks below pair them by index.
        for (const auto& c : cases) made.push_back(c.make(parent));
        sweep(parent.path());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // symlink_status looks at the link itself, where exists() on the path would follow it
            // and answer for the folder elsewhere.
            EXPECT_EQ(!fs::exists(fs::symlink_status(made[i])), cases[i].removed) << cases[i].what;
            if (!cases[i].removed && fs::is_directory(fs::symlink_status(made[i]))) {
                EXPECT_FALSE(listTree(made[i]).empty()) << cases[i].what;
            }
        }
        EXPECT_EQ(listTree(elsewhere.path()), std::vector<std::string>{"photo.payload"});
        // Both lists outlive the pass, so their locks are dropped by hand before dir goes and the
        // next pass takes its own.
        heldHere.clear();
        heldElsewhere.clear();
    }
}
