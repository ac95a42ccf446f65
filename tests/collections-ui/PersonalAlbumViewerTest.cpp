// A personal album under the window's real viewer, offscreen, signed in to the test server: a click
// opens the viewer on the item, → pages through the album's items as the grid shows them, and
// Escape flies back into the cell of the item shown last.
#include "CollectionsRootFixture.hpp"
#include "ViewerRoundTrip.hpp"

#include "collections/ui/PersonalAlbumModel.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "support/ui/ViewerLayerWindow.hpp"
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

// Follows one item change through the viewer and back: four items load in the album, a click opens
// the second, Right moves to the third, and Escape has to land on the third's cell, not on the one
// clicked. The presenter and the layer are built on the same manual step scheduler, which the
// closing helper also receives. The sharing model and the restoration come from the fixture, and
// the loaded view points at both the album and the layer.
QRectF windowFrame(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

class PersonalAlbumViewerTest : public CollectionsRootFixture {
protected:
    // The view goes first because it was loaded with raw pointers to the layer and the album.
    ~PersonalAlbumViewerTest() override {
        harness.reset();
        layer.reset();
        album.reset();
    }

    QQuickItem* cell(const std::string& id) const { return harness->find(QString::fromStdString("album.cell." + id)); }

    // Declared before the presenter, whose initialiser takes it; members die in reverse order, so
    // it also outlives the presenter.
    ManualStepScheduler viewerSteps;
    ImmersiveViewerPresenter viewer{viewerSteps};
    std::unique_ptr<ImmersiveLayerModel> layer;
    std::unique_ptr<PersonalAlbumModel> album;
    std::unique_ptr<QmlTestHarness> harness;
};

TEST_F(PersonalAlbumViewerTest, AClickOpensTheViewerArrowPagesTheAlbumAndEscapeReturnsIntoTheCell) {
    for (const std::string id : {"p4", "p5"}) {
        library().addItem("s-1", {{"id", id}, {"kind", "file"}, {"name", id + ".jpg"}, {"mime", "image/jpeg"}});
        library().addItemToPersonalAlbum("a1", id);
    }
    album = std::make_unique<PersonalAlbumModel>(*model, *restoration, viewer, "a1", "Summer");
    layer = std::make_unique<ImmersiveLayerModel>(viewer, restoration->restoration(), viewerSteps);
    layer->setShareModel(model.get());
    harness = std::make_unique<QmlTestHarness>();
    ASSERT_NE(loadUnderViewerLayer(*harness, QStringLiteral("PersonalAlbumView"), QStringLiteral("PersonalAlbumModel"),
                                   album.get(), layer.get()),
              nullptr);
    ASSERT_TRUE(harness->waitFor([&] { return album->visibleItems().size() == 4 && !model->hasRunningWork(); }));
    const std::vector<std::string> order = album->selectionOrder();
    // The model lists its items before the grid has made their cells. Both cells are needed: one
    // is clicked, the other is landed in.
    ASSERT_TRUE(harness->waitFor([&] { return cell(order[1]) && cell(order[2]); }));
    ASSERT_TRUE(model->authenticatedAccountID());
    keepPresentationPreviews(album->visibleItems(), *model->authenticatedAccountID());

    ImmersivePageController* controller = openViewerFrom(*harness, cell(order[1]));
    ASSERT_TRUE(controller);
    EXPECT_TRUE(viewer.isPresenting(order[1], "personal:a1"));
    harness->screenshot("personal-album-viewer-open");

    harness->key(Qt::Key_Right);
    ASSERT_TRUE(harness->waitFor([&] { return viewer.isPresenting(order[2], std::string("personal:a1")); }));
    // The presenter can name the new item while the page strip is still moving, so Escape waits
    // until the strip rests at offset 0.
    ASSERT_TRUE(harness->waitFor([&] { return controller->stripOffset() == 0; }));

    const std::vector<QRectF> flight = closeViewerWithEscape(*harness, *controller, viewerSteps, *layer);
    ASSERT_FALSE(flight.empty());
    // Measured after the flight, on the cell of the item paged to; ending in the cell of order[1]
    // would fail here.
    const QRectF landed = windowFrame(cell(order[2]));
    EXPECT_NEAR(flight.back().x(), landed.x(), 1);
    EXPECT_NEAR(flight.back().y(), landed.y(), 1);
    EXPECT_NEAR(flight.back().width(), landed.width(), 1);
    EXPECT_TRUE(viewer.transitions().empty());
    EXPECT_TRUE(harness->item("album.grid")->isEnabled());
}

}  // namespace
