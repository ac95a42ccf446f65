// The export intent in the program's window: the Live Photo selected on the Vessa page comes back
// as a verified archive that the same page shows.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/KestruneApplication.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/ArchiveFixtures.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "workspace/ui/IOSProbeViewModel.hpp"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;
using Outcome = KestruneIntentService::Outcome;

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

class IntentExportWindow : public ShareModelFixture {
protected:
    void SetUp() override {
        fs::create_directories(roots.root() / "library");
        library_.setAuthorizationStatus(PhotoAuthorizationStatus::authorized);
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QObject::connect(&engine_, &QQmlEngine::warnings, [](const QList<QQmlError>& list) {
            for (const auto& warning : list) ADD_FAILURE() << "QML warning: " << warning.toString().toStdString();
        });
        application_ = std::make_unique<KestruneApplication>(
            engine_, KestruneApplication::Storage{roots.root() / "SceneWindows.json", roots.root() / "restoration",
                                                  &intents_, &log_, &library_, &services});
        ASSERT_NE(application_->openWindow(), nullptr) << application_->loadErrors().toStdString();
        application_->serve(service_);
        window_ = application_->window(0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 30000));
        window_->requestActivate();
        ASSERT_TRUE(waitFor([&] { return window_->isActive() && !model().sceneIdentifier().isEmpty(); }));
    }
    void TearDown() override {
        if (application_) KestruneLivePhotoContext::shared().clear(model().sceneIdentifier().toStdString());
    }

    SceneWindowModel& model() const { return *application_->model(0); }
    IOSProbeViewModel& workspace() const { return *application_->workspace(0); }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    void click(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        QTest::mouseClick(window_, Qt::LeftButton, {}, found->mapToScene(found->boundingRect().center()).toPoint());
    }

    std::string addLivePhoto(const std::string& photoName) {
        const fs::path folder = roots.root() / "camera";
        fs::create_directories(folder);
        const std::string id = Uuid::random().toString();
        writeFile(folder / "source.JPG", jpegPicture(quarteredPicture(QSize(64, 48)), 1, id));
        writeFile(folder / "source.MOV", livePhotoMovie(id, std::nullopt, 64 * 1024));
        AssetCreationRequest request;
        request.creationDate = Date{1622541600};
        request.resources = {
            {AssetResourceType::photo, folder / "source.JPG", photoName, "public.jpeg"},
            {AssetResourceType::pairedVideo, folder / "source.MOV", "IMG_0001.MOV", "com.apple.quicktime-movie"}};
        return library_.createAsset(request);
    }

    StartupLog log_{[] { return StartupLog::TimePoint{}; }, [](std::string_view) {}};
    KestruneIntentNavigation intents_;
    FolderPhotoLibrary library_{roots.root() / "library"};
    KestruneIntentService service_{{services, [this]() -> PhotoLibrary& { return library_; }, [] { return false; },
                                    intents_, KestruneLivePhotoContext::shared(), roots.root() / "exports"}};
    QQmlEngine engine_;
    std::unique_ptr<KestruneApplication> application_;
    QQuickWindow* window_ = nullptr;
};

TEST_F(IntentExportWindow, TheExportedArchiveOpensVerifiedOnTheVessaPage) {
    const std::string id = addLivePhoto("IMG_0042.JPG");
    click(QStringLiteral("sectionButton.vessa"));
    ASSERT_TRUE(waitFor([&] { return model().selectedSection() == SceneWindowModel::Section::Vessa; }));
    // Selected as a pick in Photos leaves it once its task sheet is closed.
    workspace().prepareLivePhotoArchive(QStringList{QString::fromStdString(id)});
    ASSERT_TRUE(waitFor([&] { return workspace().hasTask(); }));
    workspace().closeTask();
    ASSERT_TRUE(waitFor([&] { return KestruneLivePhotoContext::shared().entity().has_value(); }));
    EXPECT_EQ(item(QStringLiteral("kestrune.verifiedArchive")), nullptr);

    std::optional<Outcome> outcome;
    service_.perform(KestruneIntentService::Method::exportLivePhoto, {},
                     [&outcome](const Outcome& answer) { outcome = answer; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->errorName.isEmpty()) << outcome->message.toStdString();
    const fs::path exported = outcome->values.value(1).toString().toStdString();
    expectArchiveVerifies(exported);

    // The window that showed the Live Photo takes the request and shows the archive, verified.
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("kestrune.verifiedArchive")) != nullptr; }));
    EXPECT_EQ(intents_.request(), std::nullopt);
    EXPECT_EQ(model().selectedSection(), SceneWindowModel::Section::Vessa);
    ASSERT_TRUE(workspace().archivePath().has_value());
    // The page keeps a copy of its own: the same bytes.
    EXPECT_EQ(readFile(*workspace().archivePath()), readFile(exported));
    expectArchiveVerifies(*workspace().archivePath());
    QDir().mkpath(screenshotDirectory());
    const QImage shot = window_->grabWindow();
    shot.save(screenshotDirectory() + QStringLiteral("/intent-export-window.png"));
    EXPECT_TRUE(showsItem(shot, item(QStringLiteral("kestrune.verifiedArchive"))));
}

}  // namespace
}  // namespace kestrune
