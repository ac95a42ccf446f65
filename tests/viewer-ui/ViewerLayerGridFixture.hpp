/*
 * Builds a window in which the photo grid and the viewer layer share one presenter, so a click on
 * a cell opens a viewer above the same grid. SetUp works in dependency order: items, page model,
 * layer model, then the QML that shows both. It ends once the cells are laid out and the first
 * fully visible item is noted as the click target. Tests then send real mouse and wheel events and
 * read positions back from the scene. The presenter's delayed steps wait in viewerSteps until a
 * test advances them.
 */
#pragma once

// The window's viewer layer over the real Photos page and grid and the real presenter, offscreen,
// signed in to the test server.
#include "photos-ui/PhotosRootFixture.hpp"

#include "support/ui/QmlTestHarness.hpp"
#include "support/ui/ViewerLayerWindow.hpp"
#include "viewer/ui/ImmersiveLayerModel.hpp"
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestrune::testing {

inline QRectF windowFrame(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The library's items (60 photos unless addItems says otherwise) in the real grid of 402 × 600
// points under the layer, both over one presenter.
class ViewerLayerGridFixture : public PhotosRootFixture {
protected:
    // The QML goes first because it is bound to both models. The page is not a member of this
    // class, so without the reset it would outlive the presenter it was built with.
    ~ViewerLayerGridFixture() override {
        harness.reset();
        layer.reset();
        page.reset();
    }

    void SetUp() override {
        PhotosRootFixture::SetUp();
        addItems();
        openWindow("scene");
        page = std::make_unique<PhotosRootModel>(*model, *restoration, viewer, defaults, &scheduler);
        page->setContentSize({402, 600});
        page->appear();
        waitIdle();
        layer = std::make_unique<ImmersiveLayerModel>(viewer, restoration->restoration(), viewerSteps);
        layer->setShareModel(model.get());
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_NE(loadUnderViewerLayer(*harness, QStringLiteral("PhotosRootView"), QStringLiteral("PhotosRootModel"),
                                       page.get(), layer.get()),
                  nullptr);
        // Cells exist only after the grid has taken in the model's rows, so the search for a
        // visible one has to wait until both counts agree.
        ASSERT_TRUE(harness->waitFor([&] {
            QQuickItem* grid = harness->find("photos.grid");
            return grid && grid->property("cellCount").toInt() == page->cells()->rowCount();
        }));
        QTest::qWait(0);
        for (const auto& listed : page->items()) {
            if (QQuickItem* found = cell(listed.id); found && inView(found)) {
                shown = listed.id;
                break;
            }
        }
        ASSERT_FALSE(shown.empty());
    }

    // Called from SetUp rather than a constructor, so an override in a derived fixture takes
    // effect.
    virtual void addItems() {
        for (int index = 0; index < 60; ++index) addPhoto("p" + std::to_string(index));
    }

    QQuickItem* grid() const { return harness->find("photos.grid"); }
    QQuickItem* cell(const std::string& id) const { return harness->find(QString::fromStdString("photos.cell." + id)); }
    bool inView(const QQuickItem* item) const {
        const QRectF frame = windowFrame(item);
        // The whole height of the cell must lie between 62 and the window's bottom edge. The half
        // point absorbs rounding: a top at 61.5 passes, one at 61.4 does not.
        return item->isVisible() && frame.top() >= 62 - 0.5 && frame.bottom() <= harness->window()->height() + 0.5;
    }
    void click(const std::string& id) {
        QQuickItem* target = cell(id);
        ASSERT_NE(target, nullptr) << id;
        QTest::mouseClick(harness->window(), Qt::LeftButton, {}, windowFrame(target).center().toPoint());
    }
    // Two notches down over the grid, a frame apart as a mouse sends them.
    void wheel() {
        const QPointF at(200, 300);
        for (int notch = 0; notch < 2; ++notch) {
            QWheelEvent event(at, harness->window()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // The counter runs on across calls, so timestamps keep rising: the first two notches
            // get 16016 and 16032.
            event.setTimestamp(++wheelTime * 16);
            QCoreApplication::sendEvent(harness->window(), &event);
        }
    }
    double contentY() const { return grid()->property("contentY").toDouble(); }

    ManualStepScheduler viewerSteps;
    ImmersiveViewerPresenter viewer{viewerSteps};
    std::unique_ptr<ImmersiveLayerModel> layer;
    std::unique_ptr<QmlTestHarness> harness;
    std::string shown;
    std::uint64_t wheelTime = 1000;
};


}  // namespace kestrune::testing
