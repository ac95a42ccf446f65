// The sharing model in its window: the root view's model hands it the restoration and restores
// the session, takes up section requests once connected, rebuilds the library pages on account
// changes; the transfer overlay and the error line drawn offscreen and clicked like a user would.
#include "ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "platform/ui/LibraryImageManager.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "support/ManualStepScheduler.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "vessa/ui/VessaPageModel.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <stdexcept>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;
using WindowSection = SceneWindowModel::Section;

namespace {

class ShareWindowTest : public ShareModelFixture {
protected:
    void SetUp() override {
        libraries.addSpace("acct-1", "s1", "Trips", "owner");
        libraries.library("acct-1").addItem("s1", {{"id", "p1"}, {"kind", "file"}, {"name", "a.jpg"}});
    }
    KestruneIntentNavigation intents;
    StartupLog startupLog{[] { return StartupLog::TimePoint{}; }, [](std::string_view) {}};
};

TEST_F(ShareWindowTest, BindingRestoresTheSessionAndSectionRequestsWaitForTheConnection) {
    saveSession("acct-1");
    auto share = makeModel();
    SceneWindowModel window(roots.root() / "restoration", &intents, &startupLog);
    window.setShareModel(*share);
    window.setScenePhase(SceneWindowModel::ScenePhase::active);
    EXPECT_EQ(window.libraryIdentity(), QStringLiteral("0:0"));
    // A request for Photos arrives before the window is bound and connected: it stays pending.
    intents.post(KestruneIntentNavigation::Section{RestorationSection::photos});

    window.adoptSceneIdentifier(QStringLiteral("scene-1"));
    EXPECT_TRUE(intents.request().has_value());
    EXPECT_TRUE(share->isBusy());  // the restore started
    waitForOverview(*share, 1);
    EXPECT_EQ(window.restoration()->restoration().activeAccountID(), "acct-1");
    EXPECT_EQ(window.selectedSection(), WindowSection::Photos);
    EXPECT_FALSE(intents.request().has_value());
    EXPECT_EQ(window.restoration()->presentationRevision(), 1);
    EXPECT_EQ(window.libraryIdentity(), QStringLiteral("1:1"));

    share->resetToSignedOut();
    EXPECT_EQ(window.libraryIdentity(), QStringLiteral("2:1"));
    EXPECT_EQ(window.restoration()->restoration().activeAccountID(), std::nullopt);
    // Coming back to the window does not restore again after a sign-out.
    window.setScenePhase(SceneWindowModel::ScenePhase::background);
    window.setScenePhase(SceneWindowModel::ScenePhase::active);
    EXPECT_FALSE(share->isBusy());
}

TEST_F(ShareWindowTest, TheOverlayShowsProgressOnOneLineAndTheErrorLineUntilClosed) {
    auto share = makeModel();
    QmlTestHarness harness;
    QQuickWindow* window = harness.load(QStringLiteral("TransferOverlay"), {{QStringLiteral("viewModel"),
                                                                              QVariant::fromValue(share->operationStatus())}});
    ASSERT_TRUE(window);
    window->resize(640, 200);
    QQuickItem* overlay = harness.item(QStringLiteral("transferOverlay"));
    QQuickItem* banner = harness.item(QStringLiteral("errorBanner"));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(banner->isVisible());

    // Busy without a fraction: nothing drawn.
    auto release = std::make_shared<std::atomic<bool>>(false);
    share->runOperation("Refreshing albums…", false, [release](ShareOperationContext&) {
        while (!*release) std::this_thread::yield();
    });
    ASSERT_TRUE(harness.waitFor([&] { return share->isBusy(); }));
    EXPECT_FALSE(overlay->isVisible());
    *release = true;
    ASSERT_TRUE(harness.waitFor([&] { return !share->isBusy(); }));

    // A transfer with a fraction and a long status: one line, at most 320 wide.
    *release = false;
    share->runOperation("Uploading 3/12 · Exporting a photo with a rather long name from the library…", true,
                        [release](ShareOperationContext& context) {
                            context.post([](ShareViewModel& model) { model.setProgress(0.4); });
                            while (!*release) std::this_thread::yield();
                            throw std::runtime_error("The disk is full.");
                        });
    ASSERT_TRUE(harness.waitFor([&] { return overlay->isVisible() && share->progress() == 0.4; }));
    EXPECT_LE(overlay->width(), 320.0);
    QQuickItem* status = harness.item(QStringLiteral("transferStatus"));
    EXPECT_LE(status->height(), 2 * status->property("font").value<QFont>().pixelSize());
    const QImage shown = harness.screenshot(QStringLiteral("share-transfer-overlay"));
    EXPECT_TRUE(showsItem(shown, overlay));

    // It fails: the overlay goes, the error line comes.
    *release = true;
    ASSERT_TRUE(harness.waitFor([&] { return banner->isVisible(); }));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(harness.item(QStringLiteral("errorBannerText"))->property("text").toString(),
              QStringLiteral("The disk is full."));
    EXPECT_LE(banner->width(), 320.0);
    EXPECT_TRUE(showsItem(harness.screenshot(QStringLiteral("share-error-banner")), banner));

    // Closing hides it; the text stays for the views that read it.
    harness.click(harness.item(QStringLiteral("errorBannerClose")));
    ASSERT_TRUE(harness.waitFor([&] { return !banner->isVisible(); }));
    EXPECT_EQ(share->errorMessage(), "The disk is full.");

    // The next failure shows again; a new operation hides it while it runs.
    share->setErrorMessage("Zorvane Share returned HTTP 500: boom");
    ASSERT_TRUE(harness.waitFor([&] { return banner->isVisible(); }));
    *release = false;
    share->runOperation("Deleting item…", false, [release](ShareOperationContext&) {
        while (!*release) std::this_thread::yield();
    });
    EXPECT_FALSE(banner->isVisible());
    *release = true;
    ASSERT_TRUE(harness.waitFor([&] { return !share->isBusy(); }));
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(ShareWindowTest, StopOnTheOverlayCancelsTheTransferWithoutAFailure) {
    auto share = makeModel();
    QmlTestHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("TransferOverlay"), {{QStringLiteral("viewModel"), QVariant::fromValue(share->operationStatus())}}));
    harness.window()->resize(640, 200);

    // Nothing runs: nothing to stop.
    share->setStatusMessage("Connected");
    share->cancelOperation();
    EXPECT_EQ(share->statusMessage(), "Connected");

    // A transfer that runs until it is stopped.
    share->runOperation("Downloading original…", true, [](ShareOperationContext& context) {
        context.post([](ShareViewModel& model) { model.setProgress(0.3); });
        while (!isCurrentTaskCancelled()) std::this_thread::yield();
        context.checkCancellation();
    });
    QQuickItem* stop = harness.item(QStringLiteral("transferStop"));
    ASSERT_TRUE(harness.waitFor([&] { return stop->isVisible(); }));
    harness.click(stop);
    ASSERT_TRUE(harness.waitFor([&] { return !share->isBusy(); }));
    settle();
    EXPECT_EQ(share->statusMessage(), "Cancelled");
    EXPECT_FALSE(share->errorMessage());
    EXPECT_FALSE(harness.item(QStringLiteral("transferOverlay"))->isVisible());
    EXPECT_FALSE(harness.item(QStringLiteral("errorBanner"))->isVisible());
    // Its keep-alive ended with it, as not completed.
    ASSERT_FALSE(keepAliveEvents.empty());
    EXPECT_EQ(keepAliveEvents.back().rfind("end false Downloading original…", 0), 0u) << keepAliveEvents.back();
}

TEST_F(ShareWindowTest, TheWindowDrawsTheOverlayAboveItsSections) {
    auto share = makeModel();
    SceneWindowModel model(roots.root() / "restoration", &intents, &startupLog);
    model.setShareModel(*share);
    QmlTestHarness harness;
    QQuickWindow* window =
        harness.load(QStringLiteral("SceneWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}});
    ASSERT_TRUE(window);
    model.adoptSceneIdentifier(QStringLiteral("scene-1"));
    harness.click(harness.item(QStringLiteral("sectionButton.collections")));
    ASSERT_TRUE(harness.waitFor([&] { return harness.find(QStringLiteral("transferOverlay")) != nullptr; }));
    QQuickItem* overlay = harness.item(QStringLiteral("transferOverlay"));
    EXPECT_FALSE(overlay->isVisible());
    // Binding tried to restore a session (there is none); a new operation waits for it to end.
    ASSERT_TRUE(harness.waitFor([&] { return !share->isBusy(); }));
    EXPECT_TRUE(share->didAttemptAutomaticSessionRestore());

    auto release = std::make_shared<std::atomic<bool>>(false);
    share->runOperation("Downloading original…", true, [release](ShareOperationContext& context) {
        context.post([](ShareViewModel& m) {
            m.setProgress(0.7);
            m.setStatusMessage("Downloading original… 70%");
        });
        while (!*release) std::this_thread::yield();
    });
    ASSERT_TRUE(harness.waitFor([&] { return overlay->isVisible() && share->progress() == 0.7; }));
    const QImage shot = harness.screenshot(QStringLiteral("share-window-overlay"));
    EXPECT_TRUE(showsItem(shot, overlay));
    // Centred at the top, at most 320 wide.
    const QPointF centre = overlay->mapToScene(QPointF(overlay->width() / 2, 0));
    EXPECT_NEAR(centre.x(), window->width() / 2.0, 2.0);
    EXPECT_LT(centre.y(), 40.0);
    EXPECT_LE(overlay->width(), 320.0);
    // Above an open viewer as well: a favourite marked there waits and fails in this line too.
    QQuickItem* layer = harness.item(QStringLiteral("transferLayer"));
    QQuickItem* viewers = harness.item(QStringLiteral("viewerLayer"));
    EXPECT_EQ(layer->parentItem(), viewers->parentItem());
    EXPECT_GT(layer->z(), viewers->z());
    *release = true;
    ASSERT_TRUE(harness.waitFor([&] { return !share->isBusy(); }));
    EXPECT_FALSE(overlay->isVisible());
}

// A server that stops answering a favourite: the heart changes at once (the change is optimistic),
// the window says it waits once the request has waited half a second, and when the request times
// out the change is undone and the error line says so.
TEST_F(ShareWindowTest, AFavouriteTheServerHoldsShowsTheWaitThenTheTimeOut) {
    services.sessionConfiguration.requestTimeoutLimit = std::chrono::seconds(1);
    saveSession("acct-1");
    auto share = makeModel();
    restoreAndWait(*share, 1);
    ManualStepScheduler scheduler;
    std::vector<DelayedStep> steps;
    share->operationStatus()->setServerWaitSchedule([&](std::chrono::milliseconds delay, std::function<void()> step) {
        steps.push_back(scheduler.schedule(delay, std::move(step)));
    });
    QmlTestHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("TransferOverlay"), {{QStringLiteral("viewModel"), QVariant::fromValue(share->operationStatus())}}));
    harness.window()->resize(640, 200);
    QQuickItem* wait = harness.item(QStringLiteral("serverWait"));
    QQuickItem* banner = harness.item(QStringLiteral("errorBanner"));
    const auto gate = server.http().makeGate();
    server.http().script("PUT", "/api/library/items/p1/favorite", {TestFault::hold(gate)}, true);

    share->setFavorite(true, "p1");
    EXPECT_TRUE(share->favoriteItemIDs().contains("p1"));
    ASSERT_TRUE(gate->waitForArrivals(1));
    scheduler.advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(wait->isVisible());
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(wait->isVisible());
    EXPECT_EQ(harness.item(QStringLiteral("serverWaitText"))->property("text").toString(), QStringLiteral("Waiting for the server…"));
    EXPECT_TRUE(showsItem(harness.screenshot(QStringLiteral("share-server-wait")), wait));

    ASSERT_TRUE(waitAdvancing([&] { return banner->isVisible(); }));
    EXPECT_EQ(harness.item(QStringLiteral("errorBannerText"))->property("text").toString(), QStringLiteral("The request timed out."));
    EXPECT_FALSE(share->favoriteItemIDs().contains("p1"));
    EXPECT_FALSE(wait->isVisible());
    EXPECT_EQ(share->operationStatus()->serverWaitCount(), 0);
    EXPECT_EQ(server.http().requestsTo("PUT", "/api/library/items/p1/favorite").size(), 2u) << "tried twice";
    harness.screenshot(QStringLiteral("share-server-timed-out"));
    gate->release();
}

TEST_F(ShareWindowTest, AtStartNoKeyringSaysNothingAndALockedOneIsSaidWholeBelowTheHeader) {
    FolderPhotoLibrary library(roots.root() / "photos");
    LibraryImageManager images(library);
    struct Row {
        const char* name;
        bool locked;
        QString shot;
    };
    const Row rows[] = {
        {"no keyring service", false, QStringLiteral("share-window-no-keyring")},
        {"a locked keyring", true, QStringLiteral("share-window-locked-keyring")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        keychain->setNoService(!row.locked);
        keychain->setUnavailable(row.locked);
        VessaPageModel workspace(library, images);
        auto share = makeModel();
        SceneWindowModel model(roots.root() / (std::string("restoration-") + row.name), &intents, &startupLog);
        model.setWorkspace(workspace);
        model.setShareModel(*share);
        QmlTestHarness harness;
        QQuickWindow* window = harness.load(QStringLiteral("SceneWindow"),
                                            {{QStringLiteral("viewModel"), QVariant::fromValue(&model)},
                                             {QStringLiteral("workspace"), QVariant::fromValue(&workspace)}});
        ASSERT_TRUE(window);
        window->resize(640, 480);
        // Binding the window restores the saved sign-in, as every start does.
        model.adoptSceneIdentifier(QStringLiteral("scene-1"));
        ASSERT_TRUE(harness.waitFor([&] { return share->operationLifecycle().generation == 1 && !share->isBusy(); }));
        // The archive tab, whose header sits at the top of the window.
        harness.click(harness.item(QStringLiteral("sectionButton.vessa")));
        ASSERT_TRUE(harness.waitFor([&] {
            QQuickItem* header = harness.find(QStringLiteral("vessaHome.summary"));
            return header && header->isVisible();
        }));
        QQuickItem* banner = harness.item(QStringLiteral("errorBanner"));
        QQuickItem* header = harness.item(QStringLiteral("vessaHome.summary"));
        EXPECT_FALSE(share->isConnected());
        const QImage shot = harness.screenshot(row.shot);
        if (!row.locked) {
            // Nothing was saved where nothing can be: simply signed out.
            EXPECT_EQ(share->statusMessage(), "Not connected");
            EXPECT_EQ(share->errorMessage(), std::nullopt);
            EXPECT_FALSE(banner->isVisible());
            EXPECT_LT(header->mapToScene(QPointF(0, 0)).y(), 40.0);
            continue;
        }
        ASSERT_TRUE(harness.waitFor([&] { return banner->isVisible(); }));
        QQuickItem* text = harness.item(QStringLiteral("errorBannerText"));
        EXPECT_EQ(text->property("text").toString(),
                  QStringLiteral("Saved sign-in is temporarily unavailable. Unlock your device and try again."));
        // Whole: wrapped, nothing cut, all of it inside the banner.
        EXPECT_TRUE(harness.waitFor([&] { return text->property("lineCount").toInt() >= 2; }));
        EXPECT_FALSE(text->property("truncated").toBool());
        const QRectF bannerArea = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
        const QRectF textArea = text->mapRectToScene(QRectF(0, 0, text->width(), text->property("contentHeight").toReal()));
        EXPECT_TRUE(bannerArea.contains(textArea)) << "text beyond its banner";
        // And above the archive tab's header, not over it.
        EXPECT_LE(bannerArea.bottom(), header->mapToScene(QPointF(0, 0)).y());
        EXPECT_TRUE(showsItem(shot, banner));
    }
}

}  // namespace
