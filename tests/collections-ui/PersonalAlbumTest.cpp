// A personal album's screen offscreen, its real model signed in to the test server, clicked, dragged
// and keyed as a user would, with the recording viewer: the listing, Refresh, failed and
// overlapping loads, drag-to-select, the viewer's hand-off and restoration, and the kept position.
#include "CollectionsRootFixture.hpp"

#include "collections/ui/PersonalAlbumModel.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

QRectF windowFrame(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

class PersonalAlbumTest : public CollectionsRootFixture {
protected:
    ~PersonalAlbumTest() override {
        harness.reset();
        album.reset();
    }

    // A photo of the vault, added to the album "a1" (which holds p1 and p2 already).
    void addToAlbum(const std::string& id) {
        library().addItem("s-1", {{"id", id}, {"kind", "file"}, {"name", id + ".jpg"}, {"mime", "image/jpeg"}});
        library().addItemToPersonalAlbum("a1", id);
    }
    void makeAlbum(const std::string& id = "a1", const std::string& name = "Summer") {
        harness.reset();
        album = std::make_unique<PersonalAlbumModel>(*model, *restoration, presenter, id, name);
        modelChecks.watch({album->cells(), album->itemActions()->otherAlbums(), album->itemActions()->personalAlbums()});
    }
    // The screen in a 402 × 600 window; showing it loads the album.
    void show() {
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->load("PersonalAlbumView", {{"viewModel", QVariant::fromValue(album.get())},
                                                           {"implicitWidth", 402},
                                                           {"implicitHeight", 600}}));
    }
    // Shown and loaded with `count` cells in the grid.
    void showListed(std::size_t count) {
        show();
        ASSERT_TRUE(harness->waitFor([&] { return gridCount() == count && !model->hasRunningWork(); }));
        QTest::qWait(0);
    }
    std::size_t gridCount() const {
        QQuickItem* grid = harness->find("album.grid");
        return grid ? std::size_t(grid->property("cellCount").toInt()) : 0;
    }
    QQuickItem* cell(const std::string& id) const { return harness->find(QString::fromStdString("album.cell." + id)); }
    bool shown(const QString& name) const {
        QQuickItem* found = harness->find(name);
        return found && found->isVisible();
    }
    QPointF centreOf(const std::string& id) const {
        QQuickItem* found = cell(id);
        EXPECT_NE(found, nullptr) << id;
        return found ? windowFrame(found).center() : QPointF();
    }
    void click(const std::string& id, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(harness->window(), button, {}, centreOf(id).toPoint());
    }
    void chooseFromMenu(const QString& entry) {
        harness->click(harness->item("album.menu"));
        ASSERT_TRUE(harness->waitFor([&] { return shown(entry); }));
        harness->click(harness->item(entry));
    }
    // The left button down, moved in small steps as a hand moves, and let go.
    void press(QPointF at) {
        at_ = at;
        QTest::mousePress(harness->window(), Qt::LeftButton, {}, at.toPoint());
    }
    void moveTo(QPointF to) {
        const QPointF from = at_;
        for (int step = 1; step <= 8; ++step) QTest::mouseMove(harness->window(), (from + (to - from) * (step / 8.0)).toPoint());
        at_ = to;
    }
    void release() { QTest::mouseRelease(harness->window(), Qt::LeftButton, {}, at_.toPoint()); }
    std::size_t albumLoads() { return requests("GET", "/api/library/personal-albums/a1/items"); }
    std::vector<std::string> shownIDs() const {
        std::vector<std::string> ids;
        for (const auto& item : album->visibleItems()) ids.push_back(item.id);
        return ids;
    }

    std::unique_ptr<PersonalAlbumModel> album;
    std::unique_ptr<QmlTestHarness> harness;
    QPointF at_;
};

TEST_F(PersonalAlbumTest, OpeningListsTheAlbumRefreshFollowsTheServerAndAFailureKeepsWhatIsShown) {
    addToAlbum("p4");
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/personal-albums/a1/items", {TestFault::hold(gate)});
    makeAlbum();
    show();
    // The first load runs: the busy indicator, no empty line.
    ASSERT_TRUE(harness->waitFor([&] { return shown("album.loading"); }));
    EXPECT_FALSE(shown("album.empty"));
    gate->release();
    ASSERT_TRUE(harness->waitFor([&] { return gridCount() == 3 && !model->hasRunningWork(); }));
    EXPECT_FALSE(shown("album.loading"));
    EXPECT_FALSE(shown("album.error"));
    EXPECT_EQ(album->title(), "Summer");
    // Four columns one point apart across the width.
    ASSERT_TRUE(harness->waitFor([&] { return cell("p4") && cell("p4")->isVisible(); }));
    const QRectF first = windowFrame(cell(album->selectionOrder()[0]));
    const QRectF second = windowFrame(cell(album->selectionOrder()[1]));
    EXPECT_NEAR(first.width(), (402 - 3) / 4.0, 0.01);
    EXPECT_NEAR(second.left() - first.right(), 1, 0.01);
    // Upload waits for the vault space, which the bootstrap gives.
    EXPECT_TRUE(harness->waitFor([&] { return harness->item("album.add")->isEnabled(); }));
    harness->screenshot("personal-album");

    // Refresh shows what the server has now.
    addToAlbum("p5");
    chooseFromMenu("album.menu.refresh");
    ASSERT_TRUE(harness->waitFor([&] { return gridCount() == 4 && cell("p5"); }));

    // A refused refresh keeps the four and says why.
    server.http().script("GET", "/api/library/personal-albums/a1/items",
                         {TestFault::answer(403, R"({"detail":"not yours"})")});
    const std::size_t before = albumLoads();
    chooseFromMenu("album.menu.refresh");
    ASSERT_TRUE(harness->waitFor([&] { return shown("album.error"); }));
    EXPECT_EQ(albumLoads(), before + 1);
    EXPECT_TRUE(harness->item("album.error")->property("text").toString().startsWith("Zorvane Share returned HTTP 403: "))
        << harness->item("album.error")->property("text").toString().toStdString();
    EXPECT_EQ(gridCount(), 4u);
    EXPECT_EQ(shownIDs().size(), 4u);
    EXPECT_FALSE(shown("album.empty"));
    harness->screenshot("personal-album-load-failed");
}

TEST_F(PersonalAlbumTest, OnlyTheNewestLoadIsShown) {
    addToAlbum("p4");
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/personal-albums/a1/items", {TestFault::hold(gate)});
    makeAlbum();
    show();
    ASSERT_TRUE(gate->waitForArrivals(1));
    // A refresh answers while the first load still waits.
    album->refresh();
    ASSERT_TRUE(harness->waitFor([&] { return gridCount() == 3; }));
    // The first load, let go after the album changed, answers last with four items.
    addToAlbum("p5");
    gate->release();
    ASSERT_TRUE(harness->waitFor([&] { return !model->hasRunningWork(); }));
    EXPECT_EQ(albumLoads(), 2u);
    QTest::qWait(0);
    EXPECT_EQ(gridCount(), 3u);
    EXPECT_EQ(cell("p5"), nullptr);
    EXPECT_FALSE(album->hasError());
}

TEST_F(PersonalAlbumTest, AnEmptyAlbumSaysSoAndKeepsItsName) {
    makeAlbum("a2", "Empty");
    showListed(0);
    ASSERT_TRUE(harness->waitFor([&] { return shown("album.empty"); }));
    EXPECT_EQ(harness->item("album.empty")->property("text").toString(), "No items to show.");
    EXPECT_FALSE(shown("album.loading"));
    // In selection mode with nothing selected the title stays the name.
    harness->click(harness->item("album.select"));
    EXPECT_TRUE(album->selecting());
    EXPECT_EQ(album->title(), "Empty");
    harness->screenshot("personal-album-empty");
}

TEST_F(PersonalAlbumTest, ASidewaysDragSelectsARunBackPastTheAnchorUndoesItAndAnInactiveWindowDragsNothing) {
    for (int index = 4; index < 12; ++index) addToAlbum("p" + std::to_string(index));
    makeAlbum();
    showListed(10);
    harness->click(harness->item("album.select"));
    ASSERT_TRUE(album->selectionInteractionEnabled());
    const std::vector<std::string> order = album->selectionOrder();
    // The second row: 4 5 6 7. From 5 onto 7, then back past the anchor onto 4.
    press(centreOf(order[5]));
    moveTo(centreOf(order[7]));
    ASSERT_TRUE(harness->waitFor([&] { return album->selected() == std::set<std::string>{order[5], order[6], order[7]}; }));
    EXPECT_TRUE(album->selectionDragActive());
    EXPECT_EQ(album->title(), "3 Selected");
    harness->screenshot("personal-album-drag-select");
    // While the range runs a right click opens no menu.
    EXPECT_FALSE(album->contextMenuAllowed(QString::fromStdString(order[0])));
    moveTo(centreOf(order[4]));
    ASSERT_TRUE(harness->waitFor([&] { return album->selected() == std::set<std::string>{order[4], order[5]}; }));
    release();
    ASSERT_TRUE(harness->waitFor([&] { return !album->selectionDragActive(); }));
    EXPECT_EQ(album->title(), "2 Selected");
    EXPECT_TRUE(presenter.opens.empty());

    // The window inactive: no range, but a click still toggles.
    album->setScenePhase(ScenePhase::inactive);
    EXPECT_FALSE(album->selectionInteractionEnabled());
    press(centreOf(order[8]));
    moveTo(centreOf(order[9]));
    release();
    EXPECT_EQ(album->selected(), (std::set<std::string>{order[4], order[5]}));
    EXPECT_FALSE(album->selectionDragActive());
    click(order[0]);
    EXPECT_EQ(album->selected(), (std::set<std::string>{order[0], order[4], order[5]}));

    // Done empties the selection.
    harness->click(harness->item("album.select"));
    EXPECT_FALSE(album->selecting());
    EXPECT_TRUE(album->selected().empty());
    EXPECT_EQ(album->title(), "Summer");
}

TEST_F(PersonalAlbumTest, AClickOpensTheViewerOnTheShownItemsFromItsCellOrTheFallbackSquare) {
    addToAlbum("p4");
    makeAlbum();
    showListed(3);
    const std::vector<std::string> order = album->selectionOrder();
    ASSERT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("personal:a1", order[1]).has_value(); }));

    click(order[1]);
    ASSERT_EQ(presenter.opens.size(), 1u);
    const auto& opened = presenter.opens[0];
    EXPECT_EQ(opened.scope, "personal:a1");
    EXPECT_EQ(opened.itemID, order[1]);
    std::vector<std::string> pages;
    for (const auto& item : opened.items) pages.push_back(item.id);
    EXPECT_EQ(pages, order);
    EXPECT_EQ(opened.openingSourceRect, windowFrame(cell(order[1])));
    // While the viewer is up, another click opens nothing.
    click(order[2]);
    EXPECT_EQ(presenter.opens.size(), 1u);
    // A deletion in the viewer loads the album again.
    const std::size_t loads = albumLoads();
    presenter.deleteItem(opened.items[1]);
    ASSERT_TRUE(harness->waitFor([&] { return albumLoads() == loads + 1 && !model->hasRunningWork(); }));
    presenter.finish();

    // Enter on the focused cell opens it too; with no frame known, from a square a quarter of the
    // window wide, centred.
    presenter.updateFrames("personal:a1", {});
    harness->item("album.grid")->forceActiveFocus();
    harness->key(Qt::Key_Right);
    harness->key(Qt::Key_Return);
    ASSERT_EQ(presenter.opens.size(), 2u);
    const QRectF fallback = presenter.opens[1].openingSourceRect;
    EXPECT_EQ(fallback, QRectF((402 - 100.5) / 2, (600 - 100.5) / 2, 100.5, 100.5));
    presenter.finish();
}

TEST_F(PersonalAlbumTest, TheLastViewedItemOpensOnceWithoutOriginAndAMissingOneNever) {
    addToAlbum("p4");
    struct Row {
        std::string viewed;
        std::size_t opens;
    };
    for (const Row& row : {Row{"p2", 1}, Row{"gone", 0}}) {
        SCOPED_TRACE(row.viewed);
        presenter.opens.clear();
        harness.reset();
        album.reset();
        openWindow("scene-1", [&](SceneSnapshot& snapshot) { snapshot.viewedItems["personal:a1"] = row.viewed; });
        makeAlbum();
        showListed(3);
        ASSERT_EQ(presenter.opens.size(), row.opens);
        if (row.opens) {
            EXPECT_EQ(presenter.opens[0].itemID, "p2");
            EXPECT_EQ(presenter.opens[0].openingSourceRect, QRectF());
            presenter.finish();
        }
        // Later loads of the same screen try no more.
        album->refresh();
        ASSERT_TRUE(harness->waitFor([&] { return !model->hasRunningWork(); }));
        QTest::qWait(0);
        EXPECT_EQ(presenter.opens.size(), row.opens);
    }
}

TEST_F(PersonalAlbumTest, TheGridPositionSurvivesARebuild) {
    for (int index = 4; index < 42; ++index) addToAlbum("p" + std::to_string(index));
    makeAlbum();
    showListed(40);
    QQuickItem* grid = harness->item("album.grid");
    // Down into the sixth row, and the grid goes. The view places the rows it brings in from
    // those it holds: the top row is read off the view once it stands.
    grid->setProperty("contentY", grid->property("rowsTop").toDouble() + 5.5 * grid->property("cellHeight").toDouble());
    ASSERT_TRUE(harness->waitFor([&] { return !grid->property("moving").toBool(); }));
    const double pitch = grid->property("cellHeight").toDouble();
    const int topRow = int((grid->property("contentY").toDouble() - grid->property("rowsTop").toDouble()) / pitch);
    EXPECT_GE(topRow, 4);
    const std::string top = album->selectionOrder()[std::size_t(topRow) * 4];
    makeAlbum();
    EXPECT_EQ(snapshot().gridAnchors.at("personal:a1"), top);

    show();
    ASSERT_TRUE(harness->waitFor([&] { return gridCount() == 40; }));
    // The new grid opens with the kept item in view, not at its first row.
    ASSERT_TRUE(harness->waitFor([&] {
        QQuickItem* first = cell(top);
        const QRectF view = windowFrame(harness->item("album.grid"));
        return first && first->isVisible() && view.contains(windowFrame(first)) &&
               harness->item("album.grid")->property("contentY").toDouble() > 3 * 100;
    }));
    harness->screenshot("personal-album-position-restored");
}

}  // namespace
