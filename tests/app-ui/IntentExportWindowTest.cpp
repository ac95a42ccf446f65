// The export intent in the program's window: the Live Photo selected on the Vessa page comes back
// as a verified archive that the same page shows.
#include "app-ui/ProgramWindow.hpp"
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/ArchiveFixtures.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "vessa/ui/VessaPageModel.hpp"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;
using Outcome = KestruneIntentService::Outcome;

// Runs the export service beside a real program window, with both using the same photo library,
// services and navigation object. The test puts a Live Photo into the library, selects it on the
// Vessa page and asks the service to export it. The selection reaches the service through the
// process-wide Live Photo context, and the result returns to the window as a navigation request
// that the page takes. The exported file, the page's own copy and a screenshot are then checked in
// that order.
class IntentExportWindow : public ShareModelFixture {
protected:
    void SetUp() override {
        fs::create_directories(roots.root() / "library");
        library_.setAuthorizationStatus(PhotoAuthorizationStatus::authorized);
        ASSERT_NO_FATAL_FAILURE(program_.open({roots.root() / "SceneWindows.json", roots.root() / "restoration",
                                               &intents_, &log_, &library_, &services},
                                              service_));
        program_.window()->requestActivate();
        // An active window is not enough: the scene identifier must be set as well, because
        // TearDown clears the shared context under it.
        ASSERT_TRUE(waitFor([&] { return program_.window()->isActive() && !model().sceneIdentifier().isEmpty(); }));
    }
    void TearDown() override {
        // The context outlives the fixture, so a selection left in it would reach later tests. The
        // guard covers a SetUp that failed before there was a model to ask.
        if (program_.isOpen()) KestruneLivePhotoContext::shared().clear(model().sceneIdentifier().toStdString());
    }

    SceneWindowModel& model() const { return *program_.application().model(0); }
    VessaPageModel& workspace() const { return *program_.application().workspace(0); }
    QQuickItem* item(const QString& name) const { return program_.find(name, true); }

    std::string addLivePhoto(const std::string& photoName) {
        const fs::path folder = roots.root() / "camera";
        fs::create_directories(folder);
        const std::string id = Uuid::random().toString();
        // The picture and the movie get the same random identifier, which makes them one Live
        // Photo. The name in the library comes from photoName and not from the source.JPG on disk.
        writeFile(folder / "source.JPG", jpegPicture(quarteredPicture(QSize(64, 48)), 1, id));
        writeFile(folder / "source.MOV", livePhotoMovie(id, std::nullopt, 64 * 1024));
        AssetCreationRequest request;
        request.creationDate = Date{1622541600};
        request.resources = {
            {AssetResourceType::photo, folder / "source.JPG", photoName, "public.jpeg"},
            {AssetResourceType::pairedVideo, folder / "source.MOV", "IMG_0001.MOV", "com.apple.quicktime-movie"}};
        return library_.createAsset(request);
    }

    // A fixed clock and a sink that discards its text keep the start-up log silent.
    StartupLog log_{[] { return StartupLog::TimePoint{}; }, [](std::string_view) {}};
    KestruneIntentNavigation intents_;
    FolderPhotoLibrary library_{roots.root() / "library"};
    KestruneIntentService service_{{services, [this]() -> PhotoLibrary& { return library_; }, [] { return false; },
                                    intents_, KestruneLivePhotoContext::shared(), roots.root() / "exports"}};
    // Declared last, so the window is destroyed before the library, log and navigation object it
    // was given pointers to.
    ProgramWindow program_;
};

TEST_F(IntentExportWindow, TheExportedArchiveOpensVerifiedOnTheVessaPage) {
    const std::string id = addLivePhoto("IMG_0042.JPG");
    program_.click(QStringLiteral("sectionButton.vessa"));
    ASSERT_TRUE(waitFor([&] { return model().selectedSection() == SceneWindowModel::Section::Vessa; }));
    // Selected as a pick in Photos leaves it once its task sheet is closed.
    workspace().prepareLivePhotoArchive(QStringList{QString::fromStdString(id)});
    ASSERT_TRUE(waitFor([&] { return workspace().hasTask(); }));
    // Closing the task sheet leaves the selection in place, and the next wait sees it arrive in
    // the shared context.
    workspace().closeTask();
    ASSERT_TRUE(waitFor([&] { return KestruneLivePhotoContext::shared().entity().has_value(); }));
    // No archive is shown yet, so the one found later must come from the export.
    EXPECT_EQ(item(QStringLiteral("kestrune.verifiedArchive")), nullptr);

    std::optional<Outcome> outcome;
    // The arguments are empty, so the service has to take its Live Photo from the context.
    service_.perform(KestruneIntentService::Method::exportLivePhoto, {},
                     [&outcome](const Outcome& answer) { outcome = answer; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->errorName.isEmpty()) << outcome->message.toStdString();
    // The second value is the path of the archive. A missing value would give an empty path, which
    // cannot verify.
    const fs::path exported = outcome->values.value(1).toString().toStdString();
    expectArchiveVerifies(exported);

    // The window that showed the Live Photo takes the request and shows the archive, verified.
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("kestrune.verifiedArchive")) != nullptr; }));
    // An empty request means that the window has taken it, so it will not be acted on twice.
    EXPECT_EQ(intents_.request(), std::nullopt);
    EXPECT_EQ(model().selectedSection(), SceneWindowModel::Section::Vessa);
    ASSERT_TRUE(workspace().archivePath().has_value());
    // The page keeps a copy of its own: the same bytes.
    EXPECT_EQ(readFile(*workspace().archivePath()), readFile(exported));
    expectArchiveVerifies(*workspace().archivePath());
    QDir().mkpath(screenshotDirectory());
    const QImage shot = program_.window()->grabWindow();
    // Saved before the check, so the picture is there to look at when the check fails.
    shot.save(screenshotDirectory() + QStringLiteral("/intent-export-window.png"));
    EXPECT_TRUE(showsItem(shot, item(QStringLiteral("kestrune.verifiedArchive"))));
}

}  // namespace
}  // namespace kestrune
