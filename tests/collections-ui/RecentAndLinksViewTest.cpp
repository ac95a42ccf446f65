// The recent uploads and the created links, as pages of the Collections stack, offscreen over the
// real sharing model and test server: what a click asks of the viewer, the viewer reopened by
// restoration, the grid's position across a rebuild, the window's real viewer opened from a cell
// and closed back into it, and the links' texts and previews.
#include "CollectionsRootFixture.hpp"

#include "ViewerRoundTrip.hpp"

#include "media-cache-ui/PreviewPictures.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "support/ui/ViewerLayerWindow.hpp"
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <QQuickItem>
#include <QQuickWindow>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

class RecentAndLinksViewTest : public CollectionsRootFixture {
protected:
    ~RecentAndLinksViewTest() override { harness.reset(); }

    // The page shown on `path`, loaded.
    void show(std::vector<CollectionRoute> path, const std::function<void(SceneSnapshot&)>& edit = {}) {
        harness.reset();
        openWindow("scene-1", [&](SceneSnapshot& snapshot) {
            snapshot.collectionPath = path;
            if (edit) edit(snapshot);
        });
        rebuild();
    }
    // A new page and view for the same window, as a change of library identity makes them.
    void rebuild() {
        harness.reset();
        makePage();
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->load("CollectionsRootView", {{"viewModel", QVariant::fromValue(page.get())}}));
        fitWindow();
        waitIdle();
    }
    // A window as large as a desktop gives the page.
    void fitWindow() {
        harness->window()->resize(800, 700);
        qobject_cast<QQuickItem*>(harness->root())->setSize(QSizeF(800, 700));
        settle();
    }
    // The stack takes no input while a page slides in.
    bool stackSettled() const {
        QQuickItem* stack = harness->find("collections.stack");
        return stack && !stack->property("busy").toBool();
    }
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }
    QRectF inWindow(QQuickItem* item) const { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

    std::unique_ptr<QmlTestHarness> harness;
};

TEST_F(RecentAndLinksViewTest, AClickOpensTheViewerFromItsCellOrFromTheFallbackSquare) {
    show({CollectionRoute::recent()});
    ASSERT_TRUE(harness->waitFor([&] { return shown("mediaList.cell.p2") && stackSettled(); }));
    EXPECT_EQ(harness->item("collections.pageTitle")->property("text").toString(), "Recently Uploaded");
    QQuickItem* cell = harness->item("mediaList.cell.p2");
    ASSERT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("recent", "p2") == inWindow(cell); }));
    harness->screenshot("recent-uploads");

    harness->click(cell);
    ASSERT_EQ(presenter.opens.size(), 1u);
    const auto& opened = presenter.opens.front();
    EXPECT_EQ(opened.scope, "recent");
    EXPECT_EQ(opened.itemID, "p2");
    EXPECT_EQ(opened.items.size(), 3u);
    EXPECT_EQ(opened.openingSourceRect, inWindow(cell));
    // A second click while the viewer is up asks nothing more.
    harness->click(cell);
    EXPECT_EQ(presenter.opens.size(), 1u);
    presenter.finish();

    // No frame reported: the square a quarter of the content wide, centred.
    presenter.updateFrames("recent", {});
    harness->click(harness->item("mediaList.cell.p1"));
    ASSERT_EQ(presenter.opens.size(), 2u);
    const QSizeF content = harness->window()->contentItem()->size();
    const double side = std::max(content.width() * 0.25, 48.0);
    EXPECT_EQ(presenter.opens.back().itemID, "p1");
    EXPECT_EQ(presenter.opens.back().openingSourceRect,
              QRectF((content.width() - side) / 2, (content.height() - side) / 2, side, side));
}

TEST_F(RecentAndLinksViewTest, TheViewedItemReopensFromNowhereAndTheGridKeepsItsTopItem) {
    for (int i = 0; i < 60; ++i) {
        library().addItem("s-1", {{"id", "r" + std::to_string(i)}, {"kind", "file"}, {"name", "r.jpg"},
                                  {"created_at", 1700000000 + i}});
    }
    show({CollectionRoute::recent()}, [](SceneSnapshot& snapshot) { snapshot.viewedItems["recent"] = "r40"; });
    ASSERT_TRUE(harness->waitFor([&] { return presenter.opens.size() == 1; }));
    EXPECT_EQ(presenter.opens.front().itemID, "r40");
    EXPECT_EQ(presenter.opens.front().openingSourceRect, QRectF());
    presenter.finish();

    // The grid keeps its top item for the window when it goes.
    ASSERT_TRUE(harness->waitFor([&] { return stackSettled(); }));
    QQuickItem* grid = harness->item("mediaList.grid");
    grid->setProperty("contentY", grid->property("contentHeight").toDouble() / 2);
    settle();
    harness.reset();
    EXPECT_TRUE(snapshot().gridAnchors.count("recent"));
}

TEST_F(RecentAndLinksViewTest, TheGridOpensARebuildWhereItWas) {
    for (int i = 0; i < 60; ++i) {
        library().addItem("s-1", {{"id", "r" + std::to_string(i)}, {"kind", "file"}, {"name", "r.jpg"},
                                  {"created_at", 1700000000 + i}});
    }
    show({CollectionRoute::recent()});
    ASSERT_TRUE(harness->waitFor([&] { return stackSettled() && page->recentList()->cells()->rowCount() == 63; }));
    QQuickItem* grid = harness->item("mediaList.grid");
    // Four to a row across the page.
    const auto cellAt = [&](int row) {
        return harness->item("mediaList.cell." + page->recentList()->cells()->itemIDAt(row));
    };
    ASSERT_TRUE(harness->waitFor([&] { return harness->find("mediaList.cell." + page->recentList()->cells()->itemIDAt(4)); }));
    EXPECT_EQ(inWindow(cellAt(3)).top(), inWindow(cellAt(0)).top());
    EXPECT_GT(inWindow(cellAt(4)).top(), inWindow(cellAt(0)).top());
    EXPECT_NEAR(inWindow(cellAt(3)).right(), inWindow(grid->parentItem()).right(), 1);
    // Down to the tenth row, and the page goes.
    grid->setProperty("contentY", grid->property("rowsTop").toDouble() + 9 * grid->property("cellHeight").toDouble());
    ASSERT_TRUE(harness->waitFor([&] { return !grid->property("moving").toBool(); }));
    settle();
    const QString tenthRow = page->recentList()->cells()->itemIDAt(36);
    rebuild();
    ASSERT_TRUE(snapshot().gridAnchors.count("recent"));
    const QString top = QString::fromStdString(snapshot().gridAnchors.at("recent"));
    EXPECT_EQ(top, tenthRow);

    // The new grid opens with the kept item at its top row, not at its first.
    ASSERT_TRUE(harness->waitFor([&] {
        QQuickItem* kept = harness->find("mediaList.cell." + top);
        grid = harness->find("mediaList.grid");
        return stackSettled() && kept && grid && kept->isVisible() && inWindow(grid).contains(inWindow(kept)) &&
               grid->property("contentY").toDouble() > 5 * grid->property("cellHeight").toDouble();
    }));
    harness->screenshot("recent-uploads-position-restored");
}

// The window's real viewer: a click opens it on the cell's item, and Escape flies it back into
// that cell.
TEST_F(RecentAndLinksViewTest, AClickOpensTheRealViewerAndEscapeReturnsIntoTheCell) {
    openWindow("scene-1", [](SceneSnapshot& snapshot) { snapshot.collectionPath = {CollectionRoute::recent()}; });
    ManualStepScheduler viewerSteps;
    ImmersiveViewerPresenter viewer{viewerSteps};
    ImmersiveLayerModel layer(viewer, restoration->restoration(), viewerSteps);
    layer.setShareModel(model.get());
    page = std::make_unique<CollectionsRootModel>(*model, *restoration, viewer);
    harness = std::make_unique<QmlTestHarness>();
    ASSERT_TRUE(loadUnderViewerLayer(*harness, QStringLiteral("CollectionsRootView"),
                                     QStringLiteral("CollectionsRootModel"), page.get(), &layer, QSize(800, 700)));
    waitIdle();
    ASSERT_TRUE(harness->waitFor([&] { return shown("mediaList.cell.p2") && stackSettled(); }));
    keepPresentationPreviews(page->state().recent, *model->authenticatedAccountID());

    ImmersivePageController* controller = openViewerFrom(*harness, harness->item("mediaList.cell.p2"));
    ASSERT_TRUE(controller);
    EXPECT_TRUE(viewer.isPresenting("p2", std::string("recent")));
    harness->screenshot("recent-uploads-viewer-open");

    const std::vector<QRectF> flight = closeViewerWithEscape(*harness, *controller, viewerSteps, layer);
    ASSERT_FALSE(flight.empty());
    const QRectF landed = inWindow(harness->item("mediaList.cell.p2"));
    EXPECT_NEAR(flight.back().x(), landed.x(), 1);
    EXPECT_NEAR(flight.back().y(), landed.y(), 1);
    EXPECT_NEAR(flight.back().width(), landed.width(), 1);
    EXPECT_TRUE(viewer.transitions().empty());
    EXPECT_TRUE(harness->item("mediaList.grid")->isEnabled());
    // The collections stack is still on the recent page, with the item shown again.
    EXPECT_EQ(harness->item("collections.pageTitle")->property("text").toString(), "Recently Uploaded");
    harness.reset();
    page.reset();
}

TEST_F(RecentAndLinksViewTest, LinksShowTheirTextsAndA52PixelPreview) {
    ZorvanePreviewRoutes previews{server};
    library().addDownloadLink("Trip Picks", {"p1", "p2"}, previews.addMediaPreview("link-a", solidJpeg(Qt::red, 120, 120)).toString());
    library().addDownloadLink("", {"p3"});
    library().addDownloadLink("", {});
    show({CollectionRoute::links()});
    ASSERT_TRUE(harness->waitFor([&] { return page->links()->rowCount() == 3 && shown("createdLinks"); }));
    EXPECT_EQ(harness->item("collections.pageTitle")->property("text").toString(), "Created Links");

    const auto linkID = [&](int row) {
        return page->links()->data(page->links()->index(row), CreatedLinksListModel::LinkIDRole).toString();
    };
    const auto textOf = [&](const QString& name) { return harness->item(name)->property("text").toString(); };
    EXPECT_EQ(textOf("createdLinks.label." + linkID(0)), "Trip Picks");
    EXPECT_EQ(textOf("createdLinks.count." + linkID(0)), "2 item(s)");
    EXPECT_EQ(textOf("createdLinks.label." + linkID(1)), "p3.jpg");
    EXPECT_EQ(textOf("createdLinks.count." + linkID(1)), "1 item(s)");
    EXPECT_EQ(textOf("createdLinks.label." + linkID(2)), "Download Link");

    // The first has its preview, 52 wide, drawn; the others start with their texts.
    QQuickItem* preview = harness->item("createdLinks.preview." + linkID(0));
    EXPECT_EQ(preview->width(), 52);
    EXPECT_EQ(preview->height(), 52);
    EXPECT_FALSE(harness->item("createdLinks.preview." + linkID(1))->isVisible());
    const QRectF frame = inWindow(preview);
    const QRectF textFrame = inWindow(harness->item("createdLinks.label." + linkID(1)));
    EXPECT_LT(textFrame.left(), frame.right());
    ASSERT_TRUE(harness->waitFor([&] {
        return near(harness->window()->grabWindow().pixelColor(frame.center().toPoint()), Qt::red);
    }));
    harness->screenshot("created-links");
}

}  // namespace
