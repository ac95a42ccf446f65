/*
 * Follows staging directories through their life: made under a redirected caches folder, removed
 * by their owner or by an explicit clean-up, kept once preserved, and swept after their process
 * was killed. Each test creates its RedirectedRoots first, so that the paths are redirected before
 * a staging directory is made and the roots outlive it. The sweep is tested with a forked child
 * that kills itself, since only then do no destructors run.
 */
#include "archive/KestruneError.hpp"
#include "archive/StagingDirectory.hpp"
#include "platform/crypto/Uuid.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

TEST(StagingDirectory, LivesUnderTheCachesWithAFreshUuidAndGoesWithItsOwner) {
    RedirectedRoots roots;
    // Declared outside the block so that the path can still be checked after its owner is
    // destroyed.
    fs::path first;
    {
        StagingDirectory a("staging");
        StagingDirectory b("staging");
        first = a.url();
        EXPECT_EQ(a.url().parent_path(), roots.root() / "cache" / "ostrelle.kestrune" / "staging");
        EXPECT_EQ(b.url().parent_path(), a.url().parent_path());
        EXPECT_NE(a.url(), b.url());
        const auto uuid = Uuid::fromString(a.url().filename().string());
        ASSERT_TRUE(uuid);
        // Parsing and printing must give the same text, so the folder name is in the exact form
        // that Uuid::toString writes.
        EXPECT_EQ(uuid->toString(), a.url().filename().string());
        EXPECT_TRUE(fs::is_directory(a.url()));
        // A file inside makes sure that the removal is recursive; removing only an empty directory
        // would fail here.
        writeFile(a.url() / "photo.payload", "bytes");
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(listTree(roots.root() / "cache" / "ostrelle.kestrune" / "staging").empty());
}

TEST(StagingDirectory, CleansUpOnceAndNeverWhenPreserved) {
    RedirectedRoots roots;
    auto staging = std::make_shared<StagingDirectory>("restore");
    const fs::path url = staging->url();
    writeFile(url / "file", "x");
    staging->cleanUp();
    EXPECT_FALSE(fs::exists(url));
    EXPECT_TRUE(staging->isCleaned());
    // The directory is gone; a second clean-up neither fails nor touches a newcomer at that path.
    fs::create_directories(url);
    staging->cleanUp();
    EXPECT_TRUE(fs::exists(url));

    auto kept = std::make_shared<StagingDirectory>("restore");
    const fs::path keptURL = kept->url();
    writeFile(keptURL / "archive-extract", "x");
    kept->preserve();
    kept->cleanUp();
    // Dropping the last reference runs the destructor, the second way to a clean-up, which must
    // respect preserve() as the explicit call did.
    kept.reset();
    EXPECT_TRUE(fs::exists(keptURL / "archive-extract"));
}

TEST(StagingDirectory, FailsWithThePlatformDescriptionWhenTheCachesCannotBeMade) {
    RedirectedRoots roots;
    // A regular file at this path makes it impossible to create directories below it, which forces
    // the platform error.
    writeFile(roots.root() / "cache", "a file where the caches folder belongs");
    try {
        StagingDirectory staging("staging");
        ADD_FAILURE() << "created at " << staging.url();
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.errorCase(), KestruneError::Case::stagingFailed);
        // rfind with position 0 can match only at the start, so this tests the prefix. The rest of
        // the text comes from the platform and is only required to be non-empty.
        EXPECT_EQ(error.errorDescription().rfind("STAGING_FAILED: ", 0), 0u);
        EXPECT_GT(error.message().size(), 0u);
    }
}

namespace {

// Runs `body` in a child process that ends without any clean-up, as a killed process does.
void inKilledProcess(const std::function<void()>& body) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No exception may leave the child: it would unwind into the test runner's copy in the
        // forked process, which would then go on running tests.
        try {
            body();
        } catch (...) {
            ::_exit(1);
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A thrown exception ends the child with exit code 1, and a kill that returned would give 2.
    // Neither counts as signalled, so both are reported here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed before it was killed";
}

}  // namespace

TEST(StagingDirectory, FoldersOfKilledProcessesGoWhenTheNextOneIsMadeButKeptAndLiveOnesStay) {
    RedirectedRoots roots;
    const fs::path parent = roots.root() / "cache" / "ostrelle.kestrune" / "restore";
    const StagingDirectory live("restore");
    writeFile(live.url() / "photo.payload", "in use");

    inKilledProcess([] {
        for (int i = 0; i < 2; ++i) {
            // Held by a raw pointer and not deleted, so nothing but the later sweep can remove the
            // folder.
            auto* abandoned = new StagingDirectory("restore");
            fs::create_directories(abandoned->url() / "archive-extract");
            writeFile(abandoned->url() / "archive-extract" / "IMG_0001.MOV", "half a copy");
        }
        auto* kept = new StagingDirectory("restore");
        writeFile(kept->url() / "restored-photo.payload", "evidence");
        kept->preserve();
    });
    std::vector<fs::path> leftovers;
    // Collected before `next` is made, while the killed process's folders must all still be there:
    // two abandoned and one preserved. The directory check passes over plain files lying beside
    // them.
    for (const auto& entry : fs::directory_iterator(parent)) {
        if (entry.path() != live.url() && entry.is_directory()) leftovers.push_back(entry.path());
    }
    ASSERT_EQ(leftovers.size(), 3u);

    // Things that are not staging folders, and a link named like one, are left alone.
    fs::create_directories(parent / "notes");
    fs::create_directories(roots.root() / "elsewhere");
    writeFile(roots.root() / "elsewhere" / "file", "not ours");
    // The link bears a valid UUID, so a sweep that went by the name alone would take it for a
    // staging folder; the file behind it shows whether the link was followed.
    fs::create_directory_symlink(roots.root() / "elsewhere", parent / Uuid::random().toString());

    // Making this directory is what triggers the sweep; all checks below look at its effect.
    StagingDirectory next("restore");
    std::size_t survivors = 0;
    for (const auto& folder : leftovers) {
        if (!fs::exists(folder)) continue;
        ++survivors;
        // A folder that survives must have a sibling named after it with ".retained", and its
        // content must be that of the preserved folder, so an abandoned one cannot pass for it.
        EXPECT_TRUE(fs::exists(parent / (folder.filename().string() + ".retained"))) << folder;
        EXPECT_EQ(listTree(folder), std::vector<std::string>{"restored-photo.payload"});
    }
    EXPECT_EQ(survivors, 1u) << "only the preserved folder of the killed process stays";
    EXPECT_EQ(readFile(live.url() / "photo.payload"), std::vector<std::uint8_t>({'i', 'n', ' ', 'u', 's', 'e'}));
    EXPECT_TRUE(fs::is_directory(next.url()));
    EXPECT_TRUE(fs::is_directory(parent / "notes"));
    EXPECT_EQ(listTree(roots.root() / "elsewhere"), std::vector<std::string>{"file"});
}
