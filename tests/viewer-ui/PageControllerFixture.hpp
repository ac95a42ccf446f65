/*
 * Gives the page controller tests a connected model, five photos p0 to p4 whose previews are
 * already cached, and an ordered log of what the viewer reports. A test calls `open()`, which
 * builds the context first and then the QML window bound to it, and takes the controller out of
 * that window. From there two clocks matter: animations are awaited through the harness, while
 * delayed steps run when the test advances `scheduler`. Callbacks append to `events`, so a test
 * can compare whole sequences such as "current:p4", "page:p4".
 */
#pragma once

// The viewer's pages offscreen over the test server, in a window of their own over a stand-in for
// the grid, with presentation previews in memory and the layer's callbacks recorded.
#include "share-model-ui/ShareMediaFixture.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "support/ManualStepScheduler.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "viewer/ui/ImmersivePageController.hpp"
#include "viewer/ui/ImmersiveViewerContext.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::testing {

// A window of 400 × 320 points: 4:3 pictures fill its width and leave black bands above and below.
const QByteArray scaffold = R"(
import QtQuick
import Kestrune.Ui

Window {
    id: window
    required property ImmersiveViewerContext viewerContext
    width: 400
    height: 320
    color: "white"

    Item {
        objectName: "grid"
        anchors.fill: parent
        focus: true
    }
    ImmersivePageHost {
        anchors.fill: parent
        context: window.viewerContext
    }
}
)";

// Each item's preview is one colour of its own; the originals on the server are quartered.
inline QColor previewColor(int index) { return QColor::fromHsv(250 + index * 20, 180, 200); }

// Alpha is ignored; a channel that differs by exactly 24 already fails.
inline bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

// Position and size must both agree to under half a point, which absorbs rounding at the end of a
// flight.
inline bool near(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) < 0.5 && std::abs(a.y() - b.y()) < 0.5 && std::abs(a.width() - b.width()) < 0.5 &&
           std::abs(a.height() - b.height()) < 0.5;
}

// Built from the iterator range, so zero bytes inside a JPEG don't cut the string short.
inline std::string asString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class PageControllerFixture : public ShareMediaFixture {
protected:
    void SetUp() override {
        // The preview cache is shared by the process, so entries left by an earlier test must go
        // before this one fills it.
        ASSERT_NO_THROW(ZorvaneSharePreviewImages::shared().clearPreviewCaches());
        model = connected();
        ASSERT_TRUE(model->isConnected());
        const std::string original = asString(jpegPicture(quarteredPicture(QSize(320, 240))));
        for (int index = 0; index < 5; ++index) items.push_back(addPhoto("p" + std::to_string(index), original));
    }

    void TearDown() override { harness.reset(); }

    // The colour index is the size of `items` before the caller appends the result: p2 is made
    // while two items exist and gets `previewColor(2)`, hue 290. The preview is 4:3 like the 320 ×
    // 240 original, so both cover the same 400 × 300 area, with 10 points of black above and
    // below.
    ZorvaneShareItem addPhoto(const std::string& id, const std::string& original) {
        const ZorvaneShareItem item = addFile(id, "IMG_" + id + ".JPG", original, {{"mime", "image/jpeg"}});
        QImage preview(200, 150, QImage::Format_RGB32);
        preview.fill(previewColor(static_cast<int>(items.size())));
        ZorvaneSharePreviewImages::shared().insert(preview, presentationPreviewCacheKey(item, "acct-1"));
        return item;
    }

    // The lambdas capture the fixture, so the viewer must be gone before `events` is.
    ImmersiveViewerContext::Callbacks recording() {
        ImmersiveViewerContext::Callbacks callbacks;
        callbacks.onCurrentItemChanged = [this](const std::string& instance, const std::string& id) {
            EXPECT_EQ(instance, "v1");
            events.push_back("current:" + id);
        };
        callbacks.onPageChanged = [this](const std::string& id) { events.push_back("page:" + id); };
        callbacks.onReturnTargetRequested = [this](const std::string&, const std::string& id) {
            events.push_back("request:" + id);
        };
        callbacks.onReturnStarted = [this](const std::string&, const std::string& id) {
            events.push_back("started:" + id);
        };
        callbacks.onFinished = [this](const std::string& instance) {
            EXPECT_EQ(instance, "v1");
            events.push_back("finished");
        };
        callbacks.onShowMetadata = [this](const ZorvaneShareItem& item, const std::optional<std::filesystem::path>&,
                                          const std::optional<VessaPlaybackResources>&) {
            events.push_back("metadata:" + item.id);
        };
        return callbacks;
    }

    // The layer's viewer for `initialItemID` over `shown`, opening from `openingRect`.
    void open(const std::string& initialItemID, QRectF openingRect, std::vector<ZorvaneShareItem> shown,
              ImmersiveViewerContext::Frames frames = {}) {
        // Replacing the context destroys the previous one, so a test that opens twice resets
        // `harness` first.
        context = std::make_unique<ImmersiveViewerContext>("v1", initialItemID, openingRect, std::move(shown),
                                                              std::move(frames), model.get(), scheduler, recording());
        harness = std::make_unique<QmlTestHarness>();
        // `viewerContext` is a required property and has to be supplied while the window is
        // created.
        ASSERT_NE(harness->loadSource(scaffold, {{"viewerContext", QVariant::fromValue(context.get())}}), nullptr);
        harness->window()->requestActivate();
        controller = qobject_cast<ImmersivePageController*>(harness->item("immersive.controller"));
        ASSERT_NE(controller, nullptr);
    }
    // Leaves `scheduler` alone, so the load due 90 ms after the flight is still pending on return.
    bool waitOpen() { return harness->waitFor([&] { return controller->openingCompleted(); }); }
    std::string shownItem() const { return controller->currentPage()->itemIDText().toStdString(); }
    long count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }

    std::unique_ptr<ShareViewModel> model;
    std::vector<ZorvaneShareItem> items;
    ManualStepScheduler scheduler;
    std::vector<std::string> events;
    std::unique_ptr<ImmersiveViewerContext> context;
    // Last: the viewer goes before what it reports to.
    std::unique_ptr<QmlTestHarness> harness;
    // Not owned: found in the harness's window, and invalid once `harness` is reset.
    ImmersivePageController* controller = nullptr;
};

}  // namespace kestrune::testing
