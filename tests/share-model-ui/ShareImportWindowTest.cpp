// An import from Photos as the window shows it: the transfer overlay with the item's step while it
// runs, then the error line after a partial failure, drawn offscreen.
#include "ShareImportFixture.hpp"

#include "share-model/ui/ShareOperationStatus.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Loads the overlay against a live model and stops an import halfway, so that what the window
// shows can be compared with the model at a fixed point. A held chunk request freezes the first of
// two picks; releasing it lets the run reach the second pick, whose identifier is unknown and
// fails.
class ShareImportWindowTest : public ShareImportFixture {};

TEST_F(ShareImportWindowTest, TheOverlayFollowsTheImportAndTheErrorLineNamesTheFailedItem) {
    const std::string still = addStill("IMG_0002.HEIC");
    auto model = signedInModel();
    QmlTestHarness harness;
    QQuickWindow* window = harness.load(QStringLiteral("TransferOverlay"),
                                        {{QStringLiteral("viewModel"), QVariant::fromValue(model->operationStatus())}});
    ASSERT_TRUE(window);
    window->resize(640, 200);
    QQuickItem* overlay = harness.item(QStringLiteral("transferOverlay"));
    QQuickItem* banner = harness.item(QStringLiteral("errorBanner"));

    auto gate = server.http().makeGate();
    // Scripted before the import starts, so the upload is sure to meet the gate.
    server.http().script("PUT", ZorvaneUploadRoutes::chunkPattern, {TestFault::hold(gate)});
    Run run;
    model->importFromPhotos({still, unknownIdentifier(7)}, albumTarget(), run.completion());
    ASSERT_TRUE(harness.waitFor([&] { return model->statusMessage().starts_with("1/2 · Uploading"); }));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(banner->isVisible());
    const double fraction = harness.item(QStringLiteral("transferProgress"))->property("value").toDouble();
    // The first of two items is still uploading, so the bar must be short of one half.
    EXPECT_GE(fraction, 0.1);
    EXPECT_LT(fraction, 0.5);
    EXPECT_EQ(harness.item(QStringLiteral("transferStatus"))->property("text").toString().toStdString(),
              model->statusMessage());
    EXPECT_TRUE(showsItem(harness.screenshot(QStringLiteral("share-import-overlay")), overlay));

    gate->release();
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
    // The end of the operation does not mean the bindings have updated, so the banner gets a wait
    // of its own.
    ASSERT_TRUE(harness.waitFor([&] { return banner->isVisible(); }));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(model->statusMessage(), "Imported 1/2 · 1 failed.");
    EXPECT_EQ(harness.item(QStringLiteral("errorBannerText"))->property("text").toString(),
              QStringLiteral("#2: NO_LIVE_PHOTO_FOUND: No accessible Live Photo was found."));
    EXPECT_TRUE(showsItem(harness.screenshot(QStringLiteral("share-import-error-banner")), banner));
    // One item arrived, and the completion reports true despite the other's failure.
    EXPECT_EQ(run.completions, std::vector<bool>{true});
}

}  // namespace
