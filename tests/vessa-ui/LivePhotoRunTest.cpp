/*
 * Runs Live Photo packing through the page model, from the pick to the archives on disk. A pick
 * produces a task in the confirm stage, an output folder is chosen, the run starts, and the tests
 * wait for the done stage before they look at counts and files. One pick also becomes the tab's
 * selection, with a preview and a private archive in the scene's store, while several picks leave
 * only the files in the output folder. The preview is checked both directly through its image
 * provider and as drawn by a QML scene.
 */
#include "archive/KestruneError.hpp"
#include "vessa/VessaBrowsingStore.hpp"
#include "vessa/ui/VessaPreviewImageProvider.hpp"
#include "platform/files/SafeFile.hpp"
#include "support/FileModes.hpp"
#include "support/ScopedUmask.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "WorkspaceTestSupport.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <unistd.h>

namespace kestrune {
namespace {

using namespace kestrune::testing;

using LivePhotoRun = WorkspaceTest;

TEST_F(LivePhotoRun, OnePickedLivePhotoIsSelectedPreviewedPackedAndKept) {
    // Fixes the umask so that the mode checks below don't depend on who runs the test. With 022 a
    // file created as 0666 ends up 0644, which is expected of the user's copy, while the private
    // archive must be 0600 regardless.
    const ScopedUmask mask(022);
    const std::string id = addLivePhoto("IMG_0001.HEIC");
    auto model = makeModel();
    model->bindBrowsingStore("scene-one", std::nullopt);
    model->handOffLivePhotos({QString::fromStdString(id)});
    // The hand-off returns before a task exists, so the confirm stage has to be waited for.
    // prepareLivePhotoArchive, used in the other tests, has its task ready on return.
    EXPECT_FALSE(model->hasTask());
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));
    EXPECT_EQ(model->selectedAssetID().toStdString(), id);
    EXPECT_EQ(model->selectedAssetName(), "IMG_0001.HEIC");
    EXPECT_EQ(model->currentTask()->itemCount, 1);
    EXPECT_EQ(model->task()->sourceLabel(), "Photos");

    ASSERT_TRUE(waitFor([&] { return !model->selectedAssetPreview().isEmpty(); }));
    EXPECT_EQ(images.requestedSizes.back(), QSize(1400, 1400));
    const QImage preview = model->selectedAssetPreviewImage();
    EXPECT_EQ(preview.pixelColor(0, 0).rgb(), TestPhotoImageManager::colourFor(id).rgb());
    VessaPreviewImageProvider provider;
    QSize size;
    const QString source = model->selectedAssetPreview();
    // A QML engine hands a provider only the part of the URL after the provider's name. The prefix
    // is stripped here to make the same request by hand.
    const QImage served =
        provider.requestImage(source.mid(QStringLiteral("image://kestrune-preview/").size()), &size, QSize());
    EXPECT_EQ(served, preview);

    // No output folder yet: Start does nothing.
    model->startTask();
    EXPECT_EQ(model->currentTask()->stage, VessaTaskStage::confirm);
    // Passing true starts the waiting task as soon as the folder is set, so the stage is already
    // running when the call returns.
    model->chooseOutputFolder(outputFolder, true);
    EXPECT_EQ(model->currentTask()->stage, VessaTaskStage::running);
    EXPECT_TRUE(model->isBusy());
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));

    const VessaTask& task = *model->currentTask();
    EXPECT_EQ(task.succeeded, 1);
    EXPECT_EQ(task.failed, 0);
    EXPECT_EQ(task.current, 1);
    // The finished task must drop its progress state: no current item name and a fraction of 0,
    // while the counter stays at the last item.
    EXPECT_FALSE(task.currentName);
    EXPECT_EQ(task.itemFraction, 0);
    EXPECT_EQ(model->task()->resultLine(), "Saved to Out");
    EXPECT_EQ(names(outputFolder), std::vector<std::string>{"IMG_0001.vessa"});
    expectVerifies(outputFolder / "IMG_0001.vessa");

    // The run's own archive is the tab's archive, kept privately in the scene's store; the copy in
    // the output folder is the user's, and the one listed for sharing.
    ASSERT_TRUE(model->archivePath());
    const VessaBrowsingStore store("scene-one");
    EXPECT_EQ(model->archivePath()->parent_path(), store.filesDirectory());
    // The stored name continues after the dash, unlike the plain IMG_0001.vessa in the output
    // folder, so the test compares only the beginning.
    EXPECT_TRUE(model->archiveFileName().startsWith("IMG_0001-"));
    EXPECT_EQ(modeOf(*model->archivePath()), 0600u);
    EXPECT_EQ(modeOf(outputFolder / "IMG_0001.vessa"), 0644u);
    EXPECT_EQ(model->lastOutputs(), std::vector<fs::path>{outputFolder / "IMG_0001.vessa"});
    EXPECT_EQ(model->archiveUserCopy(), outputFolder / "IMG_0001.vessa");
    expectVerifies(*model->archivePath());
    EXPECT_TRUE(model->task()->canShareOutputs());
    // The run keeps no other copy.
    ASSERT_TRUE(model->lastOutputDirectory());
    EXPECT_FALSE(fs::exists(*model->lastOutputDirectory()));
}

TEST_F(LivePhotoRun, AnImageBoundToThePreviewShowsIt) {
    const std::string id = addLivePhoto("IMG_0001.HEIC");
    // The model is declared before the harness and so destroyed after it, which keeps it alive for
    // as long as the QML scene is bound to it.
    auto model = makeModel();
    QmlTestHarness harness;
    VessaPageModel::installImageProvider(harness.engine());
    ASSERT_TRUE(harness.loadSource(R"(
        import QtQuick
        import Kestrune.Ui
        Item {
            id: root
            required property VessaPageModel viewModel
            implicitWidth: 200; implicitHeight: 200
            Image {
                objectName: "preview"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                source: root.viewModel.selectedAssetPreview
            }
        })",
                                   {{"viewModel", QVariant::fromValue(model.get())}}));
    QQuickItem* image = harness.item("preview");
    model->prepareLivePhotoArchive({id});
    // Status 1 is Image.Ready. The painted width is waited for as well, since the shot is only
    // meaningful once the picture has been laid out at the item's 200 pixels.
    ASSERT_TRUE(harness.waitFor([&] { return image->property("status").toInt() == 1 && image->property("paintedWidth").toInt() == 200; }));
    // PreserveAspectFit scales a 4:3 picture into the 200 by 200 item as 200 by 150. That leaves
    // bands of 25 above and below, so the pixel at (100, 100) lies well inside the picture.
    EXPECT_EQ(image->property("paintedHeight").toInt(), 150);
    const QImage shot = harness.screenshot("workspace-preview");
    EXPECT_EQ(shot.pixelColor(100, 100).rgb(), TestPhotoImageManager::colourFor(id).rgb());
}

TEST_F(LivePhotoRun, UnreadablePicksAreSkippedAndTheOthersPacked) {
    const std::string first = addLivePhoto("IMG_0001.HEIC");
    const std::string second = addLivePhoto("IMG_0002.HEIC");
    const std::string gone = addLivePhoto("IMG_0003.HEIC");
    // Removes the asset's files but keeps its ID, so the pick names something that can no longer
    // be read. It sits between two good picks to show that the run carries on past it.
    fs::remove_all(folderLibrary.root() / "assets" / gone.substr(0, gone.find('/')));

    auto model = makeModel();
    model->chooseOutputFolder(outputFolder, false);
    model->prepareLivePhotoArchive({first, gone, second});
    const VessaTask& task = *model->currentTask();
    EXPECT_EQ(task.stage, VessaTaskStage::confirm);
    EXPECT_EQ(task.itemCount, 2);
    EXPECT_EQ(task.skipped, 1);
    EXPECT_EQ(task.details, std::vector<std::string>{KestruneError::noLivePhotoFound().errorDescription()});
    // With two readable picks there is no single asset to show, so none is selected, and later the
    // tab has no archive either.
    EXPECT_FALSE(model->hasSelectedAsset());

    model->startTask();
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));
    // The task is read again through currentTask() rather than through the reference taken before
    // the run. The skip counted while preparing must survive into the final tally.
    EXPECT_EQ(model->currentTask()->succeeded, 2);
    EXPECT_EQ(model->currentTask()->skipped, 1);
    // Several Live Photos are moved out of the run's folder: what is listed is in the output folder.
    EXPECT_EQ(model->lastOutputs(),
              (std::vector<fs::path>{outputFolder / "IMG_0001.vessa", outputFolder / "IMG_0002.vessa"}));
    ASSERT_TRUE(model->lastOutputDirectory());
    EXPECT_FALSE(fs::exists(*model->lastOutputDirectory()));
    EXPECT_FALSE(model->archivePath());
}

// A stored archive name with a leading dot is refused on restore, so the dot has to go when the
// archive is named. Here .x.HEIC gives x.vessa in the output folder and a name starting with x- in
// the store.
TEST_F(LivePhotoRun, APhotoNamedWithALeadingDotGivesVisibleArchivesThatSurviveARelaunch) {
    const std::string id = addLivePhoto(".x.HEIC");
    {
        auto model = makeModel();
        model->bindBrowsingStore("scene-dot", std::nullopt);
        model->chooseOutputFolder(outputFolder, false);
        model->prepareLivePhotoArchive({id});
        model->startTask();
        ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));
        EXPECT_EQ(model->currentTask()->succeeded, 1);
        ASSERT_TRUE(model->archivePath());
        EXPECT_NE(model->archiveFileName().front(), '.');
        EXPECT_EQ(names(outputFolder), std::vector<std::string>{"x.vessa"});
    }
    auto relaunched = makeModel();
    relaunched->bindBrowsingStore("scene-dot", std::nullopt);
    relaunched->restoreBrowsingState();
    ASSERT_TRUE(relaunched->archivePath());
    EXPECT_TRUE(relaunched->archiveFileName().startsWith("x-"));
}

}  // namespace
}  // namespace kestrune
