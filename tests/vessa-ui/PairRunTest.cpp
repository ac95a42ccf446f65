/*
 * Runs the packing of separate photo and movie files into archives, from files, folders and
 * library items. A scan runs in the background and moves the task from preparing to confirm, where
 * the matched pairs and the skipped files are known. Starting needs an output folder and at least
 * one pair, and leads through running to done. Library items are first exported to a staging
 * folder that belongs to the task and goes away when the task is closed or stopped. The tests poll
 * for these changes because work goes on after the calls return.
 */
#include "platform/files/SafeFile.hpp"
#include "support/FileModes.hpp"
#include "vessa/VessaWorkDirectories.hpp"
#include "WorkspaceTestSupport.hpp"

namespace kestrune {
namespace {

using namespace kestrune::testing;

using PairRun = WorkspaceTest;

// The hand-off from the file picker takes file URLs, whereas scanPairs takes plain paths.
QUrl url(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

TEST_F(PairRun, PickedFilesAreConfirmedPackedVerifiedAndSavedToTheChosenFolder) {
    const auto [photo, movie] = writePair(roots.root() / "picked", "IMG_0001");
    auto model = makeModel();
    model->handOffPairFiles({url(photo), url(movie)});
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));
    VessaTaskModel& sheet = *model->task();
    EXPECT_EQ(sheet.kind(), VessaTaskModel::Kind::PairToVessa);
    EXPECT_EQ(sheet.title(), "Photo + Video → .vessa");
    EXPECT_EQ(sheet.sourceLabel(), "Files");
    EXPECT_EQ(sheet.itemsText(), "2 media file(s) · 1 pair(s) ready · 0 skipped");
    EXPECT_EQ(sheet.confirmFooter(), "Each matched Live Photo pair will be written as one verified .vessa archive.");
    EXPECT_EQ(sheet.matchedPairs(), QStringList{"IMG_0001.HEIC + IMG_0001.MOV"});
    // No folder has been chosen yet, so the button offers to choose one and start in a single
    // step. The chooseOutputFolder call with true below does the same.
    EXPECT_EQ(sheet.startButtonTitle(), "Choose Output Folder & Start");
    // The picked files were only read: the scan's staging folder stays empty.
    ASSERT_TRUE(model->pendingStaging());
    EXPECT_TRUE(names(*model->pendingStaging()).empty());

    std::vector<std::string> seen;
    // Collects the texts shown at each change while the task runs. The first must already read 1 /
    // 1 with nothing succeeded: the counter names the item being worked on, and the tally moves
    // only when an item ends.
    QObject::connect(&sheet, &VessaTaskModel::changed, [&] {
        if (sheet.stage() == VessaTaskModel::Stage::Running) seen.push_back(sheet.counterText().toStdString() + " " + sheet.tallyText().toStdString());
    });
    model->chooseOutputFolder(outputFolder, true);
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "1 / 1 Succeeded 0 · Failed 0 · Skipped 0");
    EXPECT_EQ(sheet.doneOutcomeTitle(), "Finished");
    EXPECT_EQ(sheet.tallyText(), "Succeeded 1 · Failed 0 · Skipped 0");
    EXPECT_EQ(sheet.resultLine(), "Saved to Out");
    EXPECT_EQ(names(outputFolder), std::vector<std::string>{"IMG_0001.vessa"});
    expectVerifies(outputFolder / "IMG_0001.vessa");
    // The first resource in the manifest is the photo, and its length must equal the size of the
    // picked file.
    EXPECT_EQ(readFile(photo).size(), VessaReader(outputFolder / "IMG_0001.vessa").manifest().resources.front().length);
}

TEST_F(PairRun, FoldersArePairedAndTheLeftoversAreSkipped) {
    const fs::path a = roots.root() / "A";
    const fs::path b = roots.root() / "B";
    writePair(a, "IMG_0001");
    // Uses the same base name as the pair in A. Both pairs must be packed, so neither the matching
    // nor the naming of outputs may let one replace the other.
    writePair(b / "nested", "IMG_0001");
    // A still with a fresh random identifier matches no movie. The counts expected below follow: 2
    // + 2 + 1 = 5 media files, 2 pairs and 1 skipped.
    writeFile(b / "IMG_0002.HEIC", heicStill(livePhotoStill(Uuid::random().toString())));
    auto model = makeModel();
    model->chooseOutputFolder(outputFolder, false);
    model->scanPairs({a, b}, true, FinderPairingMode::metadata);
    // The preparing stage is set before scanPairs returns, so the page is busy from the first
    // moment and the source label already lists both folders.
    EXPECT_EQ(model->currentTask()->stage, VessaTaskStage::preparing);
    EXPECT_EQ(model->currentTask()->phase, "Matching media files…");
    EXPECT_EQ(model->currentTask()->sourceLabel, "A, B");
    EXPECT_TRUE(model->isBusy());
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));
    EXPECT_EQ(model->currentTask()->itemCount, 2);
    EXPECT_EQ(model->task()->itemsText(), "5 media file(s) · 2 pair(s) ready · 1 skipped");

    model->startTask();
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));
    const VessaTask& task = *model->currentTask();
    EXPECT_EQ(task.succeeded, 2);
    EXPECT_EQ(task.skipped, 1);
    ASSERT_EQ(task.details.size(), 1u);
    // What the scan could not pair becomes the task's details, so the reason for the skip can
    // still be read after the run.
    EXPECT_EQ(task.details, task.pairScan->issues);
    EXPECT_EQ(model->lastOutputs().size(), 2u);
    ASSERT_TRUE(model->lastOutputDirectory());
    EXPECT_FALSE(fs::exists(*model->lastOutputDirectory()));
}

TEST_F(PairRun, APhotoAndMovieThatDoNotPairLeaveOnlyCancel) {
    // Both files share a name but carry different random identifiers. In metadata mode the
    // embedded identifiers decide, so the equal names must not make them a pair.
    const auto [photo, movie] =
        writePair(roots.root() / "odd", "IMG_0001", Uuid::random().toString(), Uuid::random().toString());
    auto model = makeModel();
    model->chooseOutputFolder(outputFolder, false);
    model->scanPairs({photo, movie}, false, FinderPairingMode::metadata);
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));
    const VessaTask& task = *model->currentTask();
    EXPECT_EQ(task.itemCount, 0);
    ASSERT_EQ(task.pairScan->issues.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The rest
    // of the message holds the random identifiers and changes on each run.
    EXPECT_EQ(task.pairScan->issues.front().rfind(
                  "FINDER_PAIR_METADATA_MISMATCH: The embedded Live Photo identifiers do not match (photo: ", 0),
              0u)
        << task.pairScan->issues.front();
    EXPECT_EQ(model->task()->startButton(), VessaTaskModel::StartButton::None);
    EXPECT_EQ(model->task()->confirmFooter(), "Batch pack found no valid Live Photo pairs.");
    // With no pair ready, startTask must leave the task in confirm even though an output folder is
    // set.
    model->startTask();
    EXPECT_EQ(model->currentTask()->stage, VessaTaskStage::confirm);
    EXPECT_TRUE(names(outputFolder).empty());
}

// A listener that calls startTask from within the change signal re-enters the model while a start
// may still be under way. The model must accept only the first start, or the pair would be packed
// more than once.
TEST_F(PairRun, StartingAgainFromAChangeNotificationRunsTheTaskOnce) {
    const auto [photo, movie] = writePair(roots.root() / "picked", "IMG_0001");
    auto model = makeModel();
    model->chooseOutputFolder(outputFolder, false);
    model->scanPairs({photo, movie}, false, FinderPairingMode::metadata);
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));
    int starts = 0;
    QObject::connect(model.get(), &VessaPageModel::taskChanged, [&] {
        ++starts;
        // The cap ends the recursion if each start were to cause another notification. The count
        // is then 100 or more and the check below fails, instead of the stack running out.
        if (starts < 100) model->startTask();
    });
    model->startTask();
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));
    EXPECT_LT(starts, 100);
    EXPECT_EQ(model->currentTask()->succeeded, 1);
    EXPECT_EQ(names(outputFolder), std::vector<std::string>{"IMG_0001.vessa"});
}

TEST_F(PairRun, ItemsPickedInTheLibraryAreStagedPairedAndPacked) {
    const auto [stillID, clipID] = addStillAndClip(folderLibrary, roots.root() / "camera-roll");

    auto model = makeModel();
    model->chooseOutputFolder(outputFolder, false);
    model->handOffPhotoPairs({QString::fromStdString(stillID), QString::fromStdString(clipID)});
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));
    EXPECT_EQ(model->currentTask()->sourceLabel, "Photos");
    EXPECT_EQ(model->currentTask()->itemCount, 1);
    ASSERT_TRUE(model->pendingStaging());
    const fs::path staging = *model->pendingStaging();
    EXPECT_EQ(staging.parent_path(), VessaWorkDirectories::largeFilesRoot() / "PairSources");
    // Each picked item is staged in its own folder, numbered by its place in the pick from 0, so
    // items with equal file names cannot collide.
    EXPECT_EQ(names(staging / "0"), std::vector<std::string>{"IMG_0042.heic"});
    EXPECT_EQ(names(staging / "1"), std::vector<std::string>{"IMG_0042.mov"});

    model->startTask();
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));
    EXPECT_EQ(model->currentTask()->succeeded, 1);
    expectVerifies(outputFolder / "IMG_0042.vessa");
    // Closing the finished task removes what was staged for it.
    model->closeTask();
    // The folder may be deleted after closeTask returns, so its absence is polled for.
    ASSERT_TRUE(waitFor([&] { return !fs::exists(staging); }));
}

TEST_F(PairRun, StoppingAScanRemovesTheTaskAndItsStagingFolder) {
    const auto [stillID, clipID] = addStillAndClip(folderLibrary, roots.root() / "camera-roll");
    TestGate gate;
    // Holds the export just before a resource is written, which keeps the scan in progress for as
    // long as the test needs.
    library.beforeWrite = [&](const AssetResource&) { gate.pass(); };

    auto model = makeModel();
    model->scanPhotoPairs({QString::fromStdString(stillID), QString::fromStdString(clipID)}, "metadata");
    ASSERT_TRUE(gate.waitForArrivals(1));
    // The arrival at the gate doesn't by itself show that the model has published the staging
    // path, so that is waited for separately. The path is copied because the model forgets it
    // after the stop.
    ASSERT_TRUE(waitFor([&] { return model->pendingStaging().has_value(); }));
    const fs::path staging = *model->pendingStaging();
    // Busy: other picks are ignored meanwhile.
    model->prepareVessaImport(std::vector<fs::path>{roots.root() / "a.vessa"});
    EXPECT_EQ(model->currentTask()->kind, VessaTaskKind::pairToVessa);
    // The stop is requested while the writer is still held, so it takes effect in the middle of
    // the scan. The gate must then be released, or the held export could never return and let the
    // task end.
    model->stopTask();
    gate.release();
    ASSERT_TRUE(waitFor([&] { return !model->hasTask(); }));
    EXPECT_FALSE(model->hasOperation());
    EXPECT_FALSE(model->pendingStaging());
    ASSERT_TRUE(waitFor([&] { return !fs::exists(staging); }));
}

}  // namespace
}  // namespace kestrune
