// The map screen offscreen, over the real sharing model and the HTTPS test server, with the map's
// rest on a clock the test moves by hand: markers where the projection puts them, the requests a
// fit, a restore, a drag, the wheel and keys make, the viewer opened from a marker, the region
// kept in the window's snapshot, and only the newest answer for the same account shown.
#include "CollectionsRootFixture.hpp"

#include "collections/LibraryMapRegion.hpp"
#include "collections/MapMarkerChoice.hpp"
#include "collections/MapProjection.hpp"
#include "collections/WorldOutlineStore.hpp"
#include "collections/ui/LibraryMapModel.hpp"
#include "media-cache-ui/PreviewPictures.hpp"
#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ManualStepScheduler.hpp"
#include "support/TestGate.hpp"
#include "support/ui/PointerGestures.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QPointer>
#include <QQuickItem>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QUrlQuery>

#include <filesystem>
#include <map>
#include <set>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

// The map and the Collections page are shown in windows of known sizes.
constexpr QSize mapSize(480, 360);
constexpr QSize collectionsSize(480, 420);

std::map<std::string, double> queryValues(const std::string& query) {
    std::map<std::string, double> values;
    for (const auto& [key, value] : QUrlQuery(QString::fromStdString(query)).queryItems()) {
        values[key.toStdString()] = value.toDouble();
    }
    return values;
}

class LibraryMapTest : public CollectionsRootFixture {
protected:
    void SetUp() override {
        CollectionsRootFixture::SetUp();
        const auto built = std::filesystem::path(KESTRUNE_EXECUTABLE).parent_path() / "world-outline.bin";
        if (std::filesystem::exists(built)) WorldOutlineStore::setShared(std::make_shared<WorldOutlineStore>(built));
        // Paris (c-1, four items) is the fixture's; London stands for one, Madrid for two.
        library().addCluster("c-2", 51.5, -0.12, 1, "p2");
        library().addCluster("c-3", 40.4, -3.7, 2, "p3");
    }
    void TearDown() override {
        harness.reset();
        mapOwner.reset();
        WorldOutlineStore::setShared(nullptr);
    }

    CollectionsRootModel& mapPage() {
        page = std::make_unique<CollectionsRootModel>(*model, *restoration, presenter, &steps);
        watchLists();
        return *page;
    }
    // A map model of its own page, without a view.
    LibraryMapModel& bareMap() {
        mapOwner = std::make_unique<QObject>();
        LibraryMapModel& map = *mapPage().makeMapModel(mapOwner.get());
        modelChecks.watch({map.markers()});
        return map;
    }
    // The map shown in a window, its first load answered.
    LibraryMapModel& shownMap() {
        LibraryMapModel& map = bareMap();
        harness = std::make_unique<QmlTestHarness>();
        EXPECT_TRUE(harness->loadView("LibraryMapView", {{"viewModel", QVariant::fromValue(&map)}}, mapSize));
        EXPECT_TRUE(waitFor([&] { return map.didFitInitial() && !model->hasRunningWork(); }));
        settle();
        return map;
    }
    std::vector<TestRequest> mapRequests() { return server.http().requestsTo("GET", "/api/library/map"); }
    // Lets the map rest and its load answer.
    void rest() {
        steps.advance(LibraryMapDebounce::quietTime);
        ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
        settle();
    }
    std::vector<std::string> clusterIDs(const LibraryMapModel& map) const {
        std::vector<std::string> ids;
        for (const auto& cluster : map.clusters()) ids.push_back(cluster.id);
        return ids;
    }
    // A shown marker: a spare one waits hidden, still named after its last cluster.
    QQuickItem* marker(const std::string& clusterID) const {
        return findNamedItem(harness->window()->contentItem(), QString::fromStdString("map.marker." + clusterID), true);
    }
    // Every marker view, shown or spare.
    std::vector<QQuickItem*> markerViews() const {
        std::vector<QQuickItem*> views;
        for (QQuickItem* child : harness->item("map.canvas")->childItems()) {
            if (child->objectName().startsWith("map.marker.")) views.push_back(child);
        }
        return views;
    }
    QPointF centreInWindow(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }

    ManualStepScheduler steps;
    std::unique_ptr<QObject> mapOwner;
    std::unique_ptr<QmlTestHarness> harness;
};

TEST_F(LibraryMapTest, TheFirstViewFitsTheClustersAndShowsTheirMarkersWithBadges) {
    LibraryMapModel& map = shownMap();
    // The whole world first, written as the server expects it.
    ASSERT_GE(mapRequests().size(), 1u);
    EXPECT_EQ(mapRequests()[0].query, "north=90.0&south=-90.0&east=180.0&west=-180.0&zoom=3.0");
    EXPECT_EQ(clusterIDs(map), (std::vector<std::string>{"c-1", "c-2", "c-3"}));
    // Fitted around Madrid, Paris and London, then written back for the view's shape.
    EXPECT_NEAR(map.latitude(), (40.4 + 51.5) / 2, 1e-9);
    EXPECT_NEAR(map.longitude(), (-3.7 + 2.35) / 2, 1e-9);
    EXPECT_GE(map.latitudeSpan(), 11.1 * 1.35 + 0.02 - 1e-9);
    EXPECT_EQ(map.region(), LibraryMapRegion::shown(map.region(), 480, 360));

    // The fit is a move: one load of the fitted region once the map rests.
    EXPECT_EQ(mapRequests().size(), 1u);
    rest();
    ASSERT_EQ(mapRequests().size(), 2u);
    const auto asked = queryValues(mapRequests()[1].query);
    const auto expected = LibraryMapRegion::request(map.region());
    EXPECT_NEAR(asked.at("north"), expected.north, 1e-9);
    EXPECT_NEAR(asked.at("west"), expected.west, 1e-9);
    EXPECT_NEAR(asked.at("zoom"), expected.zoom, 1e-9);

    const auto projection = MapProjection::make(map.region(), 480, 360);
    ASSERT_TRUE(projection);
    const std::map<std::string, std::pair<std::pair<double, double>, QString>> expectedMarkers = {
        {"c-1", {{48.85, 2.35}, "4"}}, {"c-2", {{51.5, -0.12}, ""}}, {"c-3", {{40.4, -3.7}, "2"}}};
    for (const auto& [id, place] : expectedMarkers) {
        SCOPED_TRACE(id);
        QQuickItem* shown = marker(id);
        ASSERT_TRUE(shown);
        const auto point = projection->project(place.first.first, place.first.second);
        EXPECT_NEAR(centreInWindow(shown).x(), point.x, 0.5);
        EXPECT_NEAR(centreInWindow(shown).y(), point.y, 0.5);
        QQuickItem* badge = harness->find(QString::fromStdString("map.badge." + id));
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->isVisible(), !place.second.isEmpty());
        if (!place.second.isEmpty()) {
            EXPECT_EQ(badge->property("text").toString(), place.second);
        }
    }
    QQuickItem* canvas = harness->item("map.canvas");
    ASSERT_TRUE(harness->waitFor([&] { return canvas->property("ready").toBool(); }));
    const QImage shot = harness->screenshot("library-map-markers");
    EXPECT_TRUE(showsItem(shot, marker("c-1")));
}

// A marker draws its item's thumbnail 58 points wide: it is decoded at that size, not at the
// thumbnail's own, so that a hundred markers hold a hundred small pictures.
TEST_F(LibraryMapTest, AMarkerShowsItsThumbnailDecodedAtTheMarkersSize) {
    ZorvanePreviewRoutes previews{server};
    previews.setPreview("p1", solidJpeg(Qt::black, 768, 576), solidJpeg(itemColor(1), 400, 300));
    shownMap();
    rest();
    QQuickItem* picture = harness->find("map.picture.c-1");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 58);
    auto* preview = picture->property("preview").value<ZorvaneDiskCachedSharePreview*>();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(harness->waitFor([&] { return preview->loaded().has_value(); }));
    const QImage image = preview->currentImage();
    // At least the marker's side in pixels; the fit's rounding may add one.
    const int pixels = ZorvaneDiskCachedSharePreview::decodedPixels(58);
    EXPECT_GE(std::min(image.width(), image.height()), pixels);
    EXPECT_LE(std::min(image.width(), image.height()), pixels + 1);
    const QColor shown = harness->screenshot("library-map-marker-picture").pixelColor(centreInWindow(picture).toPoint());
    EXPECT_LT(std::abs(shown.red() - itemColor(1).red()) + std::abs(shown.green() - itemColor(1).green()) +
                  std::abs(shown.blue() - itemColor(1).blue()),
              60);
    // The other markers' loads end before the routes go.
    EXPECT_TRUE(waitFor([] { return ZorvaneSharePreviewViewLoads::pool().pendingJobs() == 0; }));
}

TEST_F(LibraryMapTest, AStoredRegionIsRestoredLoadedAndReopensTheViewedItem) {
    openWindow("scene-1", [](SceneSnapshot& snapshot) {
        snapshot.mapRegion = std::vector<double>{46, 1, 12, 12};
        snapshot.viewedItems["map"] = "p3";
    });
    LibraryMapModel& map = shownMap();
    ASSERT_GE(mapRequests().size(), 1u);
    const auto asked = queryValues(mapRequests()[0].query);
    EXPECT_EQ(asked.at("north"), 52);
    EXPECT_EQ(asked.at("south"), 40);
    EXPECT_EQ(asked.at("east"), 7);
    EXPECT_EQ(asked.at("west"), -5);
    // The centre and the latitude span are the stored ones; the view only widened the longitudes.
    EXPECT_EQ(map.latitude(), 46);
    EXPECT_EQ(map.longitude(), 1);
    EXPECT_EQ(map.latitudeSpan(), 12);
    EXPECT_EQ(clusterIDs(map), (std::vector<std::string>{"c-1", "c-2", "c-3"}));

    // The viewed item opens again, on the clusters' items, without a flight.
    ASSERT_EQ(presenter.opens.size(), 1u);
    const auto& request = presenter.opens[0];
    EXPECT_EQ(request.itemID, "p3");
    EXPECT_EQ(request.scope, "map");
    EXPECT_EQ(request.openingSourceRect, QRectF());
    ASSERT_EQ(request.items.size(), 3u);
    EXPECT_EQ(request.items[0].id, "p1");
}

TEST_F(LibraryMapTest, ADragLoadsOnceWhenTheMapRestsAndKeepsTheRegionInTheSnapshot) {
    LibraryMapModel& map = shownMap();
    rest();
    const std::size_t before = mapRequests().size();
    const MapRegion start = map.region();

    // From Paris's marker: the map pans and the marker is not clicked.
    const QPointF from = centreInWindow(marker("c-1"));
    drag(harness->window(), from, from + QPointF(-120, 60), 12, 16ms);
    settle();
    EXPECT_GT(map.longitude(), start.longitude);
    EXPECT_GT(map.latitude(), start.latitude);
    EXPECT_TRUE(presenter.opens.empty());
    EXPECT_TRUE(map.settling());

    steps.advance(LibraryMapDebounce::quietTime - 1ms);
    settle();
    EXPECT_EQ(mapRequests().size(), before);
    rest();
    ASSERT_EQ(mapRequests().size(), before + 1);
    const auto asked = queryValues(mapRequests().back().query);
    EXPECT_NEAR(asked.at("north"), LibraryMapRegion::request(map.region()).north, 1e-9);
    EXPECT_EQ(snapshot().mapRegion, LibraryMapRegion::record(map.region()));
    // Paris's marker followed the map, and reported where it rests.
    const auto frame = presenter.sourceFrame("map", "p1");
    ASSERT_TRUE(frame);
    QQuickItem* paris = marker("c-1");
    EXPECT_EQ(*frame, paris->mapRectToScene(QRectF(0, 0, paris->width(), paris->height())));
}

// A new answer that repeats a cluster keeps its marker, with the new values, and a cluster that
// left gives its view to one that came: the window does not make a few hundred markers again
// after every move.
TEST_F(LibraryMapTest, AMarkerWhoseClusterStaysIsKeptWithItsNewValues) {
    LibraryMapModel& map = shownMap();
    rest();
    // Guarded pointers, not handlers writing into this frame: the views are destroyed after it ends.
    const QPointer<QQuickItem> paris = marker("c-1");
    const QPointer<QQuickItem> madrid = marker("c-3");
    ASSERT_TRUE(paris && madrid);
    // The next answer: Madrid gone, Paris grown, Bordeaux new.
    const auto cluster = [](const std::string& id, double latitude, double longitude, int count, const std::string& item) {
        return nlohmann::json{{"id", id}, {"latitude", latitude}, {"longitude", longitude}, {"count", count},
                              {"item", {{"id", item}, {"kind", "file"}, {"name", item + ".jpg"}}}};
    };
    const nlohmann::json answer = {{"clusters", {cluster("c-1", 48.85, 2.35, 9, "p1"), cluster("c-2", 51.5, -0.12, 1, "p2"),
                                                 cluster("c-4", 44.8, -0.6, 3, "p3")}}};
    server.http().script("GET", "/api/library/map", {TestFault::answer(200, answer.dump())});
    map.setRegion(map.latitude() + 0.5, map.longitude(), map.latitudeSpan(), map.longitudeSpan());
    rest();
    ASSERT_EQ(clusterIDs(map), (std::vector<std::string>{"c-1", "c-2", "c-4"}));
    EXPECT_EQ(marker("c-1"), paris.data());
    ASSERT_TRUE(paris);
    EXPECT_EQ(paris->property("badge").toString(), "9");
    EXPECT_FALSE(marker("c-3"));
    EXPECT_EQ(marker("c-4"), madrid.data());
    ASSERT_TRUE(marker("c-4"));
    EXPECT_EQ(marker("c-4")->property("badge").toString(), "3");
    EXPECT_EQ(markerViews().size(), 3u);
}

// However many clusters the server answers, the window shows the largest in view in a bounded
// number of marker views, and a new answer fills those views instead of making more.
TEST_F(LibraryMapTest, ThirtyThousandClustersShowTheLargestInBoundedReusedViews) {
    // 150 × 200 clusters over western Europe; the representative items are the fixture's three.
    const auto answer = [](const std::string& prefix, int factor) {
        const std::string items[] = {"p1", "p2", "p3"};
        nlohmann::json clusters = nlohmann::json::array();
        for (int number = 0; number < 30000; ++number) {
            const std::string& item = items[number % 3];
            clusters.push_back({{"id", prefix + std::to_string(number)},
                                {"latitude", 42 + (number / 200) * 0.05},
                                {"longitude", -2 + (number % 200) * 0.05},
                                {"count", 1 + (number * factor) % 5000},
                                {"item", {{"id", item}, {"kind", "file"}, {"name", item + ".jpg"}}}});
        }
        return nlohmann::json{{"clusters", clusters}}.dump();
    };
    // The world, then the fitted region, then a move.
    const std::string first = answer("a-", 37);
    server.http().script("GET", "/api/library/map", {TestFault::answer(200, first), TestFault::answer(200, first),
                                                      TestFault::answer(200, answer("b-", 41))});
    LibraryMapModel& map = shownMap();
    LibraryMapMarkerListModel& markers = *map.markers();
    ASSERT_EQ(map.clusters().size(), 30000u);
    const auto shownLargest = [&] {
        EXPECT_TRUE(harness->waitFor([&] { return !markers.making(); }));
        settle();
        // Every view shown belongs to one of the largest clusters near the view.
        const auto places = MapMarkerChoice::largestInView(map.clusters(), map.region(), 480, 360,
                                                           LibraryMapMarkerListModel::side,
                                                           LibraryMapMarkerListModel::most);
        EXPECT_EQ(places.size(), LibraryMapMarkerListModel::most);
        std::set<QString> expected;
        for (const auto& place : places) expected.insert("map.marker." + QString::fromStdString(map.clusters()[place.cluster].id));
        std::set<QString> shown;
        for (QQuickItem* view : markerViews()) {
            if (view->isVisible()) shown.insert(view->objectName());
        }
        EXPECT_EQ(shown, expected);
    };
    shownLargest();
    const auto views = markerViews();
    EXPECT_EQ(views.size(), LibraryMapMarkerListModel::most);
    harness->screenshot("library-map-bounded-markers");

    rest();
    map.setRegion(map.latitude() + 0.2, map.longitude(), map.latitudeSpan(), map.longitudeSpan());
    rest();
    ASSERT_EQ(map.clusters().front().id, "b-0");
    shownLargest();
    // The same views, filled again.
    EXPECT_EQ(markerViews(), views);
}

TEST_F(LibraryMapTest, TheWheelDoubleClickKeysAndPinchChangeTheRequestedRegion) {
    LibraryMapModel& map = shownMap();
    rest();
    QQuickItem* canvas = harness->item("map.canvas");
    const auto lastZoom = [&] { return queryValues(mapRequests().back().query).at("zoom"); };
    const double fitted = lastZoom();

    // Two notches towards the user come closer, about the pointer.
    const QPointF pointer(120, 90);
    const double latitudeUnder = MapProjection::make(map.region(), 480, 360)->latitudeAt(pointer.y());
    wheel(harness->window(), pointer, QPoint(0, 120));
    wheel(harness->window(), pointer, QPoint(0, 120));
    rest();
    // Twice as close; the written-back longitudes follow the centre's new latitude a little.
    EXPECT_NEAR(lastZoom(), fitted + 1, 0.1);
    EXPECT_NEAR(MapProjection::make(map.region(), 480, 360)->latitudeAt(pointer.y()), latitudeUnder, 1e-6);

    // − steps out, + steps in; a double click halves the spans.
    ASSERT_TRUE(canvas->hasActiveFocus());
    const double wheeled = lastZoom();
    harness->key(Qt::Key_Minus);
    rest();
    EXPECT_NEAR(lastZoom(), wheeled - 1, 1e-6);
    harness->key(Qt::Key_Plus);
    rest();
    EXPECT_NEAR(lastZoom(), wheeled, 1e-6);
    QTest::mouseDClick(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(240, 300));
    rest();
    EXPECT_NEAR(lastZoom(), wheeled + 1, 0.1);

    // An arrow pans by a quarter of the view: the right arrow shows what lies east.
    const double east = queryValues(mapRequests().back().query).at("east");
    const double lonSpan = map.longitudeSpan();
    harness->key(Qt::Key_Right);
    rest();
    EXPECT_NEAR(queryValues(mapRequests().back().query).at("east"), east + lonSpan / 4, 1e-6);

    // Two fingers spreading from 100 to 200 points apart come closer.
    const double span = map.latitudeSpan();
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QTest::touchEvent(harness->window(), device.get()).press(0, QPoint(240, 130)).press(1, QPoint(240, 230));
    for (int step = 1; step <= 10; ++step) {
        QTest::touchEvent(harness->window(), device.get())
            .move(0, QPoint(240, 130 - 5 * step))
            .move(1, QPoint(240, 230 + 5 * step));
    }
    QTest::touchEvent(harness->window(), device.get()).release(0, QPoint(240, 80)).release(1, QPoint(240, 280));
    settle();
    EXPECT_LT(map.latitudeSpan(), span * 0.9);
}

TEST_F(LibraryMapTest, AMarkerClickOpensTheViewerFromItsFrameAndTheMarkerHidesMeanwhile) {
    shownMap();
    rest();
    QQuickItem* madrid = marker("c-3");
    ASSERT_TRUE(madrid);
    const QRectF frame = madrid->mapRectToScene(QRectF(0, 0, madrid->width(), madrid->height()));
    ASSERT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("map", "p3") == frame; }));

    harness->click(madrid);
    ASSERT_EQ(presenter.opens.size(), 1u);
    const auto& request = presenter.opens[0];
    EXPECT_EQ(request.scope, "map");
    EXPECT_EQ(request.itemID, "p3");
    EXPECT_EQ(request.openingSourceRect, frame);
    std::vector<std::string> pages;
    for (const auto& item : request.items) pages.push_back(item.id);
    EXPECT_EQ(pages, (std::vector<std::string>{"p1", "p2", "p3"}));

    // Hidden in place while the viewer shows its item; a click meanwhile opens nothing more.
    ASSERT_TRUE(harness->waitFor([&] { return madrid->opacity() == 0; }));
    EXPECT_EQ(marker("c-1")->opacity(), 1);
    harness->click(marker("c-1"));
    EXPECT_EQ(presenter.opens.size(), 1u);
    presenter.finish();
    ASSERT_TRUE(harness->waitFor([&] { return madrid->opacity() == 1; }));
}

TEST_F(LibraryMapTest, WithoutAReportedFrameTheViewerOpensFromTheMiddleOfTheWindow) {
    LibraryMapModel& map = bareMap();
    map.setContentArea(800, 600);
    map.appear();
    ASSERT_TRUE(waitFor([&] { return map.clusters().size() == 3 && !model->hasRunningWork(); }));
    map.openCluster("c-2");
    ASSERT_EQ(presenter.opens.size(), 1u);
    EXPECT_EQ(presenter.opens[0].itemID, "p2");
    EXPECT_EQ(presenter.opens[0].openingSourceRect, QRectF(300, 200, 200, 200));
}

// An answer that is not the newest, or that comes for an account signed out meanwhile, is dropped:
// it would show the clusters of a region left behind, or of someone else's library.
TEST_F(LibraryMapTest, OnlyTheNewestAnswerForTheSameAccountIsShown) {
    openWindow("scene-1", [](SceneSnapshot& snapshot) { snapshot.mapRegion = std::vector<double>{46, 1, 12, 12}; });
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/map", {TestFault::hold(gate)});
    LibraryMapModel& map = bareMap();
    map.setViewSize(480, 360);
    map.appear();
    ASSERT_TRUE(gate->waitForArrivals(1));
    // Moved north over London alone; that load answers first.
    map.setRegion(51.5, -0.12, 1, 1);
    steps.advance(LibraryMapDebounce::quietTime);
    ASSERT_TRUE(waitFor([&] { return !map.clusters().empty(); }));
    ASSERT_EQ(mapRequests().size(), 2u);
    EXPECT_EQ(clusterIDs(map), std::vector<std::string>{"c-2"});
    // The appearance's answer, for the first region, arrives last and is dropped.
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    settle();
    EXPECT_EQ(clusterIDs(map), std::vector<std::string>{"c-2"});
}

TEST_F(LibraryMapTest, AnAnswerArrivingAfterASignOutIsDropped) {
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/map", {TestFault::hold(gate)});
    LibraryMapModel& map = bareMap();
    map.appear();
    ASSERT_TRUE(gate->waitForArrivals(1));
    model->resetToSignedOut();
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    settle();
    EXPECT_TRUE(map.clusters().empty());
    EXPECT_EQ(map.region(), LibraryMapRegion::world);
}

// The map as the Collections page pushes it: a page of its own under the title "Map", left by Back,
// which keeps the region and drops the load still waiting for the map to rest.
TEST_F(LibraryMapTest, TheMapRouteShowsTheMapAndLeavingItKeepsItsRegion) {
    openWindow("scene-1", [](SceneSnapshot& snapshot) {
        snapshot.collectionPath = {CollectionRoute::map()};
    });
    mapPage().appear();
    harness = std::make_unique<QmlTestHarness>();
    ASSERT_TRUE(harness->loadView("CollectionsRootView", {{"viewModel", QVariant::fromValue(page.get())}}, collectionsSize));
    ASSERT_TRUE(harness->waitFor([&] {
        QQuickItem* paris = harness->find("map.marker.c-1");
        return paris && paris->isVisible() && !model->hasRunningWork();
    }));
    QQuickItem* stack = harness->item("collections.stack");
    ASSERT_TRUE(harness->waitFor([&] { return !stack->property("busy").toBool(); }));
    EXPECT_EQ(harness->item("collections.pageTitle")->property("text").toString(), "Map");
    harness->screenshot("library-map-route");
    rest();
    const std::size_t loads = mapRequests().size();

    QQuickItem* canvas = harness->item("map.canvas");
    canvas->forceActiveFocus();
    harness->key(Qt::Key_Up);
    ASSERT_EQ(steps.pending(), 1u);
    auto* mapModel = canvas->parentItem()->property("viewModel").value<LibraryMapModel*>();
    ASSERT_TRUE(mapModel);
    const MapRegion moved = mapModel->region();
    harness->click(harness->item("collections.back"));
    EXPECT_TRUE(page->collectionPath().empty());
    ASSERT_TRUE(harness->waitFor([&] {
        QQuickItem* gone = harness->find("map.canvas");
        return !gone || !gone->isVisible();
    }));
    EXPECT_EQ(snapshot().mapRegion, LibraryMapRegion::record(moved));
    steps.advance(1s);
    settle();
    EXPECT_EQ(mapRequests().size(), loads);
}

}  // namespace
