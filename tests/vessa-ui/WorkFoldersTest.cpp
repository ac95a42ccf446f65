// The folders the archive tab works in: what a window holds goes with it, and what windows of
// killed processes left goes once a day old, unless another window still holds it.
#include "platform/files/WorkFolder.hpp"
#include "support/FolderAge.hpp"
#include "vessa/VessaWorkDirectories.hpp"
#include "WorkspaceTestSupport.hpp"

namespace kestrune {
namespace {

using namespace kestrune::testing;
using namespace std::chrono_literals;

using WorkFolders = WorkspaceTest;

constexpr const char* kWorkFolders[] = {"Imports", "PairSources", "VessaOutputs", "BatchImports", "PickedItems"};

// Every entry of the work folders, as "<work folder>/<name>".
std::vector<std::string> workLeftovers() {
    std::vector<std::string> found;
    for (const char* folder : kWorkFolders) {
        const fs::path path = VessaWorkDirectories::largeFilesRoot() / folder;
        std::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            found.push_back(std::string(folder) + "/" + it->path().filename().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string underWorkFolders(const fs::path& path) {
    return path.lexically_relative(VessaWorkDirectories::largeFilesRoot()).string();
}

TEST_F(WorkFolders, AWindowTakesTheFoldersItPackedAndOpenedInWithItWhenItCloses) {
    const auto [stillID, clipID] = addStillAndClip(folderLibrary, roots.root() / "camera-roll");

    // One window packs a pair picked in the library and then shows an archive exported to it.
    auto packing = makeModel();
    packing->chooseOutputFolder(outputFolder, false);
    packing->scanPhotoPairs({QString::fromStdString(stillID), QString::fromStdString(clipID)}, "metadata");
    ASSERT_TRUE(waitForStage(*packing, VessaTaskStage::confirm));
    packing->startTask();
    ASSERT_TRUE(waitForStage(*packing, VessaTaskStage::done));
    ASSERT_EQ(packing->currentTask()->succeeded, 1);
    packing->openArchive(makeArchive(roots.root() / "exports" / "export.vessa"));
    ASSERT_TRUE(waitFor([&] { return packing->archivePath().has_value(); }));
    // Another window holds an archive opened from outside, waiting for confirmation.
    auto opening = makeModel();
    opening->openExternalArchive(makeArchive(roots.root() / "Downloads" / "Holiday.vessa"));
    ASSERT_TRUE(waitForStage(*opening, VessaTaskStage::confirm));
    const std::string openingHolds = underWorkFolders(*opening->pendingStaging());

    const std::vector<std::string> held = {
        underWorkFolders(packing->archivePath()->parent_path()),
        openingHolds,
        underWorkFolders(*packing->pendingStaging()),
    };
    // The pack run's own folder went when the run ended: its archive is in the output folder.
    EXPECT_FALSE(fs::exists(*packing->lastOutputDirectory()));
    auto sorted = held;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(workLeftovers(), sorted);
    EXPECT_TRUE(held[0].starts_with("Imports/") && held[1].starts_with("Imports/")) << held[0] << " " << held[1];
    EXPECT_TRUE(held[2].starts_with("PairSources/")) << held[2];

    packing.reset();
    EXPECT_EQ(workLeftovers(), std::vector<std::string>{openingHolds});
    opening.reset();
    EXPECT_TRUE(workLeftovers().empty());
    // What the user asked for stays.
    expectVerifies(outputFolder / "IMG_0042.vessa");
}

TEST_F(WorkFolders, ANewWindowSweepsTheLeftoversOfKilledOnesThatAreADayOldAndHeldByNone) {
    // A live window that holds an archive opened from outside, unchanged for more than a day; its
    // pack run's own folder went when the run ended.
    const auto [photo, movie] = writePair(roots.root() / "picked", "IMG_0001");
    auto holding = makeModel();
    holding->chooseOutputFolder(outputFolder, false);
    holding->scanPairs({photo, movie}, false, FinderPairingMode::metadata);
    ASSERT_TRUE(waitForStage(*holding, VessaTaskStage::confirm));
    holding->startTask();
    ASSERT_TRUE(waitForStage(*holding, VessaTaskStage::done));
    holding->openExternalArchive(makeArchive(roots.root() / "Downloads" / "Holiday.vessa"));
    ASSERT_TRUE(waitForStage(*holding, VessaTaskStage::confirm));
    EXPECT_FALSE(fs::exists(*holding->lastOutputDirectory()));
    const std::vector<fs::path> held = {*holding->pendingStaging()};
    for (const auto& folder : held) setLastChanged(folder, kAbandonedWorkFolderAge + 1h);

    struct Case {
        const char* what;
        std::chrono::seconds age;
        bool ourName;
        bool removed;
    };
    const Case cases[] = {
        {"a day-old folder of ours", kAbandonedWorkFolderAge + 1h, true, true},
        {"a folder of ours changed less than a day ago", kAbandonedWorkFolderAge - 1h, true, false},
        {"a day-old folder of another name", kAbandonedWorkFolderAge + 1h, false, false},
    };
    std::vector<std::pair<fs::path, const Case*>> leftovers;
    for (const char* folder : kWorkFolders) {
        for (const auto& c : cases) {
            const fs::path leftover =
                VessaWorkDirectories::largeFilesRoot() / folder / (c.ourName ? Uuid::random().toString() : "notes");
            fs::create_directories(leftover / "0");
            writeFile(leftover / "0" / "IMG_0001.MOV", "half a copy");
            setLastChanged(leftover, c.age);
            leftovers.emplace_back(leftover, &c);
        }
    }

    auto next = makeModel();
    ASSERT_TRUE(waitFor([&] {
        return std::none_of(leftovers.begin(), leftovers.end(),
                            [](const auto& l) { return l.second->removed && fs::exists(l.first); });
    }));
    // Its sweep has ended once the window is gone: its own folders go with it, and it held none.
    next.reset();
    for (const auto& [leftover, c] : leftovers) {
        EXPECT_EQ(!fs::exists(leftover), c->removed) << c->what << ": " << underWorkFolders(leftover);
        if (!c->removed) {
            EXPECT_EQ(listTree(leftover), (std::vector<std::string>{"0", "0/IMG_0001.MOV"})) << c->what;
        }
    }
    for (const auto& folder : held) EXPECT_FALSE(listTree(folder).empty()) << underWorkFolders(folder);
    // The window that holds them still works with them.
    holding->requestPhotosAccessAndStart();
    ASSERT_TRUE(waitFor([&] { return holding->currentTask()->stage == VessaTaskStage::done; }));
    EXPECT_EQ(holding->currentTask()->succeeded, 1);
}

}  // namespace
}  // namespace kestrune
