/*
 * Drives a folder restore through the page model, from scan to final result, and checks both the
 * model's own record and what the sheet shows. Two outcomes are covered: a mixed folder, in which
 * one bad archive must not stop the good ones, and a folder with no archives at all. Control moves
 * by stage: the scan ends in confirm, the access request leads into the run, and the run ends in
 * done, so the checks on a stage first wait for it.
 */
#include "vessa/VessaWorkDirectories.hpp"
#include "WorkspaceTestSupport.hpp"

#include <sys/stat.h>

namespace kestrune {
namespace {

using namespace kestrune::testing;

using RestoreRun = WorkspaceTest;

TEST_F(RestoreRun, AFolderOfArchivesIsRestoredAndCheckedWhileADamagedOneFailsAlone) {
    const fs::path folder = roots.root() / "Archives to import";
    makeArchive(folder / "b2.vessa", "IMG_0002");
    // This one lies a level down and has an upper-case extension, so finding it proves that the
    // scan descends into subfolders and ignores the case of the suffix.
    makeArchive(folder / "sub" / "b10.VESSA", "IMG_0010");
    makeArchive(folder / "b5.vessa", "IMG_0005");
    // Cut short: the reader refuses it.
    fs::resize_file(folder / "b5.vessa", fs::file_size(folder / "b5.vessa") - 100);
    writeFile(folder / "notes.txt", "not an archive");
    makeArchive(folder / ".hidden.vessa");
    // Kept as a set, so the comparison with the library does not depend on import order.
    const auto expected = std::set{archiveDigests(folder / "b2.vessa"), archiveDigests(folder / "sub" / "b10.VESSA")};

    auto model = makeModel();
    model->handOffArchiveFolder(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));
    EXPECT_EQ(model->currentTask()->sourceLabel, "Archives to import");
    EXPECT_EQ(model->currentTask()->itemCount, 3);
    EXPECT_EQ(model->pendingVessaFiles(),
              (std::vector<fs::path>{folder / "b2.vessa", folder / "b5.vessa", folder / "sub" / "b10.VESSA"}));
    EXPECT_EQ(model->task()->itemsText(), "3 .vessa");
    // The model has not read the library's answer yet: it asks first, then starts.
    EXPECT_EQ(model->task()->startButtonTitle(), "Allow Photos Access & Start");
    model->requestPhotosAccessAndStart();
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::running));
    EXPECT_EQ(model->currentTask()->phase, "Importing into Photos");
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));

    const VessaTask& task = *model->currentTask();
    EXPECT_EQ(task.succeeded, 2);
    EXPECT_EQ(task.failed, 1);
    ASSERT_EQ(task.details.size(), 1u);
    EXPECT_EQ(task.details.front().rfind("b5.vessa: ", 0), 0u) << task.details.front();
    EXPECT_FALSE(task.error);
    // Beside the failure, not the check's claim: the failure's line.
    EXPECT_EQ(model->task()->resultLine().toStdString(), task.details.front());
    EXPECT_EQ(model->task()->doneOutcome(), VessaTaskModel::Outcome::FinishedWithFailures);
    EXPECT_EQ(libraryDigests(folderLibrary), expected);
    // The run's work folder and local copies are gone; the picked files are untouched.
    EXPECT_TRUE(names(VessaWorkDirectories::largeFilesRoot() / "BatchImports").empty());
    // The five entries are b2.vessa, b5.vessa, notes.txt, .hidden.vessa and sub; b10.VESSA sits
    // inside sub and is not counted.
    EXPECT_EQ(names(folder).size(), 5u);
    EXPECT_TRUE(model->lastOutputs().empty());
}

TEST_F(RestoreRun, AnEmptyFolderEndsWithItsOwnErrorLine) {
    const fs::path folder = roots.root() / "Empty";
    fs::create_directories(folder / "nothing here");
    auto model = makeModel();
    model->scanVessaFolder(folder);
    EXPECT_EQ(model->currentTask()->phase, "Looking for .vessa files…");
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));
    EXPECT_EQ(model->currentTask()->error, "No .vessa files were found in this folder.");
    // A scan that finds nothing leaves its phase text in place beside the error.
    EXPECT_EQ(model->currentTask()->phase, "Looking for .vessa files…");
    EXPECT_TRUE(model->pendingVessaFiles().empty());
    EXPECT_FALSE(model->hasOperation());
    EXPECT_EQ(model->task()->doneOutcomeTitle(), "Could not finish");
}

}  // namespace
}  // namespace kestrune
