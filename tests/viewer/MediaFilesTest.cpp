// What the viewer's loaders may remove, and when: only inside their own roots, never a held file
// before its last hold goes, and what a killed process left is swept once.
#include "viewer/ImmersiveMediaFiles.hpp"

#include "share-client/ZorvaneShareClient.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

class MediaFilesTest : public ::testing::Test {
protected:
    void make(const fs::path& file) {
        fs::create_directories(file.parent_path());
        writeFile(file, std::string("bytes"));
    }

    RedirectedRoots roots;
    const std::shared_ptr<ImmersiveMediaFiles> files = std::make_shared<ImmersiveMediaFiles>();
};

// Each row a path: whether it may be removed, and that discard() leaves a refused one alone.
TEST_F(MediaFilesTest, RemovesOnlyInsideTheDownloadFolderAndTheStagingRoot) {
    const fs::path downloads = ZorvaneShareClient::downloadDirectory();
    const fs::path staging = ImmersiveMediaFiles::stagingRoot();
    const fs::path outside = roots.root() / "outside";
    make(outside / "keep.jpg");
    fs::create_directories(ImmersiveMediaFiles::downloadRoot());
    fs::create_symlink(outside, ImmersiveMediaFiles::downloadRoot() / "link");
    struct Row {
        std::string name;
        fs::path path;
        bool removable;
    };
    const Row rows[] = {
        {"an original of ours", ImmersiveMediaFiles::downloadRoot() / "ab12cd34-a.jpg", true},
        {"another download", downloads / "ab12cd34-b.jpg", true},
        {"a staging folder", staging / "1f2e3d", true},
        {"the download folder itself", downloads, false},
        {"the staging root itself", staging, false},
        {"the staging root with a slash", staging / "", false},
        {"up and out of the download folder", downloads / ".." / "elsewhere.jpg", false},
        {"a file outside", outside / "keep.jpg", false},
        {"through a link that leads outside", ImmersiveMediaFiles::downloadRoot() / "link" / "keep.jpg", false},
        {"a system file", "/etc/hostname", false},
        {"relative", "ab12cd34-a.jpg", false},
        {"empty", fs::path(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ImmersiveMediaFiles::isRemovable(row.path), row.removable);
        if (!row.removable) {
            EXPECT_FALSE(files->discard(row.path));
        }
    }
    EXPECT_TRUE(fs::exists(outside / "keep.jpg"));
    EXPECT_TRUE(fs::is_directory(downloads));
}

// A held file outlives its discard until the last of its holds goes; a released hold on a file
// never discarded removes nothing.
TEST_F(MediaFilesTest, AHeldFileGoesWhenItsLastHoldIsReleased) {
    const fs::path original = ImmersiveMediaFiles::downloadRoot() / "ab12cd34-a.jpg";
    const fs::path other = ImmersiveMediaFiles::downloadRoot() / "ab12cd34-b.jpg";
    make(original);
    make(other);
    auto first = files->hold(original);
    auto second = files->hold(original);
    { auto passing = files->hold(other); }
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(files->discard(original));
    EXPECT_TRUE(fs::exists(original));
    first.release();
    EXPECT_TRUE(fs::exists(original));
    ImmersiveMediaFiles::Hold moved = std::move(second);
    EXPECT_TRUE(fs::exists(original));
    moved = ImmersiveMediaFiles::Hold();
    EXPECT_FALSE(fs::exists(original));
    EXPECT_FALSE(files->isHeld(original));
}

// At start, the loaders' own leftovers go (originals and staging), other downloads stay, and a
// second sweep in the same process touches nothing.
TEST_F(MediaFilesTest, LeftoversOfAnEndedProcessAreSweptOnce) {
    const fs::path leftover = ImmersiveMediaFiles::downloadRoot() / "ab12cd34-old.jpg";
    const fs::path staged = ImmersiveMediaFiles::stagingRoot() / "1f2e3d" / "photo.heic";
    const fs::path shared = ZorvaneShareClient::downloadDirectory() / "ab12cd34-shared.jpg";
    make(leftover);
    make(staged);
    make(shared);
    files->sweepLeftovers();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(staged.parent_path()));
    EXPECT_TRUE(fs::exists(shared));
    EXPECT_TRUE(fs::is_directory(ImmersiveMediaFiles::downloadRoot()));

    make(leftover);
    files->sweepLeftovers();
    EXPECT_TRUE(fs::exists(leftover));
}

}  // namespace
