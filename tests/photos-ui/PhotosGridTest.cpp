// The Photos grid offscreen over the real page model, signed in to the test server: its cells,
// badges and marks, the columns by pinch, Ctrl+wheel and Ctrl+plus/minus, taps, the keyboard and
// the item menu's requests, driven by real mouse, wheel, touch and key events.
#include "PhotosRootFixture.hpp"

#include "media-cache-ui/PreviewPictures.hpp"
#include "photos/ui/LibraryGridRows.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QPointer>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <set>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

struct PrefetchCall {
    std::string around;
    std::size_t itemCount = 0;
    std::int64_t radius = 0;
};

class PhotosGridTest : public PhotosRootFixture {
protected:
    ~PhotosGridTest() override { harness.reset(); }

    void addNamed(const std::string& id, const std::string& name, const std::optional<std::string>& mime,
                  const std::string& kind = "file") {
        nlohmann::json item = {{"id", id}, {"kind", kind}, {"name", name}, {"capture_time", ++nextTime}};
        if (mime) item["mime"] = *mime;
        library().addItem("s-1", item);
    }
    void addPhotos(int count) {
        for (int i = 0; i < count; ++i) addPhoto("p" + std::to_string(i));
    }
    // The page over a loaded model, 402 points wide: five columns of 79.6-point cells. `edit`
    // shapes the window's snapshot first.
    void show(bool recordPrefetch = false, const std::function<void(SceneSnapshot&)>& edit = {}) {
        openWindow("scene", false, edit);
        makePage();
        if (recordPrefetch) {
            page->setPrefetch([this](const std::string& around, const std::vector<ZorvaneShareItem>& items,
                                     std::int64_t radius) { prefetches.push_back({around, items.size(), radius}); });
        }
        page->appear();
        waitIdle();
        harness = showRootView();
        ASSERT_NE(harness, nullptr);
    }
    QQuickItem* grid() const { return harness->find("photos.grid"); }
    QQuickItem* cell(const std::string& id) const { return harness->find(QString::fromStdString("photos.cell." + id)); }
    QQuickItem* gridArea() const { return harness->item("photos.gridArea"); }
    QPoint centreOf(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void click(const std::string& id, Qt::MouseButton button = Qt::LeftButton) {
        QQuickItem* target = cell(id);
        ASSERT_NE(target, nullptr) << id;
        QTest::mouseClick(harness->window(), button, {}, centreOf(target));
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(harness->window(), Qt::Key(key), modifiers);
    }
    void ctrlWheel(int angle, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        const QPointF at(200, 300);
        QWheelEvent event(at, harness->window()->mapToGlobal(at), {}, QPoint(0, angle), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(harness->window(), &event);
    }
    // The cells the grid shows whose names start so, in name order.
    std::vector<QString> namesStartingWith(const QString& prefix) const {
        std::vector<QString> names;
        for (QQuickItem* item : shownCells()) {
            if (item->objectName().startsWith(prefix)) names.push_back(item->objectName());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The cells of the rows the grid shows, empty ones included.
    std::vector<QQuickItem*> shownCells() const {
        std::vector<QQuickItem*> cells;
        auto* content = grid()->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* row : content->childItems()) {
            if (!row->isVisible()) continue;
            for (QQuickItem* item : row->childItems()) {
                if (item->isVisible() && !item->objectName().isEmpty()) cells.push_back(item);
            }
        }
        return cells;
    }
    bool inView(QQuickItem* item) const {
        if (!item) return false;
        const QRectF frame = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return frame.top() >= 62 - 0.5 && frame.bottom() <= harness->window()->height() + 0.5;
    }

    std::vector<PrefetchCall> prefetches;
    ZorvanePreviewRoutes previews{server};
    std::unique_ptr<QmlTestHarness> harness;
};

TEST_F(PhotosGridTest, EmptyCellsLeadTheFirstRowAndAreReplacedWhenTheColumnsChange) {
    addPhotos(7);
    show();
    // Seven items in rows of five: three empty cells first, the newest item bottom right.
    EXPECT_EQ(namesStartingWith("photos-top-pad-"),
              (std::vector<QString>{"photos-top-pad-5-0", "photos-top-pad-5-1", "photos-top-pad-5-2"}));
    const QRectF last = cell("p6")->mapRectToScene(QRectF(0, 0, cell("p6")->width(), cell("p6")->height()));
    const QRectF first = cell("p0")->mapRectToScene(QRectF(0, 0, cell("p0")->width(), cell("p0")->height()));
    EXPECT_NEAR(last.right(), 402, 1.5);
    EXPECT_GT(last.top(), first.top());
    EXPECT_NEAR(first.left(), 3 * (79.6 + 1), 0.5);
    EXPECT_NEAR(cell("p0")->width(), 79.6, 0.01);
    EXPECT_NEAR(cell("p0")->height(), 79.6, 0.01);
    harness->screenshot("photos-grid-5-columns");

    // Ctrl+minus: one column more, shown at once, kept by the window once it settled.
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(page->columns(), 6);
    EXPECT_EQ(snapshot().photoColumns, 5);
    scheduler.advance(200ms);
    EXPECT_EQ(snapshot().photoColumns, 6);
    ASSERT_TRUE(harness->waitFor([&] { return namesStartingWith("photos-top-pad-").size() == 5; }));
    EXPECT_EQ(namesStartingWith("photos-top-pad-").front(), "photos-top-pad-6-0");
    EXPECT_EQ(namesStartingWith("photos-top-pad-").back(), "photos-top-pad-6-4");

    // Ctrl+plus twice: four columns, one empty cell, of the new count's name.
    scheduler.advance(280ms);
    key(Qt::Key_Plus, Qt::ControlModifier);
    scheduler.advance(280ms);
    key(Qt::Key_Plus, Qt::ControlModifier);
    scheduler.advance(280ms);
    EXPECT_EQ(snapshot().photoColumns, 4);
    ASSERT_TRUE(harness->waitFor([&] { return namesStartingWith("photos-top-pad-") == std::vector<QString>{"photos-top-pad-4-0"}; }));
    harness->screenshot("photos-grid-4-columns");
}

// A page built again over the same model in the same window, as the window rebuilds it: the grid
// that went asks for nothing more when the model asks for a scroll.
// A fling from the newest row to the oldest hands the rows that scroll out to the rows that
// scroll in. Every cell then shown, reused or new, stands where its item belongs, draws that
// item's picture, reports its frame to the viewer under that item and warmed the thumbnails
// around it; a reveal of the newest item brings its row back.
TEST_F(PhotosGridTest, AfterAFlingEveryCellReusedOrNewShowsItsItemsPictureAndHooks) {
    constexpr int count = 400;
    addPhotos(count);
    for (int i = 0; i < count; ++i) {
        previews.setPreview("p" + std::to_string(i), solidJpeg(itemColor(i)), solidJpeg(itemColor(i)));
    }
    show(true);
    const auto frameOf = [](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const auto picturesShown = [&] {
        const auto cells = shownCells();
        return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](QQuickItem* shown) {
            const QQuickItem* image = findNamedItem(shown, QStringLiteral("mediaThumbnail.image"));
            return image && image->isVisible();
        });
    };
    ASSERT_TRUE(harness->waitFor(picturesShown));
    // Guarded: a cell that went must not be taken for a new one made where it lay.
    std::vector<QPointer<QQuickItem>> madeAtTheNewest;
    for (QQuickItem* shown : shownCells()) madeAtTheNewest.emplace_back(shown);
    prefetches.clear();

    // 300 points a frame, as a fling goes, to the oldest row under the bar.
    QQuickItem* view = grid();
    const double top = view->property("originY").toDouble() - view->property("topMargin").toDouble();
    while (view->property("contentY").toDouble() > top + 0.5) {
        view->setProperty("contentY", std::max(top, view->property("contentY").toDouble() - 300));
        QTest::qWait(1);
    }
    ASSERT_TRUE(harness->waitFor(picturesShown));
    const QImage shot = harness->screenshot("photos-grid-after-fling");
    const auto* rows = harness->root()->findChild<LibraryGridRows*>();
    ASSERT_NE(rows, nullptr);
    auto* content = view->property("contentItem").value<QQuickItem*>();
    const double pitch = view->property("cellWidth").toDouble();
    bool sawReused = false;
    std::size_t checked = 0;
    for (QQuickItem* shown : shownCells()) {
        const QString id = shown->objectName().mid(QStringLiteral("photos.cell.").size());
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(shown->objectName().startsWith("photos.cell."));
        sawReused = sawReused || std::find(madeAtTheNewest.begin(), madeAtTheNewest.end(), shown) != madeAtTheNewest.end();
        // Where its item belongs by the grid's own mapping, and first rows first.
        const QPointF middle = shown->mapToItem(content, QPointF(shown->width() / 2, shown->height() / 2));
        const double rowsTop = view->property("rowsTop").toDouble();
        EXPECT_EQ(page->cells()->itemIDAt(rows->cellAt(middle.x(), middle.y() - rowsTop, pitch)), id);
        // Its picture is its item's, as loaded and as drawn.
        QQuickItem* picture = findNamedItem(shown, "photos.picture." + id);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->property("preview").value<QObject*>()->property("item").toMap().value("id").toString(), id);
        const QRectF frame = frameOf(shown);
        if (frame.top() >= 62 && frame.bottom() <= 600) {
            const QColor drawn = shot.pixelColor(frame.center().toPoint());
            const QColor expected = itemColor(id.mid(1).toInt());
            EXPECT_NEAR(drawn.red(), expected.red(), 12);
            EXPECT_NEAR(drawn.green(), expected.green(), 12);
            EXPECT_NEAR(drawn.blue(), expected.blue(), 12);
            ++checked;
        }
        // The viewer flies from this cell for this item.
        EXPECT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("photos", id.toStdString()) == frame; }));
        // The thumbnails around it were warmed for it.
        EXPECT_TRUE(std::any_of(prefetches.begin(), prefetches.end(),
                                [&](const PrefetchCall& call) { return call.around == id.toStdString(); }));
    }
    EXPECT_GE(checked, 5u * 5u);
    EXPECT_TRUE(inView(cell("p0")));
    EXPECT_TRUE(sawReused) << "no row was handed on";

    // The viewer asks for the newest item: its row comes back to the middle of the grid.
    const std::string newest = "p" + std::to_string(count - 1);
    presenter.publishReveal("photos", newest);
    ASSERT_TRUE(harness->waitFor([&] { return cell(newest) && inView(cell(newest)); }));
    EXPECT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("photos", newest) == frameOf(cell(newest)); }));
}

TEST_F(PhotosGridTest, AGridBuiltAgainOverTheSameModelLeavesNoScrollingBehind) {
    addPhotos(12);
    show();
    harness.reset();
    harness = std::make_unique<QmlTestHarness>();
    ASSERT_TRUE(harness->loadSource(R"(
import QtQuick
import Kestrune.Ui

Item {
    id: scaffold
    required property PhotosRootModel viewModel
    property int generation: 0
    width: 402
    height: 600
    Loader {
        anchors.fill: parent
        sourceComponent: scaffold.generation % 2 ? second : first
    }
    Component {
        id: first
        PhotosRootView { viewModel: scaffold.viewModel }
    }
    Component {
        id: second
        PhotosRootView { viewModel: scaffold.viewModel }
    }
}
)", {{"viewModel", QVariant::fromValue(page.get())}}));
    ASSERT_TRUE(harness->waitFor([&] { return grid() != nullptr; }));
    const QPointer<QQuickItem> gone = grid();
    harness->root()->setProperty("generation", 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(harness->waitFor([&] { return !gone && grid() != nullptr; }));
    Q_EMIT page->scrollToItemRequested(QStringLiteral("p0"), 0);
    QTest::qWait(0);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(PhotosGridTest, BadgesFollowTheNameFirstAndThenTheType) {
    struct Row {
        std::string id;
        std::string name;
        std::optional<std::string> mime;
        std::string kind;
        QString badge;
    };
    const std::vector<Row> rows = {
        {"archive", "Beach.VESSA", "video/quicktime", "file", "livephoto"},
        {"archive-lower", "pair.vessa", "application/x-kestrune-vessa", "file", "livephoto"},
        {"movie", "clip.mp4", "video/mp4", "file", "video.fill"},
        {"movie-by-name", "clip.MOV", std::nullopt, "file", "video.fill"},
        {"still", "photo.jpg", "image/jpeg", "file", ""},
        {"folder", "Trips", std::nullopt, "folder", ""},
    };
    for (const Row& row : rows) addNamed(row.id, row.name, row.mime, row.kind);
    show();
    const QImage shot = harness->screenshot("photos-grid-badges");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        if (row.kind == "folder") continue;  // the server lists no folders
        QQuickItem* badge = harness->item(QString::fromStdString("photos.badge." + row.id));
        EXPECT_EQ(badge->isVisible(), !row.badge.isEmpty());
        EXPECT_EQ(badge->property("symbol").toString(), row.badge);
        if (!row.badge.isEmpty()) {
            EXPECT_TRUE(showsItem(shot, badge));
        }
        // Outside selection mode no cell has a mark.
        EXPECT_FALSE(harness->item(QString::fromStdString("photos.mark." + row.id))->isVisible());
    }
}

TEST_F(PhotosGridTest, MarksShowOnlyInSelectionModeWhereATapTogglesAndNeverOpens) {
    addPhotos(3);
    show();
    page->setSelected({"p1"});
    auto mark = [&](const std::string& id) { return harness->item(QString::fromStdString("photos.mark." + id)); };
    for (const char* id : {"p0", "p1", "p2"}) EXPECT_FALSE(mark(id)->isVisible()) << id;

    page->setSelecting(true);
    EXPECT_EQ(mark("p0")->property("symbol").toString(), "circle");
    EXPECT_EQ(mark("p1")->property("symbol").toString(), "checkmark.circle.fill");
    EXPECT_TRUE(mark("p0")->isVisible());
    click("p0");
    click("p1");
    EXPECT_EQ(page->selected(), std::set<std::string>{"p0"});
    EXPECT_EQ(mark("p0")->property("symbol").toString(), "checkmark.circle.fill");
    EXPECT_EQ(mark("p1")->property("symbol").toString(), "circle");
    EXPECT_TRUE(presenter.opens.empty());
    harness->screenshot("photos-grid-selecting");

    // No menu on a selected cell in selection mode; an unselected one offers it.
    QSignalSpy menus(gridArea(), SIGNAL(itemMenuRequested(QString,QQuickItem*,double,double)));
    click("p0", Qt::RightButton);
    EXPECT_EQ(menus.count(), 0);
    click("p1", Qt::RightButton);
    ASSERT_EQ(menus.count(), 1);
    EXPECT_EQ(menus.at(0).at(0).toString(), "p1");

    // Drag-to-select carries the grid's configuration; a range drag under way blocks taps and menus.
    QQuickItem* place = harness->item("photos.selectionInteraction");
    EXPECT_EQ(place->property("orderedIDs").toStringList(), (QStringList{"p0", "p1", "p2"}));
    EXPECT_EQ(place->property("columns").toInt(), 5);
    EXPECT_NEAR(place->property("cellWidth").toDouble(), 79.6, 0.01);
    EXPECT_EQ(place->property("spacing").toDouble(), 1);
    EXPECT_EQ(place->property("topExclusion").toDouble(), 62);
    EXPECT_EQ(place->property("selection").value<QObject*>(), page.get());
    EXPECT_EQ(place->property("leadingPlaceholders").toInt(), 2);
    EXPECT_TRUE(place->property("interactionEnabled").toBool());
    page->setScenePhase(ScenePhase::inactive);
    EXPECT_FALSE(place->property("interactionEnabled").toBool());
    page->setScenePhase(ScenePhase::active);
    EXPECT_TRUE(place->property("interactionEnabled").toBool());
    page->setSelectionDragActive(true);
    click("p2");
    click("p2", Qt::RightButton);
    EXPECT_EQ(page->selected(), std::set<std::string>{"p0"});
    EXPECT_EQ(menus.count(), 1);
    page->setSelectionDragActive(false);
    // Drag-to-select writes a change in one go: out first, then in.
    page->applySelectionChange({.toSelect = {"p1", "p2"}, .toDeselect = {"p0", "p1"}});
    EXPECT_EQ(page->selected(), (std::set<std::string>{"p1", "p2"}));
    // The viewer showing an item of this grid turns drag-to-select off.
    page->setSelecting(false);
    page->openViewer(QStringLiteral("p1"));
    page->setSelecting(true);
    EXPECT_FALSE(place->property("interactionEnabled").toBool());
    presenter.finish();
    EXPECT_TRUE(place->property("interactionEnabled").toBool());

    page->setSelecting(false);
    for (const char* id : {"p0", "p1", "p2"}) EXPECT_FALSE(mark(id)->isVisible()) << id;
}

TEST_F(PhotosGridTest, TheErrorLineScrollsWithTheGridBelowTheTopMargin) {
    addPhotos(5);
    show();
    QQuickItem* error = harness->item("photos.error");
    EXPECT_FALSE(error->isVisible());
    const double firstRowBefore = cell("p0")->mapToScene({0, 0}).y();
    EXPECT_NEAR(firstRowBefore, 62, 0.5);

    page->setError("The library could not be loaded.");
    ASSERT_TRUE(harness->waitFor([&] { return error->isVisible(); }));
    const QRectF line = error->mapRectToScene(QRectF(0, 0, error->width(), error->height()));
    EXPECT_GE(line.top(), 62);
    ASSERT_TRUE(harness->waitFor([&] { return cell("p0")->mapToScene({0, 0}).y() >= line.bottom(); }));
    EXPECT_EQ(error->property("text").toString(), "The library could not be loaded.");
    EXPECT_TRUE(showsItem(harness->screenshot("photos-grid-error"), error));
}

TEST_F(PhotosGridTest, EachCellWarmsThumbnailsAroundItsItemAsFarAsTheColumns) {
    addPhotos(12);
    show(true);
    ASSERT_FALSE(prefetches.empty());
    std::set<std::string> anchors;
    for (const PrefetchCall& call : prefetches) {
        anchors.insert(call.around);
        EXPECT_EQ(call.itemCount, 12u);
        EXPECT_EQ(call.radius, 5);
    }
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(anchors.contains("p" + std::to_string(i))) << i;

    // Cells made after a change of columns reach as far as the new count.
    prefetches.clear();
    key(Qt::Key_Minus, Qt::ControlModifier);
    scheduler.advance(200ms);
    addPhoto("new");
    page->requestReload();
    waitIdle();
    ASSERT_TRUE(harness->waitFor([&] { return cell("new") != nullptr; }));
    const auto found = std::find_if(prefetches.begin(), prefetches.end(),
                                    [](const PrefetchCall& call) { return call.around == "new"; });
    ASSERT_NE(found, prefetches.end());
    EXPECT_EQ(found->radius, 6);
    EXPECT_EQ(found->itemCount, 13u);
}

TEST_F(PhotosGridTest, CtrlWheelZoomsLikeAPinchAndEndsAfterAPause) {
    addPhotos(60);
    show();
    // Three notches away from the user: the live scale grows and the cells with it.
    ctrlWheel(120);
    ctrlWheel(120);
    ctrlWheel(120);
    EXPECT_TRUE(page->columnZoom().pinchInProgress());
    EXPECT_TRUE(page->ignoresTaps());
    EXPECT_GT(page->cellSide(), 79.6);
    EXPECT_EQ(snapshot().photoColumns, 5);
    harness->screenshot("photos-grid-wheel-zooming");
    // The pause ends it: 5 / 1.12^3 = 3.56 springs to 4, kept once settled.
    scheduler.advance(149ms);
    EXPECT_TRUE(page->columnZoom().pinchInProgress());
    scheduler.advance(1ms);
    EXPECT_FALSE(page->columnZoom().pinchInProgress());
    scheduler.advance(200ms);
    EXPECT_EQ(page->settledColumns(), 4);
    EXPECT_EQ(snapshot().photoColumns, 4);

    // A wheel without Ctrl scrolls and leaves the columns alone: up from the newest.
    scheduler.advance(280ms);
    ASSERT_TRUE(harness->waitFor([&] { return grid()->hasActiveFocus(); }));
    key(Qt::Key_End);
    ASSERT_TRUE(harness->waitFor([&] { return grid()->property("atYEnd").toBool(); }));
    const double before = grid()->property("contentY").toDouble();
    ctrlWheel(120, Qt::NoModifier);
    ASSERT_TRUE(harness->waitFor([&] { return grid()->property("contentY").toDouble() != before; }));
    EXPECT_FALSE(page->columnZoom().pinchInProgress());
    EXPECT_EQ(page->settledColumns(), 4);

    // No zoom in selection mode.
    page->setSelecting(true);
    ctrlWheel(-240);
    scheduler.advance(500ms);
    EXPECT_EQ(page->settledColumns(), 4);
}

TEST_F(PhotosGridTest, APinchMovesTheCellsAndSettlesOnWholeColumns) {
    addPhotos(20);
    show();
    // Deleting the device unregisters it.
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice* touchscreen = device.get();
    QQuickWindow* window = harness->window();
    // Two fingers spreading from 100 to 500 points apart. On the way the cells follow the
    // fractional columns while a row keeps the whole count, wider than the page: its excess is
    // cut at the trailing edge.
    QTest::touchEvent(window, touchscreen).press(0, QPoint(200, 250)).press(1, QPoint(200, 350));
    bool sawFractional = false;
    for (int step = 1; step <= 40; ++step) {
        QTest::touchEvent(window, touchscreen).move(0, QPoint(200, 250 - 5 * step)).move(1, QPoint(200, 350 + 5 * step));
        const double shown = 5 / page->columnZoom().pinchScale();
        if (!sawFractional && shown < 4.6 && shown > 3.1) {
            sawFractional = true;
            EXPECT_TRUE(page->columnZoom().pinchInProgress());
            EXPECT_EQ(page->columns(), int(std::ceil(shown)));
            EXPECT_NEAR(page->cellSide(), (402 - (shown - 1)) / shown, 0.01);
            // A row of the whole count at the fractional size: c (402 - (v - 1)) / v + c > 403 for c > v.
            EXPECT_NEAR(grid()->width(), page->columns() * (page->cellSide() + 1) + 0.5, 0.01);
            EXPECT_GT(grid()->width(), 403);
            EXPECT_NEAR(cell("p0")->width(), page->cellSide(), 0.01);
            harness->screenshot("photos-grid-pinching");
        }
    }
    EXPECT_TRUE(sawFractional);
    EXPECT_GT(page->columnZoom().pinchScale(), 2.5);
    EXPECT_TRUE(page->ignoresTaps());
    QTest::touchEvent(window, touchscreen).release(0, QPoint(200, 50)).release(1, QPoint(200, 550));
    EXPECT_FALSE(page->columnZoom().pinchInProgress());
    EXPECT_EQ(snapshot().photoColumns, 5);
    scheduler.advance(200ms);
    EXPECT_EQ(page->settledColumns(), 2);
    EXPECT_EQ(snapshot().photoColumns, 2);
    // The cells ease to the settled size.
    EXPECT_TRUE(harness->waitFor([&] { return std::abs(grid()->width() - (2 * ((402 - 1) / 2.0 + 1) + 0.5)) < 0.01; }));

    // In selection mode the fingers do nothing.
    scheduler.advance(280ms);
    page->setSelecting(true);
    QTest::touchEvent(window, touchscreen).press(0, QPoint(200, 100)).press(1, QPoint(200, 500));
    for (int step = 1; step <= 15; ++step) {
        QTest::touchEvent(window, touchscreen).move(0, QPoint(200, 100 + 10 * step)).move(1, QPoint(200, 500 - 10 * step));
    }
    QTest::touchEvent(window, touchscreen).release(0, QPoint(200, 250)).release(1, QPoint(200, 350));
    scheduler.advance(500ms);
    EXPECT_EQ(page->settledColumns(), 2);
    EXPECT_FALSE(page->ignoresTaps());
}

TEST_F(PhotosGridTest, ClicksInsideTheSuppressionWindowOpenNothing) {
    addPhotos(6);
    show();
    key(Qt::Key_Plus, Qt::ControlModifier);
    click("p5");
    scheduler.advance(279ms);
    click("p5");
    EXPECT_TRUE(presenter.opens.empty());
    scheduler.advance(1ms);
    // The cells ease to their new size on the real clock, then the view scrolls to where the
    // settle put it: click where this one comes to rest.
    ASSERT_TRUE(harness->waitFor([&] { return !gridArea()->property("settling").toBool(); }));
    // The view places its cells at its next polish, before the frame a user would click on.
    grid()->ensurePolished();
    click("p5");
    ASSERT_EQ(presenter.opens.size(), 1u);
    EXPECT_EQ(presenter.opens[0].itemID, "p5");
}

TEST_F(PhotosGridTest, ReselectingPhotosReturnsToFiveColumnsAndScrollsToTheNewest) {
    addPhotos(60);
    show(false, [](SceneSnapshot& snapshot) { snapshot.photoColumns = 3; });
    // The grid opens at the newest; Home takes it to the oldest.
    ASSERT_TRUE(harness->waitFor([&] { return inView(cell("p59")); }));
    ASSERT_TRUE(harness->waitFor([&] { return grid()->hasActiveFocus(); }));
    key(Qt::Key_Home);
    ASSERT_TRUE(harness->waitFor([&] { return inView(cell("p0")); }));
    EXPECT_FALSE(inView(cell("p59")));

    page->reselect();
    EXPECT_TRUE(page->ignoresTaps());
    scheduler.advance(0ms);
    scheduler.advance(280ms);
    EXPECT_EQ(page->settledColumns(), 5);
    EXPECT_EQ(snapshot().photoColumns, 5);
    // The cells ease to five columns, then the grid scrolls the newest to its bottom edge.
    auto newest = [&] {
        QQuickItem* target = cell("p59");
        return target ? target->mapRectToScene(QRectF(0, 0, target->width(), target->height())) : QRectF();
    };
    ASSERT_TRUE(harness->waitFor([&] { return std::abs(newest().bottom() - 600) < 1.5; }));
    EXPECT_NEAR(newest().right(), 402, 1.5);
    EXPECT_NEAR(newest().width(), page->cellSide(), 0.01);
    harness->screenshot("photos-grid-reselected");
    // Taps come back 0.42 s after the scroll started.
    EXPECT_TRUE(page->ignoresTaps());
    scheduler.advance(420ms);
    EXPECT_FALSE(page->ignoresTaps());
}

TEST_F(PhotosGridTest, TheKeyboardMovesAFocusRingOpensAndAsksForTheMenu) {
    addPhotos(100);
    show();
    QSignalSpy menus(gridArea(), SIGNAL(itemMenuRequested(QString,QQuickItem*,double,double)));
    // The ring shows, over exactly the item's cell.
    auto ringOn = [&](const std::string& id) {
        QQuickItem* target = cell(id);
        QQuickItem* ring = harness->find("photos.focusRing");
        if (!target || !ring || !ring->isVisible()) return false;
        const QRectF around = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        const QRectF inside = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        return std::abs(around.left() - inside.left()) < 0.01 && std::abs(around.top() - inside.top()) < 0.01 &&
               std::abs(around.width() - inside.width()) < 0.01 && std::abs(around.height() - inside.height()) < 0.01;
    };
    ASSERT_TRUE(harness->waitFor([&] { return grid()->hasActiveFocus(); }));
    // From no focus the first arrow lands on the first item, never on an empty cell.
    key(Qt::Key_Right);
    EXPECT_TRUE(ringOn("p0"));
    key(Qt::Key_Left);
    EXPECT_TRUE(ringOn("p0"));
    key(Qt::Key_Down);
    EXPECT_TRUE(ringOn("p5"));
    key(Qt::Key_Right);
    EXPECT_TRUE(ringOn("p6"));
    EXPECT_FALSE(ringOn("p5"));
    harness->screenshot("photos-grid-focus-ring");

    // Each opens the page's menu, which takes the keys until it closes.
    QObject* menu = harness->root()->findChild<QObject*>(QStringLiteral("photos.itemMenu"));
    ASSERT_NE(menu, nullptr);
    auto closeMenu = [&] {
        ASSERT_TRUE(harness->waitFor([&] { return menu->property("opened").toBool(); }));
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(harness->waitFor([&] { return !menu->property("opened").toBool() && grid()->hasActiveFocus(); }));
    };
    key(Qt::Key_Menu);
    closeMenu();
    key(Qt::Key_F10, Qt::ShiftModifier);
    closeMenu();
    ASSERT_EQ(menus.count(), 2);
    EXPECT_EQ(menus.at(0).at(0).toString(), "p6");
    EXPECT_EQ(menus.at(1).at(0).toString(), "p6");
    key(Qt::Key_Return);
    ASSERT_EQ(presenter.opens.size(), 1u);
    EXPECT_EQ(presenter.opens[0].itemID, "p6");
    presenter.finish();

    // End, Home, Page Down and Page Up scroll.
    key(Qt::Key_End);
    ASSERT_TRUE(harness->waitFor([&] { return inView(cell("p99")); }));
    key(Qt::Key_Home);
    ASSERT_TRUE(harness->waitFor([&] { return inView(cell("p0")); }));
    const double top = grid()->property("contentY").toDouble();
    key(Qt::Key_PageDown);
    EXPECT_NEAR(grid()->property("contentY").toDouble(), top + 600, 0.5);
    key(Qt::Key_PageUp);
    EXPECT_NEAR(grid()->property("contentY").toDouble(), top, 0.5);
}

TEST_F(PhotosGridTest, TheGridOpensAtTheNewestOrAtTheItemTheWindowKept) {
    addPhotos(60);
    auto topEdge = [&](const std::string& id) {
        QQuickItem* target = cell(id);
        return target ? target->mapToScene({0, 0}).y() : -1000.0;
    };
    auto bottomEdge = [&](const std::string& id) {
        QQuickItem* target = cell(id);
        return target ? target->mapToScene({0, target->height()}).y() : -1000.0;
    };
    // Nothing kept: the newest row ends the view.
    show();
    ASSERT_TRUE(harness->waitFor([&] { return std::abs(bottomEdge("p59") - 600) < 1.5; }));

    // A kept top item: a new page opens with its row under the top margin.
    harness.reset();
    show(false, [](SceneSnapshot& snapshot) { snapshot.gridAnchors["photos"] = "p22"; });
    // p22 is in the fifth row of five: p20 to p24.
    ASSERT_TRUE(harness->waitFor([&] { return std::abs(topEdge("p20") - 62) < 1.5; }));
    EXPECT_NEAR(topEdge("p22"), 62, 1.5);
    harness->screenshot("photos-grid-restored");
}

}  // namespace

TEST_F(PhotosGridTest, AClickFliesFromTheCellWhichHidesWhileTheFrozenGridTakesNoClicks) {
    addPhotos(12);
    show();
    QQuickItem* target = cell("p7");
    ASSERT_NE(target, nullptr);
    const QRectF drawn = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    ASSERT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("photos", "p7") == drawn; }));

    click("p7");
    ASSERT_EQ(presenter.opens.size(), 1u);
    EXPECT_EQ(presenter.opens[0].openingSourceRect, drawn);
    QQuickItem* picture = harness->find("photos.picture.p7");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(harness->waitFor([&] { return picture->opacity() == 0; }));
    EXPECT_FALSE(grid()->property("interactive").toBool());
    click("p3");
    EXPECT_EQ(presenter.opens.size(), 1u);
    harness->screenshot("photos-grid-viewer-open");

    presenter.finish();
    EXPECT_TRUE(harness->waitFor([&] { return picture->opacity() == 1; }));
    EXPECT_TRUE(grid()->property("interactive").toBool());
    click("p3");
    ASSERT_EQ(presenter.opens.size(), 2u);
    EXPECT_EQ(presenter.opens[1].itemID, "p3");
    presenter.finish();
}

TEST_F(PhotosGridTest, AFingerTapOpensAndAHeldFingerAsksForTheMenu) {
    addPhotos(12);
    show();
    QSignalSpy menus(gridArea(), SIGNAL(itemMenuRequested(QString,QQuickItem*,double,double)));
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QQuickWindow* window = harness->window();

    const QPoint held = centreOf(cell("p4"));
    QTest::touchEvent(window, device.get()).press(0, held);
    ASSERT_TRUE(harness->waitFor([&] { return menus.count() == 1; }));
    QTest::touchEvent(window, device.get()).release(0, held);
    EXPECT_EQ(menus.at(0).at(0).toString(), "p4");
    EXPECT_TRUE(presenter.opens.empty());
    QObject* menu = harness->root()->findChild<QObject*>(QStringLiteral("photos.itemMenu"));
    ASSERT_TRUE(harness->waitFor([&] { return menu->property("opened").toBool(); }));
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(harness->waitFor([&] { return !menu->property("opened").toBool(); }));

    const QPoint tapped = centreOf(cell("p9"));
    QTest::touchEvent(window, device.get()).press(0, tapped);
    QTest::touchEvent(window, device.get()).release(0, tapped);
    ASSERT_TRUE(harness->waitFor([&] { return presenter.opens.size() == 1; }));
    EXPECT_EQ(presenter.opens[0].itemID, "p9");
    EXPECT_EQ(menus.count(), 1);
    presenter.finish();
}
