// The preview views as a grid, a viewer and a person's picture show them: real sharing models
// signed in to the test server, the views offscreen, and what their pixels and the server's log
// say. Each test starts from empty preview caches.
#include "support/ui/SignedInShareFixture.hpp"

#include "HostilePictures.hpp"
#include "PreviewPictures.hpp"

#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "media-cache/ui/ZorvaneShareRemoteImageController.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "support/PeakMemory.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The cells are 100 × 100 in four columns, so a fifth item starts the second row at (0, 100), and
// the window holds eight in view. Tests find a cell by the objectName "cell." plus the item's id.
// `fill` follows `thumbnail`: a thumbnail is cropped to its cell and a presentation preview is
// fitted inside it. The Loader builds the grid once a view model is set.
const QByteArray gridScaffold = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property ShareViewModel viewModel
    required property var items
    property bool thumbnail: true
    property real decodeSide: 0
    width: 400
    height: 200
    visible: true
    color: "#202020"
    Loader {
        active: window.viewModel !== null
        sourceComponent: Grid {
            columns: 4
            Repeater {
                model: window.items
                ZorvaneShareMediaThumbnail {
                    required property var modelData
                    objectName: "cell." + modelData.id
                    width: 100
                    height: 100
                    shareViewModel: window.viewModel
                    item: modelData
                    thumbnail: window.thumbnail
                    decodeSide: window.decodeSide
                    fill: window.thumbnail
                    backgroundColor: "#202020"
                }
            }
        }
    }
}
)";

// The size is fixed at 1000, and tests below depend on it: it ends the task ID "…:i0:0:1000" and
// the cache revision "v1-r2-s1000". Changing it here means changing both.
QVariantMap itemMap(const std::string& id, const std::string& kind = "file", const std::string& name = "a.jpg",
                    std::int64_t revision = 0) {
    // QVariant has no constructor for `long`, which std::int64_t is on some platforms, so the
    // revision is cast to qlonglong to avoid an ambiguous call.
    return {{"id", QString::fromStdString(id)},
            {"kind", QString::fromStdString(kind)},
            {"name", QString::fromStdString(name)},
            {"size", 1000},
            {"previewRevision", qlonglong(revision)}};
}

// The tolerance is on the sum of the three channel differences, which leaves room for JPEG loss.
// Dark red (139, 0, 0) against the background (32, 32, 32) gives 107 + 32 + 32 = 171, so those two
// stay apart.
bool near(QColor seen, QColor expected) {
    return std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green()) +
               std::abs(seen.blue() - expected.blue()) < 60;
}

// The brightest grey level in an item's area of a grab: how strongly its placeholder shows.
int brightest(const QImage& image, const QQuickItem* item) {
    // Scene coordinates are used directly as pixel coordinates, so the grab must have one pixel
    // per scene unit and the item must lie wholly inside it.
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // An item without area gives 0. A cell showing just the #202020 background gives 32, so a
    // symbol has to rise above that to count.
    int most = 0;
    // The far edges are excluded: a cell from 100 to 200 is read from 100 to 199, which keeps its
    // neighbour's pixels out of the result.
    for (int y = int(area.top()); y < int(area.bottom()); ++y) {
        for (int x = int(area.left()); x < int(area.right()); ++x) most = std::max(most, qGray(image.pixel(x, y)));
    }
    return most;
}

// Runs the views against the signed-in model and test server of the base fixture. A test sets up
// answers through `previews`, may hold them at `gate` to act while loads are under way, and then
// reads the controllers, the pixels and the request log. The log counts from the last clearLog, so
// a test that signs in another model has to clear it again before counting.
class MediaThumbnailViewsTest : public SignedInShareFixture {
protected:
    void SetUp() override {
        SignedInShareFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one has to
        // look for it before it uses the server.
        if (HasFatalFailure()) return;
        // Drops the requests made while signing in, so that tests can compare counts with exact
        // numbers, zero included.
        server.http().clearLog();
    }
    void TearDown() override {
        // The release has to come before the wait. A test that stopped at a failed ASSERT may
        // leave a load held at the gate, and the pool would then not run empty.
        gate->release();
        // Jobs of this test end before its server and models go.
        waitFor([] { return ZorvaneSharePreviewViewLoads::pool().pendingJobs() == 0; });
    }


    // Item i's previews: its thumbnail in its own colour, its presentation preview 768 × 576.
    void servePreviews(int count) {
        // darker(150) divides the colour's brightness by 1.5, so one pixel tells whether a view
        // drew the presentation preview or the thumbnail. The sizes share the ratio 4:3.
        for (int i = 0; i < count; ++i) {
            previews.setPreview("i" + std::to_string(i), solidJpeg(itemColor(i).darker(150), 768, 576),
                                solidJpeg(itemColor(i), 80, 60));
        }
    }
    // Counts logged requests whose path contains "/preview", for one item or, with an empty ID,
    // for all of them. The ID is matched with a slash on both sides, so "i1" does not also count
    // "i10".
    std::size_t previewRequests(const std::string& itemID = "") {
        std::size_t count = 0;
        for (const auto& request : server.http().requests()) {
            if (request.path.find("/preview") == std::string::npos) continue;
            if (itemID.empty() || request.path.find("/items/" + itemID + "/") != std::string::npos) ++count;
        }
        return count;
    }
    // Gives null while the cell does not exist, or when its `preview` property holds no such
    // controller. Waits that may run before the cells are built have to check for that.
    ZorvaneDiskCachedSharePreview* controllerOf(QmlTestHarness& harness, const QString& cell) {
        QQuickItem* item = harness.find(cell);
        return item ? item->property("preview").value<ZorvaneDiskCachedSharePreview*>() : nullptr;
    }
    // The centre lies inside the picture whether it is cropped or fitted, so the same probe serves
    // both modes.
    QColor centreOf(const QImage& image, const QQuickItem* item) {
        return image.pixelColor(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    ZorvanePreviewRoutes previews{server};
    // Used from the test and by the preview routes once holdPreviews has it: waitForArrivals(n)
    // tells that n requests have reached the server, and release lets their answers go.
    std::shared_ptr<TestGate> gate = std::make_shared<TestGate>();
};

TEST_F(MediaThumbnailViewsTest, EachCellShowsItsItemAndPlaceholdersTellEmptyFromFailed) {
    servePreviews(3);
    // These two calls make the load of "broken" end in failure. The wait below depends on it,
    // since it returns when that cell's didFail is set.
    previews.setUnrepairable("broken", 422);
    previews.setMissing("broken", "", "");
    // "clip.mov" is served a JPEG like the others, so its video symbol can only come from the
    // item's name. "broken" is the fifth item and lands in the second row.
    const QVariantList items = {itemMap("i0"), itemMap("i1"), itemMap("i2", "file", "clip.mov"),
                                itemMap("f1", "folder", "Trips"), itemMap("broken")};
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(gridScaffold, {{"viewModel", QVariant::fromValue(model.get())}, {"items", items}}));
    // The folder is left out of the wait because it loads nothing and so has no end to wait for.
    ASSERT_TRUE(harness.waitFor([&] {
        for (const char* cell : {"cell.i0", "cell.i1", "cell.i2"}) {
            if (!controllerOf(harness, cell) || !controllerOf(harness, cell)->hasImage()) return false;
        }
        return controllerOf(harness, "cell.broken")->didFail();
    }));
    const QImage shot = harness.screenshot("media-thumbnails-grid");
    for (int i = 0; i < 3; ++i) {
        const QString cell = QStringLiteral("cell.i%1").arg(i);
        EXPECT_TRUE(near(centreOf(shot, harness.item(cell)), itemColor(i))) << cell.toStdString();
        // Filled to the corners: the 4:3 picture is cropped to the square, not letterboxed.
        const QPoint corner = harness.item(cell)->mapToScene(QPointF(2, 2)).toPoint();
        // Fitted, an 80 × 60 picture would be drawn 100 × 75 with bars of 12.5 rows above and
        // below it, and the point (2, 2) would show the background.
        EXPECT_TRUE(near(shot.pixelColor(corner), itemColor(i))) << cell.toStdString();
    }
    EXPECT_EQ(controllerOf(harness, "cell.i2")->placeholderSystemImage(), "video.fill");
    auto* folder = controllerOf(harness, "cell.f1");
    EXPECT_EQ(folder->placeholderSystemImage(), "photo.fill");
    EXPECT_FALSE(folder->didFail());
    // 0.32 is the opacity of a cell with nothing to show and 0.7 that of a failed one. The pixel
    // comparison below checks that the difference reaches the screen.
    EXPECT_EQ(folder->placeholderOpacity(), 0.32);
    EXPECT_EQ(controllerOf(harness, "cell.broken")->placeholderOpacity(), 0.7);
    // The failed cell's symbol shows more strongly than the folder's.
    EXPECT_GT(brightest(shot, harness.item("cell.broken")), brightest(shot, harness.item("cell.f1")) + 20);
    EXPECT_EQ(previewRequests("f1"), 0u);
    // The parts are the account, the account's generation, the item's id, its preview revision (0
    // by default) and its size.
    EXPECT_EQ(controllerOf(harness, "cell.i0")->taskIDText(),
              QStringLiteral("acct-1:%1:i0:0:1000").arg(model->accountGeneration()));
}

TEST_F(MediaThumbnailViewsTest, ASignedOutWindowAsksNothingAndALoadEndingAfterSignOutDrawsNothing) {
    servePreviews(2);
    previews.holdPreviews(gate);
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(gridScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                  {"items", QVariantList{itemMap("i0"), itemMap("i1")}}}));
    // Both requests must be at the server before the sign-out. Otherwise the loads could be
    // dropped before they were sent, and no late answer would be tested.
    ASSERT_TRUE(gate->waitForArrivals(2));
    model->resetToSignedOut();
    gate->release();
    // The pool runs empty first and settle follows, so results still on their way to the views get
    // their chance to arrive. Without both, the checks for absent images could pass too early.
    ASSERT_TRUE(harness.waitFor([] { return ZorvaneSharePreviewViewLoads::pool().pendingJobs() == 0; }));
    ShareModelFixture::settle();
    // `cell + 5` below skips the prefix "cell.", so the cache is asked for "i0" and "i1" under the
    // account that was signed in when the loads began.
    for (const char* cell : {"cell.i0", "cell.i1"}) {
        auto* preview = controllerOf(harness, cell);
        EXPECT_FALSE(preview->hasImage()) << cell;
        EXPECT_FALSE(preview->didFail()) << cell;
        EXPECT_TRUE(preview->taskIDText().startsWith("signed-out:")) << cell;
        // Nor was the old session's image kept for later.
        EXPECT_FALSE(images().image(thumbnailPreviewCacheKey(zorvaneShareItemFromVariant(itemMap(cell + 5)), "acct-1")));
    }
    harness.screenshot("media-thumbnails-signed-out");

    // A window that is signed out from the start sends nothing.
    server.http().clearLog();
    // The model is still signed out from the first half of the test, so this window has no session
    // at any point.
    QmlTestHarness second;
    ASSERT_TRUE(second.loadSource(gridScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                 {"items", QVariantList{itemMap("i0")}}}));
    ShareModelFixture::settle();
    EXPECT_EQ(controllerOf(second, "cell.i0")->placeholderOpacity(), 0.32);
    EXPECT_EQ(previewRequests(), 0u);
}

TEST_F(MediaThumbnailViewsTest, APresentationViewShowsTheThumbnailInMemoryUntilItsOwnImageLoads) {
    servePreviews(1);
    const auto item = zorvaneShareItemFromVariant(itemMap("i0"));
    // Red is put into memory by hand and differs from the thumbnail the server would send, so the
    // colour of the first frame shows where it came from.
    QImage thumbnail(80, 60, QImage::Format_RGB32);
    thumbnail.fill(Qt::red);
    images().insert(thumbnail, thumbnailPreviewCacheKey(item, "acct-1"));
    previews.holdPreviews(gate);

    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(gridScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                  {"items", QVariantList{itemMap("i0")}},
                                                  {"thumbnail", false}}));
    // The first frame already has the thumbnail, before any answer came.
    const QImage first = harness.screenshot("media-presentation-first-frame");
    EXPECT_TRUE(near(centreOf(first, harness.item("cell.i0")), Qt::red));
    gate->release();
    // Waits on loaded() and not on hasImage(), because the borrowed thumbnail already gives the
    // view something to draw before its own image is there.
    ASSERT_TRUE(harness.waitFor([&] { return controllerOf(harness, "cell.i0")->loaded().has_value(); }));
    // In a 100 × 100 cell the 768 × 576 picture is drawn 100 × 75, so it begins 12.5 rows down and
    // the probe at y = 3 falls on the background.
    const QImage loaded = harness.screenshot("media-presentation-loaded");
    EXPECT_TRUE(near(centreOf(loaded, harness.item("cell.i0")), itemColor(0).darker(150)));
    // Fitted: the 4:3 picture leaves the background above and below it.
    EXPECT_TRUE(near(loaded.pixelColor(harness.item("cell.i0")->mapToScene(QPointF(50, 3)).toPoint()),
                     QColor("#202020")));
    // The image keeps the full size of the served preview although the cell is only 100 wide; no
    // decode side was set.
    EXPECT_EQ(controllerOf(harness, "cell.i0")->currentImage().size(), QSize(768, 576));
    EXPECT_EQ(cachedSharePreviewAspectRatio(item, "acct-1"), 768.0 / 576.0);
}

TEST_F(MediaThumbnailViewsTest, ANewPreviewRevisionCancelsTheRunningLoadAndStartsAnother) {
    servePreviews(1);
    previews.holdPreviews(gate);
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(gridScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                  {"items", QVariantList{itemMap("i0")}}}));
    ASSERT_TRUE(gate->waitForArrivals(1));
    auto* preview = controllerOf(harness, "cell.i0");
    const QString before = preview->taskIDText();
    // The revision goes from 0 to 2 on the controller itself, with the id, name and size
    // unchanged, so the revision alone has to bring about the new load.
    preview->setItemMap(itemMap("i0", "file", "a.jpg", 2));
    EXPECT_NE(preview->taskIDText(), before);
    // The arrivals add up: the second request comes while the first is still held, which shows
    // that the new load does not wait for the old one to end.
    ASSERT_TRUE(gate->waitForArrivals(2));
    EXPECT_EQ(previewRequests("i0"), 2u);
    gate->release();
    ASSERT_TRUE(harness.waitFor([&] { return preview->loaded().has_value(); }));
    // The release let both answers go. The key shows that the image kept belongs to the new
    // revision: "r2" and "s1000" are the revision and size given by itemMap.
    EXPECT_EQ(preview->loaded()->key, thumbnailPreviewCacheKey(preview->item(), "acct-1"));
    EXPECT_EQ(preview->loaded()->key.revision, "v1-r2-s1000");
}

// Many small views of one size (a map's markers) ask for their thumbnail at their size: it is
// decoded and kept at that size, beside the whole thumbnail, from the same fetched bytes.
TEST_F(MediaThumbnailViewsTest, AThumbnailWithADecodeSideIsDecodedAndKeptAtThatSize) {
    // The presentation preview is black so that it could not pass for the thumbnail, and the
    // thumbnail is 400 × 300, large enough to be reduced for the sides used here.
    previews.setPreview("i0", solidJpeg(Qt::black, 768, 576), solidJpeg(itemColor(0), 400, 300));
    const auto item = zorvaneShareItemFromVariant(itemMap("i0"));
    const auto whole = thumbnailPreviewCacheKey(item, "acct-1");
    // Turns a side in view units into the pixels to decode. The result is part of the cache key,
    // so the test computes it the same way and does not assume 58.
    const int pixels = ZorvaneDiskCachedSharePreview::decodedPixels(58);
    ASSERT_GE(pixels, 58);
    const auto expectSized = [&](const QImage& image, int side) {
        // Never smaller than asked; the fit's rounding may add a pixel, and libjpeg's reduced-scale
        // decode may land a pixel off the exact fit.
        EXPECT_GE(std::min(image.width(), image.height()), side);
        EXPECT_LE(std::min(image.width(), image.height()), side + 1);
        // The width expected is the side times 4/3, rounded up. For a side of 58 that is (23200 +
        // 299) / 300 = 78 in whole numbers, the exact value being 77.33.
        EXPECT_NEAR(image.width(), (400 * side + 299) / 300, 1);
    };

    QmlTestHarness sized;
    ASSERT_TRUE(sized.loadSource(gridScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                {"items", QVariantList{itemMap("i0")}},
                                                {"decodeSide", 58}}));
    auto* preview = controllerOf(sized, "cell.i0");
    ASSERT_TRUE(sized.waitFor([&] { return preview->loaded().has_value(); }));
    EXPECT_EQ(preview->loaded()->key, ZorvaneSharePreviewImages::sizedThumbnailKey(whole, pixels));
    expectSized(preview->currentImage(), pixels);
    EXPECT_TRUE(near(centreOf(sized.screenshot("media-thumbnail-decode-side"), sized.item("cell.i0")), itemColor(0)));
    // Only the small image is in memory: the whole one was never kept.
    ASSERT_TRUE(images().image(preview->loaded()->key));
    expectSized(*images().image(preview->loaded()->key), pixels);
    EXPECT_FALSE(images().image(whole));

    // Another size is another image.
    preview->setDecodeSide(100);
    const int larger = ZorvaneDiskCachedSharePreview::decodedPixels(100);
    const auto largerKey = ZorvaneSharePreviewImages::sizedThumbnailKey(whole, larger);
    // loaded() still holds the smaller image until the larger one replaces it, so the wait has to
    // compare keys; testing for a value alone would end at once.
    ASSERT_TRUE(sized.waitFor([&] { return preview->loaded() && preview->loaded()->key == largerKey; }));
    expectSized(preview->currentImage(), larger);

    // A view of the thumbnail's own size gets the whole thumbnail, from the bytes already fetched.
    QmlTestHarness plain;
    ASSERT_TRUE(plain.loadSource(gridScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                               {"items", QVariantList{itemMap("i0")}}}));
    auto* wholeView = controllerOf(plain, "cell.i0");
    ASSERT_TRUE(plain.waitFor([&] { return wholeView->loaded().has_value(); }));
    EXPECT_EQ(wholeView->loaded()->key, whole);
    EXPECT_EQ(wholeView->currentImage().size(), QSize(400, 300));
    EXPECT_TRUE(images().image(largerKey));
    // Three images of different sizes came from one request. The later two were decoded from bytes
    // already on hand.
    EXPECT_EQ(previewRequests("i0"), 1u);
}

// Two windows of one account at the same generation share one held load. When the window whose
// loader runs signs out, the other window's cell still gets its image.
TEST_F(MediaThumbnailViewsTest, ASignOutInOneWindowLeavesTheOtherWindowsThumbnail) {
    servePreviews(1);
    // The second model restores the saved session, so it has the same account as the first without
    // signing in afresh.
    auto other = makeModel();
    other->restoreSavedSession();
    ASSERT_TRUE(waitAdvancing([&] { return other->isConnected() && !other->isBusy(); }));
    // The generation is part of a load's task ID, so sharing one load between the windows is
    // tested only if both models have the same one.
    ASSERT_EQ(other->accountGeneration(), model->accountGeneration());
    server.http().clearLog();
    previews.holdPreviews(gate);

    QmlTestHarness first;
    ASSERT_TRUE(first.loadSource(gridScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                {"items", QVariantList{itemMap("i0")}}}));
    // The first window's request has to be under way before the second window opens, so that the
    // load belongs to the window that signs out.
    ASSERT_TRUE(gate->waitForArrivals(1));
    QmlTestHarness second;
    ASSERT_TRUE(second.loadSource(gridScaffold, {{"viewModel", QVariant::fromValue(other.get())},
                                                 {"items", QVariantList{itemMap("i0")}}}));
    // Gives the second window time to send a request of its own, so that the count of one below
    // means it joined the held load.
    ShareModelFixture::settle();
    EXPECT_EQ(previewRequests("i0"), 1u);

    model->resetToSignedOut();
    gate->release();
    ASSERT_TRUE(second.waitFor([&] { return controllerOf(second, "cell.i0")->hasImage(); }));
    EXPECT_TRUE(near(centreOf(second.screenshot("media-thumbnail-other-window"), second.item("cell.i0")), itemColor(0)));
    EXPECT_FALSE(controllerOf(first, "cell.i0")->hasImage());
}

// Only the sizes of the images matter here, so they are left unfilled. The steps build on each
// other: each insert adds to or replaces what the earlier ones left in memory.
TEST_F(MediaThumbnailViewsTest, TheAspectRatioComesFromThePreviewInMemory) {
    const auto item = zorvaneShareItemFromVariant(itemMap("r1"));
    const auto ratio = [&] { return cachedSharePreviewAspectRatio(item, "acct-1"); };
    EXPECT_EQ(cachedSharePreviewAspectRatio(item, std::nullopt), std::nullopt);
    EXPECT_EQ(ratio(), std::nullopt);
    images().insert(QImage(300, 100, QImage::Format_RGB32), thumbnailPreviewCacheKey(item, "acct-1"));
    EXPECT_EQ(ratio(), 3.0);
    // With both previews in memory, the presentation preview decides: the answer changes from the
    // thumbnail's 3.0 to 1.333.
    images().insert(QImage(768, 576, QImage::Format_RGB32), presentationPreviewCacheKey(item, "acct-1"));
    EXPECT_EQ(ratio(), 768.0 / 576.0);
    // A null image under the presentation key gives no ratio at all. The thumbnail's 3.0 is still
    // in memory but is not used in its place.
    images().insert(QImage(), presentationPreviewCacheKey(item, "acct-1"));
    EXPECT_EQ(ratio(), std::nullopt);
    EXPECT_EQ(cachedSharePreviewAspectRatio(item, "acct-2"), std::nullopt);
}

// The image fills the 120 × 120 window, so the tests probe (60, 60). Placeholder, failure and
// background have colours of their own, which lets one pixel tell the states apart. `url` is a
// property of the root, so a test can change it in a running window.
const QByteArray remoteScaffold = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property ShareViewModel viewModel
    required property string url
    width: 120
    height: 120
    visible: true
    color: "#202020"
    Loader {
        active: window.viewModel !== null
        sourceComponent: ZorvaneShareRemoteImage {
            objectName: "remote"
            width: 120
            height: 120
            shareViewModel: window.viewModel
            url: window.url
            placeholder: Component { Rectangle { objectName: "remote.placeholder"; color: "gray" } }
            failure: Component { Rectangle { objectName: "remote.failure"; color: "darkred" } }
        }
    }
}
)";

TEST_F(MediaThumbnailViewsTest, ARemoteImageRefusesWithoutARequestAndKeepsOtherURLsToItself) {
    std::string media = server.http().mediaOrigin().toString();
    // The origin may end in a slash, and the paths joined to it below begin with one.
    if (media.ends_with('/')) media.pop_back();
    const Url preview = previews.addMediaPreview("person-1", solidJpeg(Qt::blue, 90, 90));
    server.http().routeOn(std::string(HttpsTestServer::mediaHost), "GET", "/other/picture.jpg",
                          [](const TestRequest&, TestResponse& response) {
                              response.status = 200;
                              response.body = solidJpeg(Qt::green, 90, 90);
                              response.headers.set("Content-Type", "image/jpeg");
                          });
    const auto remoteOf = [](QmlTestHarness& harness) {
        return harness.find("remote")->property("preview").value<ZorvaneShareRemoteImageController*>();
    };

    struct Refused {
        const char* name;
        std::string url;
    };
    // The rows with a full address share one path and differ in scheme, host or user part, so the
    // path cannot be what separates them.
    const std::vector<Refused> refused = {
        {"absent", ""},
        {"not https", "http://media.kestrune.test/media/preview/person-1"},
        {"foreign host", server.http().elsewhereOrigin().toString() + "/media/preview/person-1"},
        {"a user name", "https://someone@media.kestrune.test/media/preview/person-1"},
        {"not a URL", "::"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        QmlTestHarness harness;
        ASSERT_TRUE(harness.loadSource(remoteScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                        {"url", QString::fromStdString(row.url)}}));
        // There is no wait before this check: the refusal has to be in place as soon as the scene
        // is loaded, not after a failed attempt.
        EXPECT_TRUE(remoteOf(harness)->didFail());
        EXPECT_TRUE(harness.find("remote.failure"));
        EXPECT_EQ(server.http().requests().size(), 0u);
    }

    // An allowed URL that is no preview URL loads under its own key, and nothing of it is kept.
    {
        QmlTestHarness harness;
        ASSERT_TRUE(harness.loadSource(remoteScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                        {"url", QString::fromStdString(media + "/other/picture.jpg")}}));
        ASSERT_TRUE(harness.waitFor([&] { return remoteOf(harness)->hasImage(); }));
        // The loaded image carries the revision "uncached", and the checks below find neither
        // bytes on disk nor an image in memory under its key.
        EXPECT_EQ(remoteOf(harness)->loaded()->key.revision, "uncached");
        EXPECT_TRUE(near(harness.screenshot("remote-image-uncached").pixelColor(60, 60), Qt::green));
        EXPECT_EQ(images().diskCache().measuredSize(), 0);
        EXPECT_FALSE(images().image(remoteOf(harness)->loaded()->key));
    }

    // A preview URL whose image is in memory is drawn in the first frame, without a request.
    const auto key = ZorvaneSharePreviewCacheKey::remotePreview(preview, "acct-1", [](const Url&) { return true; });
    ASSERT_TRUE(key);
    // Magenta stands in memory while the server would send blue for the same URL, so the colour
    // drawn tells which of the two was used.
    QImage kept(90, 90, QImage::Format_RGB32);
    kept.fill(Qt::magenta);
    images().insert(kept, *key);
    server.http().clearLog();
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(remoteScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                    {"url", QString::fromStdString(preview.toString())}}));
    EXPECT_TRUE(remoteOf(harness)->hasImage());
    EXPECT_TRUE(near(harness.screenshot("remote-image-first-frame").pixelColor(60, 60), Qt::magenta));
}

// A server that names a hostile file, by a preview URL or by another one, gets the failure
// content: the file is refused before it is stored, sized or decoded, and the view's load raises
// the process's peak memory by a bounded amount. A HEIC whose thumbnail is huge shows its picture.
TEST_F(MediaThumbnailViewsTest, ARemoteImageOfAHostileFileShowsTheFailureWithinABoundedPeak) {
    // 64 MiB, or 67,108,864 bytes. The TIFF decoded in full at four bytes a pixel takes 5000 ×
    // 4000 × 4 = 80,000,000 bytes and would go past it.
    constexpr std::int64_t mostPeakGrowth = std::int64_t{64} << 20;
    std::string media = server.http().mediaOrigin().toString();
    if (media.ends_with('/')) media.pop_back();
    // All the files are made before any measurement, because making them takes a lot of memory
    // itself.
    const std::vector<HostilePicture> pictures = hostilePictures();
    const auto remoteOf = [](QmlTestHarness& harness) {
        return harness.find("remote")->property("preview").value<ZorvaneShareRemoteImageController*>();
    };
    // One view for every load, started on a sound picture, so that only the loads are measured.
    QmlTestHarness harness;
    const std::string sound = previews.addMediaPreview("sound", solidJpeg(Qt::blue, 90, 90)).toString();
    ASSERT_TRUE(harness.loadSource(remoteScaffold, {{"viewModel", QVariant::fromValue(model.get())},
                                                    {"url", QString::fromStdString(sound)}}));
    ASSERT_TRUE(harness.waitFor([&] { return remoteOf(harness)->hasImage(); }));

    int number = 0;
    for (const HostilePicture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const std::string token = "hostile-" + std::to_string(++number);
        // Built from iterators, not from a C string, so that zero bytes in the files do not cut
        // them short.
        const std::string body(picture.bytes.begin(), picture.bytes.end());
        const std::string preview = previews.addMediaPreview(token, body).toString();
        // The handler runs after this statement, when the loads below ask for the file, so it
        // holds its own copy of the body. The type is given as JPEG for every file, whatever its
        // bytes are.
        server.http().routeOn(std::string(HttpsTestServer::mediaHost), "GET", "/other/" + token,
                              [body](const TestRequest&, TestResponse& response) {
                                  response.status = 200;
                                  response.body = body;
                                  response.headers.set("Content-Type", "image/jpeg");
                              });
        for (const auto& [how, url] : {std::pair{"preview URL", preview}, {"other URL", media + "/other/" + token}}) {
            SCOPED_TRACE(how);
            // Each address starts from empty caches. Otherwise the second could be served from
            // what the first left, and the disk size below would not speak for this load alone.
            images().clearPreviewCaches();
            const auto growth = peakGrowthWhile([&] {
                harness.root()->setProperty("url", QString::fromStdString(url));
                // Either outcome ends the wait, so that a picture wrongly shown is reported by the
                // checks below and not as a timeout.
                ASSERT_TRUE(harness.waitFor([&] { return remoteOf(harness)->didFail() || remoteOf(harness)->hasImage(); }));
            });
            ASSERT_TRUE(growth) << "the kernel does not let the peak be reset";
            EXPECT_LT(*growth, mostPeakGrowth);
            // `how` is "preview URL" or "other URL"; its first letter picks a word without spaces
            // for the screenshot's name.
            const QString shot = QStringLiteral("remote-image-hostile-%1-%2").arg(number).arg(how[0] == 'p' ? "preview" : "other");
            const QColor centre = harness.screenshot(shot).pixelColor(60, 60);
            if (picture.showsOwnPicture) {
                ASSERT_TRUE(remoteOf(harness)->hasImage());
                // The size rules out the 8192 × 4320 thumbnail, and so does the colour: its grey
                // of 235 against 110 differs by 3 × 125 = 375, far over the limit of 60.
                EXPECT_EQ(remoteOf(harness)->loaded()->image.size(), QSize(64, 64));
                EXPECT_TRUE(near(centre, QColor(kPictureGrey, kPictureGrey, kPictureGrey)));
            } else {
                // The HEIC with the huge grid canvas comes here too. It has passesCheck set, but
                // showsOwnPicture alone decides the branch, and its view must still fail.
                EXPECT_TRUE(remoteOf(harness)->didFail());
                EXPECT_TRUE(harness.find("remote.failure"));
                // Dark red also rules out a view still on its placeholder: grey (128, 128, 128) is
                // 11 + 128 + 128 = 267 away.
                EXPECT_TRUE(near(centre, QColor("darkred")));
                // Nothing of it was kept.
                EXPECT_EQ(images().diskCache().measuredSize(), 0);
            }
        }
    }
}

}  // namespace
