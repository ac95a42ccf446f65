// The Photos section of a composed window over the real sharing model and test server: the
// library while signed in, the way to sign in while signed out, and a fresh page per identity.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "media-cache-ui/PreviewPictures.hpp"
#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "share-client/ZorvaneSharePreviewFetch.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"
#include "support/ManualStepScheduler.hpp"
#include "support/ZorvaneMetadataEndpointRoute.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ui/PhotosSceneWindow.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class PhotosWindowTest : public ShareModelFixture {
protected:
    ~PhotosWindowTest() override {
        harness.reset();
        window.reset();
    }
    void open() {
        model = makeModel();
        openPhotosSceneWindow(window, harness, *model, roots.root() / "restoration", intents);
    }
    // The library of acct-1: space "s-1" with JPEG photos "p1" … "p<count>", the newest last.
    void addPhotos(int count) {
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        for (int i = 1; i <= count; ++i) {
            libraries.library("acct-1").addItem(
                "s-1", {{"id", "p" + std::to_string(i)}, {"kind", "file"}, {"mime", "image/jpeg"},
                        {"name", "Photo " + std::to_string(i) + ".jpg"}, {"size", 1000 + i}, {"capture_time", i}});
        }
    }
    // Signed in, the Photos page has loaded all `count` photos.
    void waitForLibrary(int count) {
        ASSERT_TRUE(waitAdvancing([&] {
            return model->isConnected() && window->photosModel() && window->photosModel()->itemCount() == count &&
                   !window->photosModel()->loading();
        }));
    }
    // The window open on a signed-in library of three photos, the second's cell shown.
    void openThreePhotos() {
        addPhotos(3);
        saveSession("acct-1");
        open();
        ASSERT_NO_FATAL_FAILURE(waitForLibrary(3));
        ASSERT_TRUE(harness->waitFor([&] { return shown("photos.cell.p2"); }));
    }
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }

    KestruneIntentNavigation intents;
    // When the model's wait sign shows, for a test that sets it; they outlive the model.
    ManualStepScheduler waitScheduler;
    std::vector<DelayedStep> waitSteps;
    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<SceneWindowModel> window;
    std::unique_ptr<QmlTestHarness> harness;
};

// The values of the metadata rows the window shows.
std::vector<std::string> metadataValues(QmlTestHarness& harness) {
    std::vector<std::string> values;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        if (item->objectName() == "metadata.rowValue") values.push_back(item->property("text").toString().toStdString());
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(harness.window()->contentItem());
    return values;
}

TEST_F(PhotosWindowTest, SignedInShowsTheLibraryAndSigningOutResetsThePage) {
    ASSERT_NO_FATAL_FAILURE(openThreePhotos());
    ASSERT_TRUE(harness->waitFor([&] { return shown("photos.grid") && !shown("photos.connect"); }));
    // Two empty cells lead the first row of five, so the newest photo ends the last.
    EXPECT_EQ(harness->item("photos.grid")->property("cellCount").toInt(), 5);
    EXPECT_FALSE(shown("photos.loading"));
    EXPECT_FALSE(shown("photos.empty"));
    const QImage signedIn = harness->screenshot("photos-signed-in");
    EXPECT_TRUE(showsItem(signedIn, harness->item("photos.grid")));

    const QPointer<PhotosRootModel> before = window->photosModel();
    model->resetToSignedOut();
    ASSERT_TRUE(harness->waitFor([&] { return window->photosModel() != before && shown("photos.connect"); }));
    ASSERT_NE(window->photosModel(), nullptr);
    EXPECT_EQ(window->photosModel()->itemCount(), 0);
    EXPECT_FALSE(shown("photos.grid"));
    EXPECT_TRUE(shown("connectView.signIn"));
    harness->screenshot("photos-signed-out");
}

// A click on a photo opens its viewer over the window, from the cell, which hides until the
// viewer is gone.
TEST_F(PhotosWindowTest, ClickingAPhotoOpensItsViewerOverTheWindow) {
    ASSERT_NO_FATAL_FAILURE(openThreePhotos());
    QQuickItem* cell = harness->item("photos.cell.p2");
    const QRectF from = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
    harness->click(cell);

    ImmersiveLayerModel* layer = window->viewerLayer();
    ASSERT_EQ(layer->count(), 1);
    ImmersiveViewerContext* context = layer->viewers().front()->context();
    EXPECT_EQ(context->initialItemID(), "p2");
    EXPECT_EQ(context->openingSourceRect(), from);
    EXPECT_EQ(context->itemCount(), 3);
    EXPECT_EQ(context->shareViewModel(), model.get());
    EXPECT_EQ(window->restoration()->restoration().snapshot().viewedItems.at("photos"), "p2");
    ASSERT_TRUE(harness->waitFor([&] { return shown("viewer.back"); }));
    context->bridge()->setChromeVisible(true);
    ASSERT_TRUE(harness->waitFor([&] { return harness->item("viewer.chrome")->opacity() == 1; }));
    harness->screenshot("photos-window-viewer-open");

    // The viewer's own return, as its controller reports it.
    const std::string id = context->instanceID();
    context->callbacks().onReturnStarted(id, "p2");
    context->callbacks().onFinished(id);
    EXPECT_EQ(layer->count(), 0);
    EXPECT_FALSE(window->viewerPresenter().hasTransitions());
    EXPECT_EQ(window->restoration()->restoration().snapshot().viewedItems.count("photos"), 0u);
    EXPECT_TRUE(harness->waitFor([&] { return !shown("viewer.back"); }));
}

// The whole way with the real page controller: the click flies the photo open, → pages and the
// grid follows, Escape flies the picture back into the new item's cell and the window is as before.
TEST_F(PhotosWindowTest, APhotoOpensPagesWithTheKeysAndEscapeReturnsIntoTheShownItemsCell) {
    ASSERT_NO_FATAL_FAILURE(openThreePhotos());
    harness->click(harness->item("photos.cell.p2"));

    ImmersiveLayerModel* layer = window->viewerLayer();
    ASSERT_EQ(layer->count(), 1);
    QQuickItem* controller = harness->item("immersive.controller");
    ASSERT_TRUE(harness->waitFor([&] { return controller->property("openingCompleted").toBool(); }));
    EXPECT_TRUE(controller->hasActiveFocus());

    harness->key(Qt::Key_Right);
    const auto viewed = [&] {
        const auto& items = window->restoration()->restoration().snapshot().viewedItems;
        const auto found = items.find("photos");
        return found == items.end() ? std::string() : found->second;
    };
    ASSERT_TRUE(harness->waitFor([&] { return viewed() == "p3"; }));
    EXPECT_TRUE(window->viewerPresenter().isPresenting(std::string("p3"), std::string("photos")));
    harness->screenshot("photos-window-viewer-paged");

    harness->key(Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return layer->count() == 0; }));
    EXPECT_FALSE(window->viewerPresenter().hasTransitions());
    EXPECT_EQ(viewed(), "");
    ASSERT_TRUE(harness->waitFor([&] { return !shown("immersive.controller"); }));
    // The cells show their pictures again and take clicks: the grid is no longer frozen.
    harness->click(harness->item("photos.cell.p1"));
    EXPECT_EQ(layer->count(), 1);
}

// A library whose newest photo's preview the server holds: its requests time out after two seconds.
class PhotosWindowHeldPreviewTest : public PhotosWindowTest {
protected:
    // Enough rows that the newest cell, where the grid opens, leaves the view at the top.
    static constexpr int kCount = 150;

    void SetUp() override {
        services.sessionConfiguration.requestTimeoutLimit = std::chrono::seconds(2);
        // Nothing of an earlier test in this process: no picture in memory, no preview marked missing.
        ZorvaneSharePreviewImages::shared().handleMemoryWarning();
        ZorvaneUnavailableSharePreviews::shared().clear();
        const auto picture = std::make_shared<const std::string>(solidJpeg(Qt::darkCyan, 320, 320));
        addPhotos(kCount);
        for (int i = 1; i <= kCount; ++i) previews.setPreview("p" + std::to_string(i), picture, picture);
        // Beside it, one whose preview the server cannot make: a failure of that cell alone.
        previews.setMissing(missing, "", "");
        previews.setUnrepairable(missing, 422);
        server.http().script("GET", "/api/items/" + held + "/preview", {TestFault::hold(gate)}, true);
        saveSession("acct-1");
    }
    void openWithWaitSchedule() {
        model = makeModel();
        model->operationStatus()->setServerWaitSchedule([this](std::chrono::milliseconds delay, std::function<void()> step) {
            waitSteps.push_back(waitScheduler.schedule(delay, std::move(step)));
        });
        openPhotosSceneWindow(window, harness, *model, roots.root() / "restoration", intents);
        harness->window()->resize(640, 480);
        ASSERT_NO_FATAL_FAILURE(waitForLibrary(kCount));
    }
    QQuickItem* thumbnailPart(const QString& cell, const char* name) const {
        QQuickItem* found = harness->find(cell);
        return found ? findNamedItem(found, QString::fromLatin1(name)) : nullptr;
    }
    bool failureShown(const QString& cell) const {
        QQuickItem* mark = thumbnailPart(cell, "mediaThumbnail.failure");
        return mark && mark->isVisible();
    }
    bool pictureShown(const QString& cell) const {
        QQuickItem* image = thumbnailPart(cell, "mediaThumbnail.image");
        return image && image->isVisible();
    }
    std::size_t previewRequests() { return server.http().requestsTo("GET", "/api/items/" + held + "/preview").size(); }

    const std::string held = "p" + std::to_string(kCount);
    const std::string missing = "p" + std::to_string(kCount - 1);
    ZorvanePreviewRoutes previews{server};
    std::shared_ptr<TestGate> gate = server.http().makeGate();
};

// Once the window's previews have waited half a second its line says that it waits, and the held
// cell shows the quiet symbol of a cell still loading. When the request times out the line says so
// and the cell carries the failure mark; scrolled away and back, the cell asks again and shows the
// picture. A preview the server cannot make marks its cell and leaves the line alone.
TEST_F(PhotosWindowHeldPreviewTest, ThePhotosGridShowsTheWaitThenTheTimeOutAndLoadsWhenScrolledBack) {
    openWithWaitSchedule();
    if (HasFatalFailure()) return;
    const QString cell = QString::fromStdString("photos.cell." + held);
    const QString missingCell = QString::fromStdString("photos.cell." + missing);
    ASSERT_TRUE(harness->waitFor([&] { return shown(cell); }));
    ASSERT_TRUE(gate->waitForArrivals(1));
    ASSERT_TRUE(harness->waitFor([&] { return model->operationStatus()->serverWaitCount() > 0; }));
    QQuickItem* wait = harness->item("serverWait");
    QQuickItem* banner = harness->item("errorBanner");

    waitScheduler.advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(wait->isVisible());
    waitScheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(wait->isVisible());
    EXPECT_EQ(harness->item("serverWaitText")->property("text").toString(), QStringLiteral("Waiting for the server…"));
    EXPECT_FALSE(failureShown(cell)) << "still loading";
    EXPECT_DOUBLE_EQ(thumbnailPart(cell, "mediaThumbnail.placeholder")->opacity(), 0.32);
    EXPECT_TRUE(showsItem(harness->screenshot("photos-preview-waiting"), wait));

    // Every call for the held preview (the cell's, the prefetch's) has ended.
    ASSERT_TRUE(waitAdvancing([&] { return failureShown(cell) && model->operationStatus()->serverWaitCount() == 0; }));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(harness->item("errorBannerText")->property("text").toString(), QStringLiteral("The request timed out."));
    EXPECT_FALSE(wait->isVisible());
    EXPECT_DOUBLE_EQ(thumbnailPart(cell, "mediaThumbnail.placeholder")->opacity(), 0.7);
    EXPECT_FALSE(pictureShown(cell));
    // The error line took room from the grid: the last row comes back into view.
    QQuickItem* grid = harness->item("photos.grid");
    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    EXPECT_TRUE(showsItem(harness->screenshot("photos-preview-timed-out"), thumbnailPart(cell, "mediaThumbnail.failure")));

    // The server answers again; the cell leaves the view and comes back as a new one, which asks anew.
    harness->click(harness->item("errorBannerClose"));
    ASSERT_FALSE(banner->isVisible());
    gate->release();
    const std::size_t asked = previewRequests();
    QMetaObject::invokeMethod(grid, "positionViewAtBeginning");
    ASSERT_TRUE(harness->waitFor([&] { return !harness->find(cell); }));
    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    ASSERT_TRUE(waitAdvancing([&] { return pictureShown(cell) && failureShown(missingCell); }));
    EXPECT_FALSE(failureShown(cell));
    EXPECT_GT(previewRequests(), asked);
    EXPECT_FALSE(banner->isVisible()) << "one item's missing preview is its cell's own";
    harness->screenshot("photos-preview-loaded-again");
}

// In an album F5 (its Refresh) gives a preview that timed out another try, though the album's
// items stay the same.
TEST_F(PhotosWindowHeldPreviewTest, AnAlbumsRefreshLoadsAPreviewThatTimedOut) {
    libraries.library("acct-1").addPersonalAlbum("a-1", "Trip");
    libraries.library("acct-1").addItemToPersonalAlbum("a-1", held);
    openWithWaitSchedule();
    if (HasFatalFailure()) return;
    harness->click(harness->item("sectionButton.collections"));
    ASSERT_TRUE(waitAdvancing([&] { return shown("collections.album.personal.a-1"); }));
    harness->click(harness->item("collections.album.personal.a-1"));
    const QString cell = QString::fromStdString("album.cell." + held);
    // No call for the held preview runs on to fill the caches once the server answers.
    ASSERT_TRUE(waitAdvancing([&] { return failureShown(cell) && model->operationStatus()->serverWaitCount() == 0; }));

    gate->release();
    const std::size_t asked = previewRequests();
    harness->key(Qt::Key_F5);
    ASSERT_TRUE(waitAdvancing([&] { return pictureShown(cell); }));
    EXPECT_FALSE(failureShown(cell));
    EXPECT_GT(previewRequests(), asked);
    harness->screenshot("album-preview-loaded-after-refresh");
}

TEST_F(PhotosWindowTest, AnEmptyLibrarySaysSo) {
    libraries.addSpace("acct-1", "s-1", "Photos", "owner");
    saveSession("acct-1");
    open();
    ASSERT_TRUE(waitAdvancing([&] { return model->isConnected() && !model->isBusy(); }));
    ASSERT_TRUE(harness->waitFor([&] { return shown("photos.empty"); }));
    EXPECT_FALSE(shown("photos.loading"));
    harness->screenshot("photos-empty");
}

TEST_F(PhotosWindowTest, SignInWithUnusableSettingsSaysWhyOnTheErrorLine) {
    std::filesystem::create_directories(ZorvaneShareSettings::settingsFile().parent_path());
    writeFile(ZorvaneShareSettings::settingsFile(), std::string(R"({"serverOrigin": "http://plain.example"})"));
    settingsSource = [] { return ZorvaneShareSettings::installed(); };
    open();
    ASSERT_TRUE(harness->waitFor([&] { return shown("connectView.signIn"); }));
    harness->click(harness->item("connectView.signIn"));
    EXPECT_EQ(window->signInSheet(), nullptr);
    ASSERT_TRUE(model->errorMessage());
    std::string expected;
    try {
        ZorvaneShareSettings::installed();
    } catch (const ZorvaneShareSettingsError& error) {
        expected = error.what();
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(*model->errorMessage(), expected);
    EXPECT_TRUE(model->operationStatus()->errorBannerVisible());
    harness->screenshot("photos-sign-in-unusable-settings");

    // Closed, then the same failure again: the line shows it again.
    harness->click(harness->item("errorBannerClose"));
    ASSERT_TRUE(harness->waitFor([&] { return !shown("errorBanner"); }));
    harness->click(harness->item("connectView.signIn"));
    ASSERT_TRUE(harness->waitFor([&] { return shown("errorBanner"); }));
    EXPECT_EQ(harness->item("errorBannerText")->property("text").toString().toStdString(), expected);
}

TEST_F(PhotosWindowTest, ThePageFollowsTheWindowsPhaseAndRestorationAlsoWhenRebuilt) {
    open();
    ASSERT_NE(window->photosModel(), nullptr);
    EXPECT_EQ(window->photosModel()->restoration(), window->restoration());
    window->setScenePhase(SceneWindowModel::ScenePhase::active);
    window->setScenePhase(SceneWindowModel::ScenePhase::inactive);
    EXPECT_EQ(window->photosModel()->scenePhase(), SceneWindowModel::ScenePhase::inactive);

    // A new identity's page starts from the phase the window is in.
    const QPointer<PhotosRootModel> before = window->photosModel();
    window->restoration()->restoration().incrementPresentationRevision();
    ASSERT_NE(window->photosModel(), before);
    EXPECT_EQ(window->photosModel()->scenePhase(), SceneWindowModel::ScenePhase::inactive);
    window->setScenePhase(SceneWindowModel::ScenePhase::active);
    EXPECT_EQ(window->photosModel()->scenePhase(), SceneWindowModel::ScenePhase::active);
}

}  // namespace

// Three photos in a signed-in window, the second with a camera the server's metadata names.
class PhotosWindowMetadataTest : public PhotosWindowTest {
protected:
    void openLibrary() {
        metadataRoute.setFields("p2", {{"camera_model", "Camera of p2"}});
        ASSERT_NO_FATAL_FAILURE(openThreePhotos());
        model->setMetadataCache(metadataCache);
    }

    ZorvaneMetadataEndpointRoute metadataRoute{server};
    ZorvaneShareMetadataCache metadataCache{roots.root() / "metadata"};
};

// "Metadata" in a photo's menu opens the viewer's metadata sheet for that item, without a local
// file: its File section and the server's details; Escape closes it.
TEST_F(PhotosWindowMetadataTest, MetadataInAPhotosMenuOpensTheMetadataSheetForThatItem) {
    openLibrary();
    if (HasFatalFailure()) return;
    QQuickItem* cell = harness->item("photos.cell.p2");
    QTest::mouseClick(cell->window(), Qt::RightButton, {},
                      cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint());
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(harness->waitFor([&] { return (entry = harness->find("photos.itemMenu.metadata")) && entry->isVisible(); }));
    ASSERT_TRUE(entry->isEnabled());
    harness->click(entry);

    ASSERT_TRUE(harness->waitFor([&] { return shown("metadataSheet.title") && shown("metadataSheet.remoteNote"); }));
    const std::vector<std::string> values = metadataValues(*harness);
    EXPECT_NE(std::find(values.begin(), values.end(), "Photo 2.jpg"), values.end());
    EXPECT_NE(std::find(values.begin(), values.end(), "Camera of p2"), values.end());
    EXPECT_EQ(server.http().requestsTo("GET", "/api/items/p2/metadata").size(), 1u);
    harness->screenshot("photos-window-metadata-sheet");

    // Escape goes to the sheet, not to the grid the closing menu came from.
    ASSERT_TRUE(harness->waitFor([&] { return !shown("photos.itemMenu.metadata"); }));
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    EXPECT_TRUE(harness->waitFor([&] { return !harness->find("metadataSheet.title"); }));
    EXPECT_FALSE(window->photosModel()->isShowingContextMetadata());
}

TEST_F(PhotosWindowMetadataTest, TheViewersInfoButtonOpensTheMetadataSheetOfTheItemShownAndDoneLetsItGo) {
    openLibrary();
    if (HasFatalFailure()) return;
    harness->click(harness->item("photos.cell.p2"));
    ImmersiveLayerModel* layer = window->viewerLayer();
    ASSERT_EQ(layer->count(), 1);
    layer->viewers().front()->context()->bridge()->setChromeVisible(true);
    QQuickItem* info = nullptr;
    ASSERT_TRUE(harness->waitFor([&] { return (info = harness->find("viewer.info")) && info->isVisible() && info->isEnabled(); }));
    harness->click(info);

    // The original is not in yet: the sheet shows the server's details of the item on screen.
    ASSERT_TRUE(harness->waitFor([&] { return shown("metadataSheet.title") && shown("metadataSheet.remoteNote"); }));
    const std::vector<std::string> values = metadataValues(*harness);
    EXPECT_NE(std::find(values.begin(), values.end(), "Photo 2.jpg"), values.end());
    EXPECT_NE(std::find(values.begin(), values.end(), "Camera of p2"), values.end());
    EXPECT_TRUE(layer->showingMetadata());
    harness->screenshot("viewer-metadata-sheet");

    harness->click(harness->item("metadataSheet.done"));
    EXPECT_TRUE(harness->waitFor([&] { return !harness->find("metadataSheet.title"); }));
    EXPECT_FALSE(layer->showingMetadata());
}

// An album's "Metadata" opens the same sheet for the item its menu was for; Escape closes it and
// the album screen stops showing it.
TEST_F(PhotosWindowMetadataTest, MetadataInAnAlbumsMenuOpensTheSheetForThatItemAndEscapeClosesIt) {
    libraries.library("acct-1").addPersonalAlbum("a-1", "Trip");
    libraries.library("acct-1").addItemToPersonalAlbum("a-1", "p2");
    openLibrary();
    if (HasFatalFailure()) return;
    harness->click(harness->item("sectionButton.collections"));
    ASSERT_TRUE(waitAdvancing([&] { return shown("collections.album.personal.a-1"); }));
    harness->click(harness->item("collections.album.personal.a-1"));
    // The album's page slides in; a click lands where its cell has come to rest.
    ASSERT_TRUE(harness->waitFor([&] {
        const QQuickItem* stack = harness->find("collections.stack");
        return shown("album.cell.p2") && stack && !stack->property("busy").toBool();
    }));
    QQuickItem* cell = harness->item("album.cell.p2");
    QTest::mouseClick(cell->window(), Qt::RightButton, {},
                      cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint());
    QQuickItem* entry = nullptr;
    // The entries are laid out a moment after the menu opens: a click before would miss.
    ASSERT_TRUE(harness->waitFor([&] {
        const QQuickItem* first = harness->find("album.itemMenu.createDownloadLink");
        return (entry = harness->find("album.itemMenu.metadata")) && entry->isVisible() && first &&
               entry->mapToScene(QPointF(0, 0)).y() > first->mapToScene(QPointF(0, 0)).y();
    }));
    ASSERT_TRUE(entry->isEnabled());
    harness->click(entry);

    const bool ok = harness->waitFor([&] { return shown("metadataSheet.title") && shown("metadataSheet.remoteNote"); });
    harness->screenshot("album-window-metadata-sheet");
    ASSERT_TRUE(ok);
    const std::vector<std::string> values = metadataValues(*harness);
    EXPECT_NE(std::find(values.begin(), values.end(), "Photo 2.jpg"), values.end());
    EXPECT_NE(std::find(values.begin(), values.end(), "Camera of p2"), values.end());

    // Escape goes to the sheet, not to the grid the closing menu came from.
    ASSERT_TRUE(harness->waitFor([&] { return !shown("album.itemMenu.metadata"); }));
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    EXPECT_TRUE(harness->waitFor([&] { return !harness->find("metadataSheet.title"); }));
    EXPECT_FALSE(window->collectionsModel()->metadataShareItem().isValid());
}
