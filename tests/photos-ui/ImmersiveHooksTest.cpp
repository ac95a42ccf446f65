// The viewer's hooks on plain grids: cells reporting where they stand, the grid following the
// viewer's reveals and items and freezing while it presents, and a source outside any grid, over
// the recording viewer. The photo grid is the Photos page's real model and list, clicked as a user
// would.
#include "PhotosRootFixture.hpp"

#include "photos/ui/PhotosItemListModel.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Runs the event loop until everything queued so far has run: what a cell or grid queued for
// "the next turn" has happened once this returns.
void turn(QmlTestHarness& harness) {
    bool ran = false;
    QObject context;
    QMetaObject::invokeMethod(&context, [&ran] { ran = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(harness.waitFor([&ran] { return ran; }));
}

QRectF windowFrame(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Two grids of 100-point cells, three to a row, side by side over the page's cells: the photo grid
// (scope "photos"), whose click opens the viewer through the page, and another grid (scope "other").
// The photo cells report a box of `reportedSide` from `sourceScope`.
const QByteArray twoGrids = R"(
import QtQuick
import Kestrune.Ui

Item {
    id: root
    required property PhotosRootModel page
    property string sourceScope: "photos"
    property real reportedSide: 100
    property int clicks: 0
    property int otherClicks: 0
    implicitWidth: 600
    implicitHeight: 300

    GridView {
        id: photos
        objectName: "photos"
        width: 300
        height: 300
        cellWidth: 100
        cellHeight: 100
        clip: true
        model: root.page.cells
        interactive: !photosSync.frozen
        enabled: !photosSync.frozen
        delegate: Rectangle {
            id: cell
            required property string itemID
            objectName: "cell." + itemID
            width: 100
            height: 100
            color: "steelblue"
            border.color: "white"
            opacity: source.hidden ? 0 : 1
            Item {
                id: box
                width: root.reportedSide
                height: root.reportedSide
            }
            ImmersiveSourceCell {
                id: source
                itemID: cell.itemID
                scope: root.sourceScope
                presenter: root.page.presenter
                item: box
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    root.clicks += 1
                    root.page.openViewer(cell.itemID)
                }
            }
        }
    }
    ImmersiveGridSync {
        id: photosSync
        presenter: root.page.presenter
        scope: "photos"
        view: photos
        model: root.page.cells
    }

    GridView {
        id: other
        objectName: "other"
        x: 300
        width: 300
        height: 300
        cellWidth: 100
        cellHeight: 100
        clip: true
        model: root.page.cells
        interactive: !otherSync.frozen
        enabled: !otherSync.frozen
        delegate: Rectangle {
            id: otherCell
            required property string itemID
            objectName: "other." + itemID
            width: 100
            height: 100
            color: "seagreen"
            border.color: "white"
            MouseArea {
                anchors.fill: parent
                onClicked: root.otherClicks += 1
            }
        }
    }
    ImmersiveGridSync {
        id: otherSync
        presenter: root.page.presenter
        scope: "other"
        view: other
        model: root.page.cells
    }
}
)";

// The Photos page signed in to the test server with 30 photos "p0" … "p29", oldest first, shown in
// the two grids: ten rows of three, of which three fit.
class ImmersiveGridHooksTest : public PhotosRootFixture {
protected:
    void SetUp() override {
        PhotosRootFixture::SetUp();
        for (int index = 0; index < 30; ++index) addPhoto("p" + std::to_string(index));
        openWindow("scene");
        loadedPage();
        ASSERT_EQ(page->itemCount(), 30);
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_NE(harness->loadSource(twoGrids, {{QStringLiteral("page"), QVariant::fromValue(page.get())}}), nullptr);
        // The cells on screen have reported where they stand.
        ASSERT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("photos", "p4") == QRectF(100, 100, 100, 100); }));
    }

    QQuickItem* cell(const std::string& id) const { return harness->item(QString::fromStdString("cell." + id)); }
    QQuickItem* grid(const char* name) const { return harness->item(QString::fromLatin1(name)); }
    double contentY(const char* name) const { return grid(name)->property("contentY").toDouble(); }
    int rootInt(const char* name) const { return harness->root()->property(name).toInt(); }

    // Two wheel notches down over the middle of the named grid, a frame apart as a mouse sends them.
    void wheel(const char* name) {
        const QPointF point = windowFrame(grid(name)).center();
        for (int notch = 0; notch < 2; ++notch) {
            QWheelEvent event(point, harness->window()->mapToGlobal(point), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            event.setTimestamp(++wheelTime * 16);
            QCoreApplication::sendEvent(harness->window(), &event);
        }
    }

    std::uint64_t wheelTime = 1000;
    // Destroyed before the page and the viewer it shows.
    std::unique_ptr<QmlTestHarness> harness;
};

}  // namespace

TEST_F(ImmersiveGridHooksTest, AClickOpensFromTheFrameTheCellReportedOrTheFallbackSquare) {
    struct Row {
        std::string name;
        QString sourceScope;
        double reportedSide;
        std::optional<QRectF> reported;
        QRectF opening;
    };
    // The fallback: one of the page's five columns of its 390 × 844 area, centred.
    const QRectF fallback(156, 383, 78, 78);
    const std::vector<Row> rows = {
        {"the cell's frame", "photos", 100, QRectF(100, 100, 100, 100), QRectF(100, 100, 100, 100)},
        {"a frame 1 point wide counts as none", "photos", 1, QRectF(100, 100, 1, 1), fallback},
        {"no frame reported in this scope", "elsewhere", 100, std::nullopt, fallback},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        harness->root()->setProperty("sourceScope", row.sourceScope);
        harness->root()->setProperty("reportedSide", row.reportedSide);
        ASSERT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("photos", "p4") == row.reported; }));
        presenter.opens.clear();
        harness->click(cell("p4"));
        ASSERT_EQ(presenter.opens.size(), 1u);
        EXPECT_EQ(presenter.opens[0].scope, "photos");
        EXPECT_EQ(presenter.opens[0].itemID, "p4");
        EXPECT_EQ(presenter.opens[0].openingSourceRect, row.opening);
        // A second click while the viewer opens reaches nothing.
        harness->click(cell("p5"));
        EXPECT_EQ(presenter.opens.size(), 1u);
        presenter.finish();
    }
}

TEST_F(ImmersiveGridHooksTest, ThePresentedCellIsInvisibleButKeepsItsPlaceAndKeepsReporting) {
    harness->click(cell("p4"));
    ASSERT_TRUE(presenter.isPresenting("p4", "photos"));
    EXPECT_EQ(cell("p4")->opacity(), 0);
    EXPECT_EQ(cell("p3")->opacity(), 1);
    EXPECT_EQ(windowFrame(cell("p4")), QRectF(100, 100, 100, 100));
    const QImage shot = harness->screenshot(QStringLiteral("immersive-hooks-presented-cell"));
    EXPECT_FALSE(showsItem(shot, cell("p4")));
    EXPECT_TRUE(showsItem(shot, cell("p3")));

    // Scrolled under the viewer (as a reveal does), the hidden cell still tells where it went.
    grid("photos")->setProperty("contentY", 50);
    EXPECT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("photos", "p4") == QRectF(100, 50, 100, 100); }));
    EXPECT_EQ(cell("p4")->opacity(), 0);

    presenter.finish();
    EXPECT_EQ(cell("p4")->opacity(), 1);
}

TEST_F(ImmersiveGridHooksTest, CellsReportWhereverTheGridOrItsScrollingMovesThem) {
    // The grid follows its content for its cells; what moves the grid moves their frames too.
    struct Row {
        std::string name;
        std::function<void()> move;
        QRectF p4;
    };
    const std::vector<Row> rows = {
        {"scrolled", [&] { grid("photos")->setProperty("contentY", 30); }, QRectF(100, 70, 100, 100)},
        {"the grid moved in its window", [&] { grid("photos")->setX(40); }, QRectF(140, 70, 100, 100)},
        {"the grid's container moved", [&] { qobject_cast<QQuickItem*>(harness->root())->setY(10); }, QRectF(140, 80, 100, 100)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.move();
        EXPECT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("photos", "p4") == row.p4; }));
    }
    // Reported in another scope, which no grid follows, a cell follows every move itself.
    harness->root()->setProperty("sourceScope", "elsewhere");
    grid("photos")->setX(0);
    EXPECT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("elsewhere", "p4") == QRectF(100, 80, 100, 100); }));
    grid("photos")->setProperty("contentY", 0);
    EXPECT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("elsewhere", "p4") == QRectF(100, 110, 100, 100); }));
}

TEST_F(ImmersiveGridHooksTest, OnlyThePresentingGridTakesNoClicksOrScrolling) {
    harness->click(cell("p4"));
    ASSERT_EQ(rootInt("clicks"), 1);
    ASSERT_EQ(presenter.opens.size(), 1u);

    harness->click(cell("p5"));
    harness->click(harness->item(QStringLiteral("other.p5")));
    EXPECT_EQ(rootInt("clicks"), 1);
    EXPECT_EQ(rootInt("otherClicks"), 1);

    wheel("photos");
    wheel("other");
    EXPECT_TRUE(harness->waitFor([&] { return contentY("other") > 0; }));
    EXPECT_EQ(contentY("photos"), 0);

    // Back from the viewer, the photo grid answers again.
    presenter.finish();
    harness->click(cell("p5"));
    EXPECT_EQ(rootInt("clicks"), 2);
    EXPECT_EQ(presenter.opens.size(), 2u);
    presenter.finish();
    wheel("photos");
    EXPECT_TRUE(harness->waitFor([&] { return contentY("photos") > 0; }));
}

TEST_F(ImmersiveGridHooksTest, ARevealCentresItsItemAndIsClearedATurnLaterUnlessTheViewerReturns) {
    // Reveals come while the viewer is up, when the grid is frozen for the user.
    harness->click(cell("p4"));
    ASSERT_FALSE(grid("photos")->isEnabled());

    // "p16" is in the sixth row: centred in the 300-point grid, its row starts 100 points down.
    const std::uint64_t first = presenter.publishReveal("photos", "p16");
    EXPECT_EQ(contentY("photos"), 400);
    EXPECT_EQ(windowFrame(cell("p16")), QRectF(100, 100, 100, 100));
    EXPECT_TRUE(presenter.clearedReveals.empty());
    turn(*harness);
    EXPECT_EQ(presenter.clearedReveals, std::vector<std::uint64_t>{first});
    EXPECT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("photos", "p16") == QRectF(100, 100, 100, 100); }));
    // The other grid left the photo grid's reveal alone.
    EXPECT_EQ(contentY("other"), 0);

    // An item the grid does not show: no scroll, but the reveal is still cleared.
    const std::uint64_t missing = presenter.publishReveal("photos", "gone");
    turn(*harness);
    EXPECT_EQ(contentY("photos"), 400);
    EXPECT_EQ(presenter.clearedReveals, (std::vector<std::uint64_t>{first, missing}));

    // Once the viewer flies back, a reveal is cleared at once and scrolls nothing.
    presenter.startReturn();
    const std::uint64_t returning = presenter.publishReveal("photos", "p0");
    EXPECT_EQ(presenter.clearedReveals, (std::vector<std::uint64_t>{first, missing, returning}));
    turn(*harness);
    EXPECT_EQ(contentY("photos"), 400);
    EXPECT_EQ(presenter.clearedReveals.size(), 3u);
}

TEST(ImmersiveGridSyncItemsTest, AChangedOrderHandsTheViewerTheItemsOnceAndAChangedFieldNever) {
    const auto items = [](const std::vector<std::string>& ids, const std::string& name = "") {
        std::vector<ZorvaneShareItem> list;
        for (const auto& id : ids) {
            ZorvaneShareItem item;
            item.id = id;
            item.kind = "file";
            item.name = id + name + ".jpg";
            list.push_back(item);
        }
        return list;
    };
    RecordingImmersivePresenter presenter;
    PhotosItemListModel cells;
    cells.setItems(items({"a", "b", "c"}));
    QmlTestHarness harness;
    ASSERT_NE(harness.loadSource(R"(
import QtQuick
import Kestrune.Ui

Item {
    id: root
    required property PhotosItemListModel cells
    required property ImmersivePresenting presenter
    implicitWidth: 200
    implicitHeight: 200
    GridView {
        id: grid
        anchors.fill: parent
        model: root.cells
        delegate: Item {}
    }
    ImmersiveGridSync {
        presenter: root.presenter
        scope: "photos"
        view: grid
        model: root.cells
    }
}
)",
                                 {{QStringLiteral("cells"), QVariant::fromValue(&cells)},
                                  {QStringLiteral("presenter"),
                                   QVariant::fromValue(static_cast<ImmersivePresenting*>(&presenter))}}),
              nullptr);
    // What the grid shows when it appears is no change.
    EXPECT_TRUE(presenter.updatedItemScopes.empty());

    ImmersivePresenting::OpenRequest request;
    request.scope = "photos";
    request.items = cells.items();
    request.itemID = "a";
    presenter.open(request);

    struct Row {
        std::string name;
        std::function<void()> change;
        std::size_t calls;
    };
    const std::vector<Row> rows = {
        {"b renamed", [&] { cells.setItems(items({"a", "b", "c"}, "-renamed")); }, 0},
        {"b and c swapped", [&] { cells.setItems(items({"a", "c", "b"})); }, 1},
        {"d added", [&] { cells.setItems(items({"a", "c", "b", "d"})); }, 1},
        {"a removed", [&] { cells.setItems(items({"c", "b", "d"})); }, 1},
        {"empty cells before the items", [&] { cells.setLeadingPlaceholders(2, 5); }, 0},
    };
    std::vector<std::string> expected = {"a", "b", "c"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = presenter.updatedItemScopes.size();
        row.change();
        EXPECT_EQ(presenter.updatedItemScopes.size(), before + row.calls);
        if (row.calls > 0) {
            EXPECT_EQ(presenter.updatedItemScopes.back(), "photos");
            expected.clear();
            for (const auto& item : cells.items()) expected.push_back(item.id);
        }
        std::vector<std::string> presented;
        for (const auto& item : presenter.presented()->items) presented.push_back(item.id);
        EXPECT_EQ(presented, expected);
    }
}

TEST(ImmersiveFrameCollectorTest, HandsOnOnlyChangedDictionariesWhereTheLaterReportOfAnIdWins) {
    RecordingImmersivePresenter presenter;
    QmlTestHarness harness;
    ASSERT_NE(harness.loadSource(R"(
import QtQuick
import Kestrune.Ui

Item {
    id: root
    required property ImmersivePresenting presenter
    implicitWidth: 300
    implicitHeight: 300
    Rectangle {
        objectName: "first"
        width: 50
        height: 50
        ImmersiveSourceCell { itemID: "same"; scope: "photos"; presenter: root.presenter }
    }
    Rectangle {
        objectName: "second"
        x: 100
        width: 50
        height: 50
        ImmersiveSourceCell { itemID: "same"; scope: "photos"; presenter: root.presenter }
    }
    Rectangle {
        objectName: "third"
        y: 100
        width: 50
        height: 50
        ImmersiveSourceCell { itemID: "third"; scope: "photos"; presenter: root.presenter }
    }
}
)",
                                 {{QStringLiteral("presenter"),
                                   QVariant::fromValue(static_cast<ImmersivePresenting*>(&presenter))}}),
              nullptr);
    ASSERT_TRUE(harness.waitFor([&] { return presenter.sourceFrame("photos", "third") == QRectF(0, 100, 50, 50); }));
    QQuickItem* first = harness.item(QStringLiteral("first"));
    QQuickItem* second = harness.item(QStringLiteral("second"));
    QQuickItem* third = harness.item(QStringLiteral("third"));
    const std::size_t handed = presenter.frameUpdates;

    // Moved away and back within one turn: the same dictionary, not handed on.
    third->setY(140);
    third->setY(100);
    turn(harness);
    EXPECT_EQ(presenter.frameUpdates, handed);

    // Two cells of one id: the one that reported last stands for it.
    first->setX(10);
    turn(harness);
    EXPECT_EQ(presenter.sourceFrame("photos", "same"), QRectF(10, 0, 50, 50));
    EXPECT_EQ(presenter.frameUpdates, handed + 1);
    second->setY(20);
    turn(harness);
    EXPECT_EQ(presenter.sourceFrame("photos", "same"), QRectF(100, 20, 50, 50));

    // A cell gone leaves the id to the other; a cell no longer shown leaves the dictionary.
    delete second;
    turn(harness);
    EXPECT_EQ(presenter.sourceFrame("photos", "same"), QRectF(10, 0, 50, 50));
    third->setVisible(false);
    turn(harness);
    EXPECT_EQ(presenter.sourceFrame("photos", "third"), std::nullopt);
    EXPECT_EQ(presenter.sourceFrame("photos", "same"), QRectF(10, 0, 50, 50));
}

TEST(ImmersiveFreeSourceTest, ReportsOnlyWhenItsFrameChangesAndItsEntryOutlivesIt) {
    RecordingImmersivePresenter presenter;
    QmlTestHarness harness;
    ASSERT_NE(harness.loadSource(R"(
import QtQuick
import Kestrune.Ui

Item {
    id: root
    required property ImmersivePresenting presenter
    implicitWidth: 300
    implicitHeight: 300
    Item {
        objectName: "map"
        x: 10
        y: 10
        width: 200
        height: 200
        Rectangle {
            objectName: "marker"
            x: 20
            y: 20
            width: 58
            height: 58
            opacity: source.hidden ? 0 : 1
            ImmersiveFreeSource { id: source; itemID: "m"; scope: "map"; presenter: root.presenter }
        }
    }
}
)",
                                 {{QStringLiteral("presenter"),
                                   QVariant::fromValue(static_cast<ImmersivePresenting*>(&presenter))}}),
              nullptr);
    ASSERT_TRUE(harness.waitFor([&] { return presenter.sourceFrame("map", "m") == QRectF(30, 30, 58, 58); }));
    EXPECT_EQ(presenter.frameUpdates, 1u);
    QQuickItem* map = harness.item(QStringLiteral("map"));
    QQuickItem* marker = harness.item(QStringLiteral("marker"));

    // Moved and back within one turn: nothing to report.
    marker->setX(25);
    marker->setX(20);
    turn(harness);
    EXPECT_EQ(presenter.frameUpdates, 1u);

    // Its container moved it.
    map->setX(50);
    turn(harness);
    EXPECT_EQ(presenter.sourceFrame("map", "m"), QRectF(70, 30, 58, 58));
    EXPECT_EQ(presenter.frameUpdates, 2u);

    ZorvaneShareItem shown;
    shown.id = "m";
    presenter.open({.scope = "map", .itemID = "m", .items = {shown}});
    EXPECT_EQ(marker->opacity(), 0);

    delete marker;
    turn(harness);
    EXPECT_EQ(presenter.sourceFrame("map", "m"), QRectF(70, 30, 58, 58));
    EXPECT_EQ(presenter.frameUpdates, 2u);
}
