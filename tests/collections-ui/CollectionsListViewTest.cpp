// The Collections list offscreen over the real model and test server, driven with real clicks,
// keys and wheel events: the pinned shortcuts, the albums, the people section in its states, the
// map tile, and the route each tile opens.
#include "CollectionsRootFixture.hpp"

#include "collections/WorldOutlineStore.hpp"
#include "support/ManualStepScheduler.hpp"
#include "support/TestGate.hpp"
#include "support/ui/PointerGestures.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <chrono>
#include <filesystem>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class CollectionsListViewTest : public CollectionsRootFixture {
protected:
    ~CollectionsListViewTest() override { harness.reset(); }
    void TearDown() override { WorldOutlineStore::setShared(nullptr); }

    // The page of a fresh model, shown in a window `width` wide, its load run to the end.
    void show(int width = 640) {
        makePage();
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->loadView("CollectionsRootView", {{"viewModel", QVariant::fromValue(page.get())}}, {width, 720}));
        waitIdle();
        ASSERT_TRUE(harness->waitFor([&] { return topPage() == "collections.root"; }));
    }
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }
    QString topPage() const {
        QQuickItem* stack = harness->find("collections.stack");
        if (!stack || stack->property("busy").toBool()) return {};
        auto* top = stack->property("currentItem").value<QQuickItem*>();
        return top ? top->objectName() : QString();
    }
    // A click on `tile` opens `route`'s page; Back returns to the list.
    void opensAndReturns(const QString& tile, const CollectionRoute& route, const QString& pageName) {
        SCOPED_TRACE(tile.toStdString());
        ASSERT_TRUE(harness->waitFor([&] { return shown(tile); }));
        harness->click(harness->item(tile));
        ASSERT_TRUE(harness->waitFor([&] { return topPage() == pageName; }));
        EXPECT_EQ(page->collectionPath(), std::vector<CollectionRoute>{route});
        harness->key(Qt::Key_Left, Qt::AltModifier);
        ASSERT_TRUE(harness->waitFor([&] { return topPage() == "collections.root"; }));
        EXPECT_TRUE(page->collectionPath().empty());
    }

    std::unique_ptr<QmlTestHarness> harness;
};

TEST_F(CollectionsListViewTest, EveryTileOpensItsPageAndBackReturns) {
    show(800);
    // No link was made: no "Created Links"; the default album, the recent upload and the map are pinned.
    EXPECT_FALSE(harness->find("collections.pinned.links"));
    EXPECT_TRUE(shown("collections.pinned.personal"));
    EXPECT_TRUE(shown("collections.pinned.recent"));
    EXPECT_TRUE(shown("collections.pinned.map"));
    // Only the map's shortcut draws the map; the others show their cover or symbol.
    for (const QString tile : {"collections.pinned.personal", "collections.pinned.recent", "collections.pinned.map"}) {
        SCOPED_TRACE(tile.toStdString());
        const bool map = tile.endsWith(".map");
        EXPECT_EQ(findNamedItem(harness->item(tile), "collections.mapTile") != nullptr, map);
        EXPECT_EQ(findNamedItem(harness->item(tile), "tile.caption") != nullptr, !map);
    }
    // Personal albums first, then the listed spaces; the files space is not an album.
    EXPECT_EQ(albumTitles(), (std::vector<std::string>{"Summer", "Empty", "Winter", "Photos", "Trips"}));
    EXPECT_FALSE(harness->find("collections.album.shared.f-1"));
    // The covers: the last photo of each album that has one; an empty album shows its symbol.
    ASSERT_TRUE(harness->waitFor([&] { return shown("collections.album.personal.a3"); }));
    EXPECT_EQ(page->albums()->rows()[0].cover->id, "p2");
    EXPECT_FALSE(page->albums()->rows()[1].cover);
    EXPECT_TRUE(shown("collections.people"));
    EXPECT_FALSE(shown("collections.recognitionOff"));
    harness->screenshot("collections-list");

    opensAndReturns("collections.pinned.personal", CollectionRoute::personalAlbum("a1"), "collections.page.personalAlbum:a1");
    opensAndReturns("collections.pinned.recent", CollectionRoute::recent(), "collections.page.recent");
    opensAndReturns("collections.pinned.map", CollectionRoute::map(), "collections.page.map");
    opensAndReturns("collections.album.personal.a2", CollectionRoute::personalAlbum("a2"), "collections.page.personalAlbum:a2");
    opensAndReturns("collections.album.shared.g-1", CollectionRoute::sharedAlbum("g-1"), "collections.page.sharedAlbum:g-1");
    opensAndReturns("collections.people", CollectionRoute::people(), "collections.page.people");

    // The list's Settings button and the gear at the top bar's trailing end open the settings sheet.
    QQuickItem* gear = harness->item("collections.settingsGear");
    QQuickItem* bar = gear->parentItem();
    EXPECT_GT(gear->mapToScene(QPointF(gear->width(), 0)).x(), harness->window()->width() - 2 * gear->width());
    EXPECT_LE(gear->mapToScene(QPointF(0, gear->height())).y(), bar->mapToScene(QPointF(0, bar->height())).y());
    for (const QString button : {"collections.settings", "collections.settingsGear"}) {
        SCOPED_TRACE(button.toStdString());
        ASSERT_TRUE(shown(button));
        harness->click(harness->item(button));
        EXPECT_NE(page->settings(), nullptr);
        page->closeSettings();
        ASSERT_TRUE(harness->waitFor([&] { return page->settings() == nullptr && !shown("settings.done"); }));
    }
}

// The stack follows the path: the pages the path still leads with stay the same pages (each step
// marks the pages it saw, so a page made again would come without the mark), under the titles the
// path gives them now; the pages above go and the new routes come on top.
TEST_F(CollectionsListViewTest, TheStackKeepsThePagesThePathStillLeadsWith) {
    show();
    QQuickItem* stack = harness->item("collections.stack");
    // The route pages, bottom first.
    const auto pages = [&] {
        std::vector<QQuickItem*> found;
        for (int index = 1; index < stack->property("depth").toInt(); ++index) {
            QQuickItem* page = nullptr;
            QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem*, page), Q_ARG(int, index));
            found.push_back(page);
        }
        return found;
    };
    const auto names = [&] {
        QStringList shown;
        for (QQuickItem* page : pages()) shown.append(page ? page->objectName() : QString());
        return shown;
    };
    struct Step {
        std::string name;
        std::vector<CollectionRoute> path;
        QStringList pages;
        int kept;
    };
    const std::vector<Step> steps = {
        {"one page", {CollectionRoute::recent()}, {"collections.page.recent"}, 0},
        {"a deeper path", {CollectionRoute::recent(), CollectionRoute::map()},
         {"collections.page.recent", "collections.page.map"}, 1},
        {"a different branch at depth 2", {CollectionRoute::recent(), CollectionRoute::people()},
         {"collections.page.recent", "collections.page.people"}, 1},
        {"a different branch at depth 1", {CollectionRoute::links(), CollectionRoute::people()},
         {"collections.page.links", "collections.page.people"}, 0},
        {"a shorter path", {CollectionRoute::links()}, {"collections.page.links"}, 1},
        {"the empty path", {}, {}, 0},
        {"a shared album", {CollectionRoute::sharedAlbum("g-1"), CollectionRoute::map()},
         {"collections.page.sharedAlbum:g-1", "collections.page.map"}, 0},
    };
    int mark = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        page->setCollectionPath(step.path);
        ASSERT_TRUE(harness->waitFor([&] { return !stack->property("busy").toBool() && names() == step.pages; }));
        const auto shown = pages();
        for (std::size_t index = 0; index < shown.size(); ++index) {
            EXPECT_EQ(shown[index]->property("testMark").toInt(), int(index) < step.kept ? mark : 0) << index;
            EXPECT_EQ(shown[index]->property("pageTitle").toString(), page->pathTitles()[qsizetype(index)]);
        }
        ++mark;
        for (QQuickItem* item : shown) item->setProperty("testMark", mark);
    }

    // A refresh renames the space: its page stays, under the new name, and the map above it too.
    libraries.addSpace("acct-1", "g-1", "Journeys", "editor", "Album");
    bool spacesLoaded = false;
    model->loadSpaces([&](std::exception_ptr error) { spacesLoaded = !error; });
    ASSERT_TRUE(harness->waitFor([&] { return spacesLoaded && page->pathTitles() == QStringList{"Journeys", "Map"}; }));
    const auto renamed = pages();
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[0]->property("pageTitle").toString(), "Journeys");
    EXPECT_EQ(renamed[0]->property("testMark").toInt(), mark);
    EXPECT_EQ(renamed[1]->property("testMark").toInt(), mark);
}

TEST_F(CollectionsListViewTest, SectionsCollapseToTheirHeaders) {
    show();
    const std::vector<std::pair<QString, QString>> sections = {
        {"collections.pinnedHeader", "collections.pinned"},
        {"collections.albumsHeader", "collections.albums"},
        {"collections.peopleHeader", "collections.people"},
    };
    for (const auto& [header, content] : sections) {
        SCOPED_TRACE(header.toStdString());
        harness->click(harness->item(header));
        ASSERT_TRUE(harness->waitFor([&] { return !shown(content); }));
        EXPECT_TRUE(shown(header));
    }
    // The create button stays with its header.
    EXPECT_TRUE(shown("collections.createAlbum"));
    harness->screenshot("collections-list-collapsed");
    for (const auto& [header, content] : sections) {
        harness->click(harness->item(header));
        ASSERT_TRUE(harness->waitFor([&] { return shown(content); }));
    }
}

// The busy indicator shows once a load has run for 300 ms on the page's clock, which only the test
// moves: never for a load that ends sooner, and for a slow one (its bootstrap held by the server)
// from then until it ends.
TEST_F(CollectionsListViewTest, TheBusyIndicatorShowsOnlyForALoadThatTakesLong) {
    using namespace std::chrono_literals;
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "a slow load" : "a quick load");
        ManualStepScheduler steps;
        auto gate = std::make_shared<TestGate>();
        if (slow) server.http().script("GET", "/api/library/bootstrap", {TestFault::hold(gate)});
        makePage(&steps);
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->loadView("CollectionsRootView", {{"viewModel", QVariant::fromValue(page.get())}}, {640, 720}));
        ASSERT_TRUE(harness->waitFor([&] { return topPage() == "collections.root"; }));
        bool everShown = false;
        QObject::connect(page.get(), &CollectionsRootModel::loadingSignChanged, page.get(),
                         [&] { everShown = everShown || page->showsLoadingSign(); });

        steps.advance(299ms);
        settle();
        EXPECT_FALSE(shown("collections.loading"));
        if (slow) {
            ASSERT_TRUE(gate->waitForArrivals(1));
            ASSERT_TRUE(page->loading());
            steps.advance(1ms);
            ASSERT_TRUE(harness->waitFor([&] { return shown("collections.loading"); }));
            EXPECT_TRUE(page->loading());
            harness->screenshot("collections-loading");
            gate->release();
        }
        waitIdle();
        ASSERT_TRUE(page->state().bootstrap);
        EXPECT_FALSE(shown("collections.loading"));
        // The quick load's step falls due after it ended, and shows nothing.
        steps.advance(1000ms);
        settle();
        EXPECT_FALSE(shown("collections.loading"));
        EXPECT_EQ(everShown, slow);
        harness.reset();
        page.reset();
    }
}

// A strip wider than the window: Tab reaches each tile in turn, scrolling it into view; Enter
// opens it.
TEST_F(CollectionsListViewTest, AStripTakesTabInTurnAndEnter) {
    for (int index = 0; index < 8; ++index) {
        const std::string id = "more-" + std::to_string(index);
        library().addPersonalAlbum(id, "More " + std::to_string(index));
    }
    show(480);
    const QString strip = "collections.albums";
    ASSERT_TRUE(harness->waitFor([&] { return page->albums()->rowCount() == 13; }));
    // Tab from the create button walks the album tiles in order.
    harness->item("collections.createAlbum")->forceActiveFocus(Qt::TabFocusReason);
    QQuickItem* last = nullptr;
    for (int step = 0; step < 11; ++step) {
        harness->key(Qt::Key_Tab);
        last = harness->window()->activeFocusItem();
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->objectName(), "collections.album.personal.more-7");
    const QRectF inStrip = last->mapRectToItem(harness->item(strip), last->boundingRect());
    EXPECT_LE(inStrip.right(), harness->item(strip)->width());
    harness->screenshot("collections-strip-scrolled");
    harness->key(Qt::Key_Return);
    ASSERT_TRUE(harness->waitFor([&] { return topPage() == "collections.page.personalAlbum:more-7"; }));
}

// Over a strip wider than the window, Shift with the wheel and a touchpad's sideways motion move
// the strip alone; the plain wheel still moves the page.
TEST_F(CollectionsListViewTest, AStripScrollsSidewaysWhileThePlainWheelScrollsThePage) {
    using namespace std::chrono_literals;
    for (int index = 0; index < 8; ++index) {
        library().addPersonalAlbum("more-" + std::to_string(index), "More " + std::to_string(index));
    }
    show(480);
    // Shorter than the list, so that the page has somewhere to go.
    harness->window()->resize(480, 420);
    qobject_cast<QQuickItem*>(harness->root())->setSize(QSizeF(480, 420));
    ASSERT_TRUE(harness->waitFor([&] { return page->albums()->rowCount() == 13; }));
    settle();
    QQuickItem* strip = harness->item("collections.albums");
    auto* list = harness->item("collections.list")->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(list);
    const auto stripX = [&] { return strip->property("contentX").toDouble(); };
    const auto pageY = [&] { return list->property("contentY").toDouble(); };
    // Over the strip's first tile, well inside the window.
    const QPointF over = strip->mapToScene(QPointF(80, strip->height() / 2));
    ASSERT_LT(over.y(), 400);

    struct Row {
        std::string name;
        std::function<void()> scroll;
    };
    const std::vector<Row> sideways = {
        {"Shift and the wheel", [&] { wheel(harness->window(), over, QPoint(0, -120), Qt::ShiftModifier); }},
        {"a touchpad's sideways pixels", [&] { swipe(harness->window(), over, QPointF(-160, 0), 8, 16ms); }},
        {"a sideways wheel", [&] { wheel(harness->window(), over, QPoint(-120, 0)); }},
    };
    for (const Row& row : sideways) {
        SCOPED_TRACE(row.name);
        const double before = stripX();
        row.scroll();
        EXPECT_TRUE(harness->waitFor([&] { return stripX() >= before + 40 && !strip->property("moving").toBool(); }));
        EXPECT_EQ(pageY(), 0);
    }
    harness->screenshot("collections-strip-wheeled");

    const double across = stripX();
    wheel(harness->window(), over, QPoint(0, -120));
    EXPECT_TRUE(harness->waitFor([&] { return pageY() > 40; }));
    EXPECT_EQ(stripX(), across);
}

TEST_F(CollectionsListViewTest, ThePeopleSectionShowsRecognitionAndItsState) {
    struct Row {
        std::string name;
        bool enabled;
        std::optional<std::string> mode;
        int people;
        QString shown;
        bool indexNow;
    };
    const std::vector<Row> rows = {
        {"off", false, "cloud", 1, "collections.recognitionOff", false},
        {"nobody, cloud", true, "cloud", 0, "collections.noPeople", true},
        {"nobody, local", true, "local", 0, "collections.noPeople", false},
        {"twelve", true, "cloud", 12, "collections.people", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        nlohmann::json answer = {{"enabled", row.enabled}, {"people", nlohmann::json::array()}};
        if (row.mode) answer["mode"] = *row.mode;
        for (int index = 0; index < row.people; ++index) {
            answer["people"].push_back({{"id", "person-" + std::to_string(index)}, {"pinned", index % 2}, {"face_count", 1}});
        }
        server.http().script("GET", "/api/library/people", {TestFault::answer(200, answer.dump())});
        harness.reset();
        show();
        for (const QString name : {"collections.recognitionOff", "collections.noPeople", "collections.people"}) {
            EXPECT_EQ(shown(name), name == row.shown) << name.toStdString();
        }
        EXPECT_EQ(shown("collections.indexNow"), row.indexNow);
        harness->screenshot(QString::fromStdString("collections-people-" + std::to_string(&row - rows.data())));
        if (row.shown == "collections.recognitionOff") {
            harness->click(harness->item("collections.recognitionOff"));
            EXPECT_NE(page->settings(), nullptr);
            page->closeSettings();
        }
        if (row.indexNow) {
            harness->click(harness->item("collections.indexNow"));
            harness->click(harness->item("collections.indexNow"));
            ASSERT_TRUE(waitFor([&] { return library().reindexCount() == 2; }));
        }
        if (row.people == 12) {
            EXPECT_EQ(page->peopleStrip()->rowCount(), 8);
        }
    }
}

// Pixels of the outline's colour in a grab of the window: inside the upper half of `item` (the
// lower half lies under the title's shade), and above `item`, where nothing is drawn in the
// outline's colour (lower down, the tiles' shades come close to it).
struct OutlinePixels {
    int inside = 0;
    int above = 0;
};
OutlinePixels outlinePixels(const QImage& shot, const QQuickItem* item) {
    const QColor outline("#4f6b7f");
    const qreal ratio = shot.devicePixelRatio();
    const QRectF frame = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF upper(frame.topLeft() * ratio, QSizeF(frame.width(), frame.height() / 2) * ratio);
    const QRectF whole(frame.topLeft() * ratio, frame.size() * ratio);
    OutlinePixels count;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor at = shot.pixelColor(x, y);
            if (std::abs(at.red() - outline.red()) >= 24 || std::abs(at.green() - outline.green()) >= 24 ||
                std::abs(at.blue() - outline.blue()) >= 24) {
                continue;
            }
            const QPointF centre(x + 0.5, y + 0.5);
            if (upper.contains(centre)) ++count.inside;
            else if (centre.y() < whole.top()) ++count.above;
        }
    }
    return count;
}

// The map tile is centred on its first cluster on the globe; clusters off the globe never centre it.
// In the scrolling list it draws the coastline there, and open sea without one.
TEST_F(CollectionsListViewTest, TheMapTileCentresOnTheFirstClusterOnTheGlobe) {
    const auto built = std::filesystem::path(KESTRUNE_EXECUTABLE).parent_path() / "world-outline.bin";
    ASSERT_TRUE(std::filesystem::exists(built)) << built;
    WorldOutlineStore::setShared(std::make_shared<WorldOutlineStore>(built));
    auto cluster = [](const std::string& id, const std::string& latitude, const std::string& longitude) {
        return R"({"id":")" + id + R"(","latitude":)" + latitude + R"(,"longitude":)" + longitude +
               R"(,"count":2,"item":{"id":"p1","kind":"file"}})";
    };
    struct Row {
        std::string name;
        std::string clusters;
        double latitude, longitude;
        bool coast;
    };
    const std::vector<Row> rows = {
        {"a coast after two off the globe", cluster("n", "95", "10") + "," + cluster("h", "1e308", "0") + "," +
                                                cluster("gibraltar", "36.0", "-5.6"),
         36.0, -5.6, true},
        {"open sea", cluster("sea", "0", "0"), 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.http().script("GET", "/api/library/map", {TestFault::answer(200, R"({"clusters":[)" + row.clusters + "]}")});
        harness.reset();
        show();
        QQuickItem* canvas = harness->item("mapTile.canvas");
        EXPECT_DOUBLE_EQ(canvas->property("latitude").toDouble(), row.latitude);
        EXPECT_DOUBLE_EQ(canvas->property("longitude").toDouble(), row.longitude);
        ASSERT_TRUE(harness->waitFor([&] { return canvas->property("ready").toBool(); }));
        settle();
        const QImage shot =
            harness->screenshot(QString::fromStdString("collections-map-tile-" + std::to_string(&row - rows.data())));
        const OutlinePixels pixels = outlinePixels(shot, canvas);
        if (row.coast) {
            EXPECT_GT(pixels.inside, 40);
        } else {
            EXPECT_EQ(pixels.inside, 0);
        }
        // Nothing of the map's picture lands outside the tile, at the list's origin.
        EXPECT_EQ(pixels.above, 0);
    }
}

}  // namespace
