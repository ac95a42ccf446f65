// The Photos section of a composed window over the real sharing model and test server: the
// library while signed in, the way to sign in while signed out, and a fresh page per identity.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"
#include "support/ZorvaneMetadataEndpointRoute.hpp"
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
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }

    KestruneIntentNavigation intents;
    std::unique_ptr<IOSShareViewModel> model;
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
    libraries.addSpace("acct-1", "s-1", "Photos", "owner");
    for (int i = 1; i <= 3; ++i) {
        libraries.library("acct-1").addItem(
            "s-1", {{"id", "p" + std::to_string(i)}, {"kind", "file"}, {"name", "Photo " + std::to_string(i) + ".jpg"},
                    {"capture_time", i}});
    }
    saveSession("acct-1");
    open();
    ASSERT_TRUE(waitAdvancing([&] {
        return model->isConnected() && window->photosModel() && window->photosModel()->itemCount() == 3 &&
               !window->photosModel()->loading();
    }));
    ASSERT_TRUE(harness->waitFor([&] { return shown("photos.grid") && !shown("photos.connect"); }));
    // Two empty cells lead the first row of five, so the newest photo ends the last.
    EXPECT_EQ(harness->item("photos.grid")->property("count").toInt(), 5);
    EXPECT_FALSE(shown("photos.loading"));
    EXPECT_FALSE(shown("photos.empty"));
    const QImage signedIn = harness->screenshot("photos-signed-in");
    EXPECT_TRUE(showsItem(signedIn, harness->item("photos.grid")));

    const QPointer<IOSPhotosRootModel> before = window->photosModel();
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
    libraries.addSpace("acct-1", "s-1", "Photos", "owner");
    for (int i = 1; i <= 3; ++i) {
        libraries.library("acct-1").addItem(
            "s-1", {{"id", "p" + std::to_string(i)}, {"kind", "file"}, {"name", "Photo " + std::to_string(i) + ".jpg"},
                    {"capture_time", i}});
    }
    saveSession("acct-1");
    open();
    ASSERT_TRUE(waitAdvancing([&] {
        return model->isConnected() && window->photosModel() && window->photosModel()->itemCount() == 3 &&
               !window->photosModel()->loading();
    }));
    ASSERT_TRUE(harness->waitFor([&] { return shown("photos.cell.p2"); }));
    QQuickItem* cell = harness->item("photos.cell.p2");
    const QRectF from = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
    harness->click(cell);

    IOSImmersiveLayerModel* layer = window->viewerLayer();
    ASSERT_EQ(layer->count(), 1);
    IOSImmersiveViewerContext* context = layer->viewers().front()->context();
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
    libraries.addSpace("acct-1", "s-1", "Photos", "owner");
    for (int i = 1; i <= 3; ++i) {
        libraries.library("acct-1").addItem(
            "s-1", {{"id", "p" + std::to_string(i)}, {"kind", "file"}, {"name", "Photo " + std::to_string(i) + ".jpg"},
                    {"capture_time", i}});
    }
    saveSession("acct-1");
    open();
    ASSERT_TRUE(waitAdvancing([&] {
        return model->isConnected() && window->photosModel() && window->photosModel()->itemCount() == 3 &&
               !window->photosModel()->loading();
    }));
    ASSERT_TRUE(harness->waitFor([&] { return shown("photos.cell.p2"); }));
    harness->click(harness->item("photos.cell.p2"));

    IOSImmersiveLayerModel* layer = window->viewerLayer();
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
    EXPECT_TRUE(model->errorBannerVisible());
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
    const QPointer<IOSPhotosRootModel> before = window->photosModel();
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
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        for (int i = 1; i <= 3; ++i) {
            libraries.library("acct-1").addItem(
                "s-1", {{"id", "p" + std::to_string(i)}, {"kind", "file"}, {"name", "Photo " + std::to_string(i) + ".jpg"},
                        {"mime", "image/jpeg"}, {"size", 1000 + i}, {"capture_time", i}});
        }
        metadataRoute.setFields("p2", {{"camera_model", "Camera of p2"}});
        saveSession("acct-1");
        open();
        model->setMetadataCache(metadataCache);
        ASSERT_TRUE(waitAdvancing([&] {
            return model->isConnected() && window->photosModel() && window->photosModel()->itemCount() == 3 &&
                   !window->photosModel()->loading();
        }));
        ASSERT_TRUE(harness->waitFor([&] { return shown("photos.cell.p2"); }));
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
    IOSImmersiveLayerModel* layer = window->viewerLayer();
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
