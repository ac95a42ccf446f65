// The window's viewer layer over the real Photos page and grid and the real presenter, offscreen,
// signed in to the test server: a viewer whose item leaves the grid's list does not leave the grid
// frozen behind it.
#include "viewer-ui/ViewerLayerGridFixture.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "support/ui/PointerGestures.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "support/ui/ViewerLayerWindow.hpp"
#include "viewer/ui/ImmersivePageController.hpp"
#include "viewer/ui/ImmersiveLayerModel.hpp"
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

class ViewerLayerGridTest : public ViewerLayerGridFixture {};

}  // namespace

TEST_F(ViewerLayerGridTest, AViewerWhoseItemLeavesTheListFadesOutAndFreesItsGrid) {
    click(shown);
    ASSERT_EQ(viewer.transitions().size(), 1u);
    const std::string opened = viewer.transitions().front().id;
    ASSERT_EQ(layer->count(), 1);
    ASSERT_TRUE(harness->waitFor([&] { return harness->find("viewer." + QString::fromStdString(opened)) != nullptr; }));
    QQuickItem* shownViewer = harness->item("viewer." + QString::fromStdString(opened));

    // The item goes from the library, and the grid reloads without it.
    const ZorvaneShareItem gone = *std::find_if(page->items().begin(), page->items().end(),
                                                [&](const ZorvaneShareItem& item) { return item.id == shown; });
    bool deleted = false;
    model->deleteItem(gone, [&](std::exception_ptr error) { deleted = !error; });
    ASSERT_TRUE(harness->waitFor([&] { return deleted; }));
    page->requestReload();
    waitIdle();
    ASSERT_EQ(std::count_if(page->items().begin(), page->items().end(),
                            [&](const ZorvaneShareItem& item) { return item.id == shown; }),
              0);

    EXPECT_TRUE(viewer.transitions().empty());
    EXPECT_FALSE(viewer.session());
    EXPECT_FALSE(viewer.isPresenting(std::string("photos")));
    EXPECT_FALSE(layer->takesInput());
    ASSERT_EQ(layer->count(), 1);
    EXPECT_TRUE(layer->viewer(opened)->leaving());
    EXPECT_TRUE(harness->waitFor([&] { return shownViewer->opacity() == 0; }));
    viewerSteps.advance(std::chrono::milliseconds(PhotosImmersiveViewerModel::fadeMilliseconds));
    EXPECT_EQ(layer->count(), 0);
    EXPECT_TRUE(harness->waitFor([&] { return harness->find("viewer." + QString::fromStdString(opened)) == nullptr; }));

    // The grid answers again: it scrolls, and a click opens the next viewer.
    const double before = contentY();
    wheel();
    EXPECT_TRUE(harness->waitFor([&] { return contentY() != before; }));
    std::string other;
    ASSERT_TRUE(harness->waitFor([&] {
        for (const auto& listed : page->items()) {
            if (QQuickItem* found = cell(listed.id); found && inView(found)) {
                other = listed.id;
                return true;
            }
        }
        return false;
    }));
    click(other);
    ASSERT_EQ(viewer.transitions().size(), 1u);
    EXPECT_EQ(viewer.transitions().front().itemID, other);
    ASSERT_EQ(layer->count(), 1);
    EXPECT_EQ(layer->viewers().front()->context()->initialItemID(), other);
    EXPECT_TRUE(layer->viewers().front()->interactive());
    EXPECT_EQ(snapshot().viewedItems.at("photos"), other);
}

// Drags on the open viewer reach the window: a pull-up asks the layer for the item's details once,
// a sideways drag pages and the grid's hidden cell follows to the new item, and a pull-down flies
// the picture into that item's cell and frees the grid.
TEST_F(ViewerLayerGridTest, DragsOnTheViewerReachTheLayerAndThePullDownReturnsIntoTheShownItemsCell) {
    const std::vector<ZorvaneShareItem>& listed = page->items();
    const auto at = std::find_if(listed.begin(), listed.end(), [&](const ZorvaneShareItem& item) { return item.id == shown; });
    ASSERT_NE(at + 1, listed.end());
    const std::string next = (at + 1)->id;
    // The pictures the pages show and the return flies: their previews in memory.
    ASSERT_TRUE(model->authenticatedAccountID());
    for (const ZorvaneShareItem& item : {*at, *(at + 1)}) {
        QImage preview(160, 120, QImage::Format_RGB32);
        preview.fill(Qt::darkCyan);
        ZorvaneSharePreviewImages::shared().insert(preview,
                                                   presentationPreviewCacheKey(item, *model->authenticatedAccountID()));
    }
    click(shown);
    ASSERT_TRUE(harness->waitFor([&] { return harness->find("immersive.controller") != nullptr; }));
    auto* controller = qobject_cast<ImmersivePageController*>(harness->item("immersive.controller"));
    ASSERT_TRUE(harness->waitFor([&] { return controller->openingCompleted(); }));

    QSignalSpy asked(layer.get(), &ImmersiveLayerModel::metadataRequested);
    drag(harness->window(), QPointF(200, 450), QPointF(200, 250), 10, 30ms);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(layer->metadataRequest()->item.id, shown);

    drag(harness->window(), QPointF(300, 300), QPointF(100, 300), 10, 30ms);
    ASSERT_TRUE(harness->waitFor([&] { return viewer.isPresenting(next, std::string("photos")); }));
    EXPECT_FALSE(viewer.isPresenting(shown, std::string("photos")));
    // The grid brings the new item's cell into place, and the viewer hears where it is.
    viewerSteps.advance(230ms);
    ASSERT_TRUE(harness->waitFor([&] {
        viewerSteps.advance(0ms);
        const auto& frames = controller->context()->sourceFrames();
        const auto found = frames.find(next);
        return found != frames.end() && found->second == windowFrame(cell(next));
    }));

    std::vector<QRectF> flight;
    QObject::connect(controller, &ImmersivePageController::heroChanged, controller, [&] {
        if (controller->heroVisible()) flight.push_back(controller->heroFrame());
    });
    drag(harness->window(), QPointF(200, 200), QPointF(200, 450), 10, 30ms);
    ASSERT_TRUE(harness->waitFor([&] {
        viewerSteps.advance(12ms);
        return layer->count() == 0;
    }));
    ASSERT_FALSE(flight.empty());
    const QRectF landed = windowFrame(cell(next));
    EXPECT_NEAR(flight.back().x(), landed.x(), 1);
    EXPECT_NEAR(flight.back().y(), landed.y(), 1);
    EXPECT_NEAR(flight.back().width(), landed.width(), 1);
    EXPECT_TRUE(viewer.transitions().empty());
    EXPECT_EQ(asked.count(), 1);
}
