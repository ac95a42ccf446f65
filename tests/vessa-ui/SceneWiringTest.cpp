/*
 * Checks that what reaches a window from outside ends up in its archive workspace: opened files,
 * exported archive requests, the first appearance and a restored scene. The scene model receives
 * the event, brings the Vessa section forward when an archive is concerned, and passes the work to
 * the workspace, whose stage or error is then awaited. Windows of one test share the fixture's
 * intents and log, and a scene identifier ties a window to its stored state. Much of this is
 * finished by queued work, so the tests wait on a condition instead of checking straight after the
 * call.
 */
#include "WorkspaceTestSupport.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/SceneWindowModel.hpp"

#include <QUrl>

#include <string>
#include <vector>

namespace kestrune {
namespace {

using namespace kestrune::testing;
using WindowSection = SceneWindowModel::Section;

// A window's root model joined to its archive workspace, as the application makes them.
class SceneWiring : public WorkspaceTest {
protected:
    // The scene is given a reference to the workspace, so the workspace is declared first: members
    // are destroyed in reverse order and the scene goes before it. Both live on the heap, which
    // keeps that reference good when a Window is returned by value.
    struct Window {
        std::unique_ptr<VessaPageModel> workspace;
        std::unique_ptr<SceneWindowModel> scene;
    };

    Window makeWindow() {
        Window window{makeModel(), nullptr};
        window.scene = std::make_unique<SceneWindowModel>(roots.root() / "scenes", &intents, &log);
        window.scene->setWorkspace(*window.workspace);
        window.scene->setScenePhase(SceneWindowModel::ScenePhase::active);
        return window;
    }

    // Declared before the log, whose sink appends to it, so it is built earlier and destroyed
    // later than the log.
    std::vector<std::string> lines;
    // The clock returns the same time point at each call, so elapsed time is zero and the expected
    // lines can be formatted with 0.
    StartupLog log{[] { return StartupLog::TimePoint{}; }, [this](std::string_view line) { lines.emplace_back(line); }};
    KestruneIntentNavigation intents;
};

TEST_F(SceneWiring, AnArchiveOpenedBeforeTheWindowIsBoundWaitsInConfirmOnTheVessaSection) {
    const fs::path archive = makeArchive(roots.root() / "Downloads" / "Holiday.vessa");
    auto window = makeWindow();
    // Starts on another section, so that ending on Vessa shows the open itself switched it.
    window.scene->selectSection(WindowSection::Photos);

    EXPECT_TRUE(window.scene->openExternalURL(QUrl::fromLocalFile(QString::fromStdString(archive.string()))));
    ASSERT_TRUE(waitForStage(*window.workspace, VessaTaskStage::confirm));
    EXPECT_EQ(window.workspace->currentTask()->kind, VessaTaskKind::vessaToPhotos);
    EXPECT_EQ(window.workspace->externalOpenRevision(), 1);
    EXPECT_EQ(window.scene->selectedSection(), WindowSection::Vessa);
    // Handed to the workspace, not listed on the page.
    EXPECT_TRUE(window.scene->openedPaths().isEmpty());

    // Binding later binds the browsing store to the window and keeps the Vessa section.
    window.scene->adoptSceneIdentifier(QString::fromStdString(Uuid::random().toString()));
    EXPECT_TRUE(window.workspace->restorationStore().has_value());
    EXPECT_EQ(window.scene->selectedSection(), WindowSection::Vessa);
}

TEST_F(SceneWiring, FilesHandedOverTogetherBecomeOneRestoreTask) {
    const fs::path one = makeArchive(roots.root() / "Downloads" / "One.vessa");
    const fs::path two = makeArchive(roots.root() / "Downloads" / "Two.vessa");
    auto window = makeWindow();
    window.scene->adoptSceneIdentifier(QString::fromStdString(Uuid::random().toString()));
    window.scene->selectSection(WindowSection::Photos);

    // As the command line or a second launch hands them over.
    window.scene->openPaths({QString::fromStdString(one.string()), QString::fromStdString(two.string())});
    ASSERT_TRUE(waitForStage(*window.workspace, VessaTaskStage::confirm));
    const VessaTask& task = *window.workspace->currentTask();
    EXPECT_EQ(task.kind, VessaTaskKind::vessaToPhotos);
    EXPECT_EQ(task.sourceLabel, "Files");
    EXPECT_EQ(task.itemCount, 2);
    // The order in which the paths were handed over is kept.
    EXPECT_EQ(window.workspace->pendingVessaFiles(), (std::vector<fs::path>{one, two}));
    // Two files in one hand-over raise the revision once, not once per file.
    EXPECT_EQ(window.workspace->externalOpenRevision(), 1);
    EXPECT_EQ(window.scene->selectedSection(), WindowSection::Vessa);
}

TEST_F(SceneWiring, AFileThatIsNoArchiveShowsTheWorkspaceErrorAndMakesNoTask) {
    auto window = makeWindow();
    window.scene->adoptSceneIdentifier(QString::fromStdString(Uuid::random().toString()));
    const fs::path zip = roots.root() / "Holiday.zip";
    writeFile(zip, std::string("PK"));

    // The error arrives later than this call, and the section still changes to Vessa, where the
    // error belongs.
    window.scene->openPaths({QString::fromStdString(zip.string())});
    ASSERT_TRUE(waitFor([&] { return window.workspace->hasLastError(); }));
    EXPECT_EQ(window.workspace->lastError(), "Could not open .vessa: file extension is not .vessa");
    EXPECT_FALSE(window.workspace->hasTask());
    EXPECT_EQ(window.scene->selectedSection(), WindowSection::Vessa);
}

TEST_F(SceneWiring, AnExportedArchiveRequestWaitsWhileTheWorkspaceIsBusyAndIsTakenWhenItIsNot) {
    const fs::path exported = makeArchive(roots.root() / "Exports" / "IMG_0100.vessa");
    auto window = makeWindow();
    window.scene->adoptSceneIdentifier(QString::fromStdString(Uuid::random().toString()));

    // An access request holds the workspace busy until the gate opens.
    TestGate gate;
    library.beforeAuthorization = [&] { gate.pass(); };
    window.workspace->requestPhotosAccess(std::function<void()>{});
    ASSERT_TRUE(gate.waitForArrivals(1));
    ASSERT_TRUE(window.workspace->isBusy());

    intents.post(KestruneIntentNavigation::ExportedArchive{exported});
    // Gives a queued delivery the chance to run. The request must still be in place afterwards:
    // taking it while the workspace is busy would lose the archive, as nothing would be left to
    // pick up later.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(intents.request().has_value());
    EXPECT_FALSE(window.workspace->archiveURL().isValid());

    gate.release();
    // The end of the access request alone must cause the pick-up; nothing is posted a second time.
    ASSERT_TRUE(waitFor([&] { return !intents.request().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return window.workspace->archiveURL().isValid(); }));
    EXPECT_EQ(window.scene->selectedSection(), WindowSection::Vessa);
    // Shown from the window's own kept copy, which holds the exported bytes.
    const fs::path kept = window.workspace->archiveURL().toLocalFile().toStdString();
    EXPECT_NE(kept, exported);
    EXPECT_EQ(readFile(kept), readFile(exported));
}

TEST_F(SceneWiring, TheFirstAppearanceReadsThePermissionOnceAfterTheAppearanceLine) {
    folderLibrary.setAuthorizationStatus(PhotoAuthorizationStatus::authorized);
    auto window = makeWindow();
    EXPECT_EQ(window.workspace->permission(), "notDetermined");

    // Two appearances are logged as two lines, but the list below holds a single begin and end
    // pair for the permission read, placed after both.
    window.scene->handleAppear();
    window.scene->handleAppear();
    ASSERT_TRUE(waitFor([&] { return window.workspace->permission() == "authorized"; }));
    // Lets work that is still queued run before the lines are compared, so a surplus refresh could
    // show up in them.
    QCoreApplication::processEvents();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         StartupLog::formatLine(0, startup_milestone::windowAppeared) + "\n",
                         StartupLog::formatLine(0, startup_milestone::windowAppeared) + "\n",
                         StartupLog::formatLine(0, startup_milestone::permissionRefreshBegin) + "\n",
                         StartupLog::formatLine(0, startup_milestone::permissionRefreshEnd) + "\n",
                     }));
}

TEST_F(SceneWiring, ARelaunchedWindowFindsItsSelectionAndArchiveAgain) {
    folderLibrary.setAuthorizationStatus(PhotoAuthorizationStatus::authorized);
    const std::string assetID = addLivePhoto();
    const QString sceneID = QString::fromStdString(Uuid::random().toString());
    {
        // The inner scope ends the first window completely. The second one shares no model with
        // it, only the scene identifier, so what it finds must have been stored outside the
        // window.
        auto window = makeWindow();
        window.scene->adoptSceneIdentifier(sceneID);
        // A new model reports notDetermined whatever the library says, until it reads the status.
        window.workspace->refreshPermission();
        window.workspace->chooseOutputFolder(outputFolder, false);
        window.workspace->prepareLivePhotoArchive(std::vector<std::string>{assetID});
        ASSERT_TRUE(waitForStage(*window.workspace, VessaTaskStage::confirm));
        window.workspace->startTask();
        ASSERT_TRUE(waitForStage(*window.workspace, VessaTaskStage::done));
        ASSERT_TRUE(window.workspace->archiveURL().isValid());
        window.workspace->closeTask();
    }
    auto window = makeWindow();
    window.scene->adoptSceneIdentifier(sceneID);
    ASSERT_TRUE(waitFor([&] { return window.workspace->hasSelectedAsset(); }));
    EXPECT_EQ(window.workspace->selectedAssetID().toStdString(), assetID);
    EXPECT_TRUE(window.workspace->archiveURL().isValid());
}

}  // namespace
}  // namespace kestrune
