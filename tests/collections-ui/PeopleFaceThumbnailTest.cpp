// A person's portrait against the test server's preview routes: cut around the face from the
// cover's presentation preview, or the cover, preview image or placeholder where it cannot be.
#include "support/ui/SignedInShareFixture.hpp"

#include "collections/ui/PeopleFaceThumbnailController.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QBuffer>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// A 600 × 900 blue picture whose face box (0.4, 0.3, 0.2, 0.1) is red.
std::string faceJpeg() {
    // Format_RGB32 carries no alpha, so nothing is lost when the picture is saved as JPEG.
    QImage image(600, 900, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The box's fractions times the picture size: 0.4 × 600 = 240, 0.3 × 900 = 270, 0.2 × 600 =
    // 120, 0.1 × 900 = 90. The painter is a temporary, so painting has ended before the image is
    // saved.
    QPainter(&image).fillRect(QRect(240, 270, 120, 90), Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes.toStdString();
}

QVariantMap coverItem(const std::string& id) {
    return {{"id", QString::fromStdString(id)}, {"kind", "file"}, {"name", "face.jpg"}, {"size", 1000}};
}

// An invalid QVariant, as `{}` gives, leaves its key out of the map altogether instead of storing
// an empty value. The cover's ID is copied from the cover itself, so the two cannot disagree.
QVariantMap person(const std::string& id, const QVariant& cover, const QVariant& face,
                   const QVariant& previewURL = {}) {
    QVariantMap map{{"id", QString::fromStdString(id)}};
    if (cover.isValid()) {
        map["coverItem"] = cover;
        map["coverItemID"] = cover.toMap().value("id");
    }
    if (face.isValid()) map["coverFace"] = face;
    if (previewURL.isValid()) map["previewURL"] = previewURL;
    return map;
}

// Fractions of the picture, not pixels. They must stay in step with the red rectangle in faceJpeg,
// or the colour checks on the portrait fail.
const QVariantMap faceBox{{"x", 0.4}, {"y", 0.3}, {"width", 0.2}, {"height", 0.1}};

class PeopleFaceThumbnailTest : public SignedInShareFixture {
protected:
    void SetUp() override {
        SignedInShareFixture::SetUp();
        // A fatal failure in the base only returns from the base's SetUp, so it has to be checked
        // before the server is used.
        if (HasFatalFailure()) return;
        // Drops what the base setup logged, so the counts start with the test's own requests.
        server.http().clearLog();
    }
    void TearDown() override {
        // Release comes before the wait: a load still held at the gate, as after an assertion that
        // ended the test early, would otherwise keep its job pending.
        gate->release();
        waitFor([] { return ZorvaneSharePreviewViewLoads::pool().pendingJobs() == 0; });
    }

    // The portrait of `someone` alone, 110 × 146.
    QQuickItem* showFace(QmlTestHarness& harness, const QVariantMap& someone) {
        return harness.loadView("PeopleFaceThumbnail",
                                {{"shareViewModel", QVariant::fromValue(model.get())}, {"person", someone}}, {110, 146});
    }
    PeopleFaceThumbnailController* controllerOf(QmlTestHarness& harness) {
        // Gives null if the root has no such property or it holds another type.
        return harness.root()->property("controller").value<PeopleFaceThumbnailController*>();
    }
    // Counts the item's preview requests other than thumbnails. The slash after the ID keeps
    // "cover-1" from also matching "cover-10".
    std::size_t presentationRequests(const std::string& itemID) {
        std::size_t count = 0;
        for (const auto& request : server.http().requests()) {
            if (request.path.find("/items/" + itemID + "/preview") != std::string::npos &&
                request.query.find("size=thumb") == std::string::npos) {
                ++count;
            }
        }
        return count;
    }

    ZorvanePreviewRoutes previews{server};
    // Made for every test, even those that hold nothing, so TearDown can release it
    // unconditionally.
    std::shared_ptr<TestGate> gate = std::make_shared<TestGate>();
};

TEST_F(PeopleFaceThumbnailTest, ThePortraitIsTheFaceCutFromThePresentationPreview) {
    previews.setPreview("cover-1", faceJpeg(), faceJpeg());
    QmlTestHarness harness;
    ASSERT_TRUE(showFace(harness, person("p1", coverItem("cover-1"), faceBox)));
    auto* controller = controllerOf(harness);
    ASSERT_TRUE(harness.waitFor([&] { return controller->hasImage(); }));
    EXPECT_EQ(controller->shown(), PeopleFaceThumbnailController::Shown::Portrait);
    // 1.7 face widths wide, 3:4, of the picture as the preview images decoded it.
    const QImage portrait = controller->currentImage();
    // At the full 600 × 900 the face is 120 wide, so the cut is 1.7 × 120 = 204 by 272. The
    // tolerance absorbs rounding to whole pixels.
    EXPECT_NEAR(double(portrait.width()) / portrait.height(), 0.75, 0.01);
    // The uncut picture would be 600 wide at full size.
    EXPECT_LT(portrait.width(), 300);
    EXPECT_EQ(controller->taskID(), "p1:cover-1");
    const QImage shot = harness.screenshot("people-face-portrait");
    const QColor centre = shot.pixelColor(55, 73);
    // Thresholds, not exact colours, because JPEG compression and scaling shift them.
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.blue(), 80);
    // The portrait's corners lie outside the face.
    EXPECT_GT(shot.pixelColor(3, 3).blue(), 200);
}

TEST_F(PeopleFaceThumbnailTest, WithoutAUsableFaceTheCoverPreviewOrPlaceholderShows) {
    previews.setPreview("cover-2", faceJpeg(), faceJpeg());
    struct Row {
        const char* name;
        QVariantMap person;
        PeopleFaceThumbnailController::Shown shown;
        const char* view;
    };
    const QVariantMap flat{{"x", 0.4}, {"y", 0.3}, {"width", 0.2}, {"height", 0.0}};
    // Under 2 px once scaled to the 600 × 900 picture.
    const QVariantMap tiny{{"x", 0.4}, {"y", 0.3}, {"width", 0.003}, {"height", 0.1}};
    // The URL row also passes a face box: without a cover item there is nothing to cut it from, so
    // the URL is shown.
    const Row rows[] = {
        {"a face box without height", person("p2", coverItem("cover-2"), flat),
         PeopleFaceThumbnailController::Shown::CoverItem, "faceThumbnail.cover"},
        {"no face box", person("p3", coverItem("cover-2"), {}), PeopleFaceThumbnailController::Shown::CoverItem,
         "faceThumbnail.cover"},
        {"a preview URL alone", person("p4", {}, faceBox, "https://media.kestrune.test/media/preview/none"),
         PeopleFaceThumbnailController::Shown::PreviewURL, "faceThumbnail.remote"},
        {"nothing", person("p5", {}, {}), PeopleFaceThumbnailController::Shown::Placeholder,
         "faceThumbnail.placeholder"},
    };
    for (const auto& row : rows) {
        QmlTestHarness harness;
        ASSERT_TRUE(showFace(harness, row.person)) << row.name;
        // Checked without waiting, since these choices follow from the person's data alone.
        EXPECT_EQ(controllerOf(harness)->shown(), row.shown) << row.name;
        EXPECT_TRUE(harness.find(row.view)) << row.name;
    }
    // A face too small to crop loads the picture and still leaves the cover.
    QmlTestHarness harness;
    ASSERT_TRUE(showFace(harness, person("p6", coverItem("cover-2"), tiny)));
    // The request is awaited first, because the pool also counts zero jobs before the load has
    // begun.
    ASSERT_TRUE(harness.waitFor([&] { return presentationRequests("cover-2") > 0; }));
    ASSERT_TRUE(harness.waitFor([] { return ZorvaneSharePreviewViewLoads::pool().pendingJobs() == 0; }));
    EXPECT_EQ(controllerOf(harness)->shown(), PeopleFaceThumbnailController::Shown::CoverItem);
    // The log is not cleared between the cases, and the first two rows use this same cover, so a
    // request from either would raise the count.
    EXPECT_EQ(presentationRequests("cover-2"), 1u) << "the cases before never asked for the presentation preview";
}

TEST_F(PeopleFaceThumbnailTest, ASignOutDuringTheLoadKeepsTheCover) {
    previews.setPreview("cover-3", faceJpeg(), faceJpeg());
    // Must precede showing the face, or the answer could arrive before the sign-out.
    previews.holdPreviews(gate);
    QmlTestHarness harness;
    ASSERT_TRUE(showFace(harness, person("p7", coverItem("cover-3"), faceBox)));
    // Proves the load is under way, so the sign-out falls between request and answer.
    ASSERT_TRUE(harness.waitFor([&] { return presentationRequests("cover-3") > 0; }));
    model->resetToSignedOut();
    gate->release();
    ASSERT_TRUE(harness.waitFor([] { return ZorvaneSharePreviewViewLoads::pool().pendingJobs() == 0; }));
    // Runs events the finished job may have queued for this thread; without it the checks below
    // could pass merely because the result had not been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controllerOf(harness)->hasImage());
    EXPECT_EQ(controllerOf(harness)->shown(), PeopleFaceThumbnailController::Shown::CoverItem);
}

}  // namespace
