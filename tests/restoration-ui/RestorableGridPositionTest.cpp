// A plain GridView keeping its top item in a window's real restoration state on a temporary
// folder: what reaches the snapshot, when, and where a newly shown grid opens.
#include "restoration/ui/RestorableGridPosition.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Four columns of 100-point cells, three rows on screen.
const QByteArray scaffold = R"(
import QtQuick
import Kestrune.Ui

Item {
    id: root
    required property SceneRestorationModel restoration
    property string account: "acct-1"
    property var ids: []
    property int placeholders: 0
    property bool toEnd: false
    property real rowHeight: 100
    property real cell: 100
    property real margin: 0
    property int phase: 0
    implicitWidth: 400
    implicitHeight: 300
    width: 400
    height: 300

    GridView {
        id: grid
        objectName: "grid"
        anchors.fill: parent
        topMargin: root.margin
        cellWidth: root.cell
        cellHeight: root.cell
        model: root.placeholders + root.ids.length
        delegate: Rectangle {
            required property int index
            width: root.cell
            height: root.cell
            color: index < root.placeholders ? "transparent" : Qt.hsla((index % 12) / 12, 0.5, 0.6, 1)
            border.color: "white"
        }

        RestorableGridPosition {
            objectName: "position"
            view: grid
            restoration: root.restoration
            scenePhase: root.phase
            key: "photos"
            itemIDs: root.ids
            columns: 4
            rowHeight: root.rowHeight
            placeholders: root.placeholders
            accountID: root.account
            defaultToEnd: root.toEnd
        }
    }
}
)";

// With four columns this makes 25 rows, 2500 points of content at the default cell size, so a view
// 300 points high can scroll to a contentY of 2200.
constexpr int itemCount = 100;
constexpr const char* sceneID = "7A1C0E52-0D8B-4C55-9E7F-31B2A9D4C6E1";

QStringList ids(int count) {
    QStringList values;
    for (int index = 0; index < count; ++index) values.append(QStringLiteral("item-%1").arg(index));
    return values;
}

// The scaffold's `phase` is an int property, so the enum is passed as its number.
int phaseValue(ScenePhase phase) {
    return static_cast<int>(phase);
}

// One shown grid; a new one is a page rebuilt.
struct Grid {
    // Owns the loaded scene; the three raw pointers below point into it and are valid only as long
    // as it lives. Assigning an empty Grid therefore destroys the scene, which is how the tests
    // take a page down.
    std::unique_ptr<QmlTestHarness> harness = std::make_unique<QmlTestHarness>();
    QObject* root = nullptr;
    QQuickItem* view = nullptr;
    RestorableGridPosition* position = nullptr;

    double contentY() const { return view->property("contentY").toDouble(); }
    double margin() const { return root->property("margin").toDouble(); }
    // Sets the position directly, without the movement a flick goes through.
    void scrollTo(double contentY) const { view->setProperty("contentY", contentY); }
    void setPhase(ScenePhase phase) const { root->setProperty("phase", phaseValue(phase)); }

    // The view's index of the cell at a point of the visible area, once the view has laid it out.
    int cellAt(double x, double y) const {
        // Stays -1 until indexAt finds a cell at the point; the wait runs the event loop between
        // tries so that the view can create its delegates.
        int index = -1;
        harness->waitFor([&] {
            // indexAt expects content coordinates, hence contentY added to a y measured from the
            // view's upper edge.
            QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, x),
                                      Q_ARG(qreal, contentY() + y));
            return index >= 0;
        });
        return index;
    }
    // The row just below the top margin, where the top item is read.
    int topRow() const { return cellAt(1, margin() + 1) / 4; }
    int bottomRow() const { return cellAt(1, view->height() - 1) / 4; }
    // A top margin puts the resting position above the content's origin: with a margin of 40 and
    // an origin of 0, the top is at contentY -40.
    bool atTop() const { return contentY() == view->property("originY").toDouble() - margin(); }

    // Runs the event loop one turn past everything already queued, the restore's turn included.
    void settle() const {
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        harness->waitFor([&] { return turned; });
    }
};

class RestorableGridPositionTest : public ::testing::Test {
protected:
    void SetUp() override { window_ = openWindow("acct-1"); }

    // The window's restoration, bound and, with an account, activated from the folder.
    std::unique_ptr<SceneRestorationModel> openWindow(const std::string& account) {
        // Each model gets the same folder and scene ID, so a second call stands for the same
        // window being opened again. Binding to the scene comes before activating the account.
        // With an empty account the window stays bound but signed out.
        auto model = std::make_unique<SceneRestorationModel>(folder_.path());
        model->restoration().bind(sceneID);
        if (!account.empty()) model->restoration().activate(account);
        return model;
    }

    // The key "photos" must match the one in the scaffold, as the grid looks up its saved item
    // under it.
    void saveAnchor(const std::string& itemID) {
        window_->restoration().update("acct-1", [&](SceneSnapshot& snapshot) { snapshot.gridAnchors["photos"] = itemID; });
    }
    // Reads the snapshot the model holds now, so after a switch of account it answers for the new
    // account. No entry gives nullopt, which tests can tell apart from an entry with an empty ID.
    std::optional<std::string> savedAnchor() const {
        const auto& anchors = window_->restoration().snapshot().gridAnchors;
        const auto found = anchors.find("photos");
        if (found == anchors.end()) return std::nullopt;
        return found->second;
    }

    // Shows a grid of `itemCount` items for acct-1 unless `properties` say otherwise; waits for
    // its restore when it is the window's account.
    Grid show(QVariantMap properties = {}, bool waitForRestore = true) {
        // The scene receives a plain pointer to the window's model, so a Grid must be gone before
        // window_ is replaced. If loading fails, the returned Grid has a null position, which is
        // why callers assert on it before going on.
        Grid grid;
        properties.insert(QStringLiteral("restoration"), QVariant::fromValue(window_.get()));
        if (!properties.contains(QStringLiteral("ids"))) properties.insert(QStringLiteral("ids"), ids(itemCount));
        if (!grid.harness->loadSource(scaffold, properties)) return grid;
        grid.root = grid.harness->root();
        grid.view = grid.harness->item(QStringLiteral("grid"));
        grid.position = grid.root->findChild<RestorableGridPosition*>(QStringLiteral("position"));
        EXPECT_NE(grid.position, nullptr);
        // googletest's fatal assertions cannot be used in a function that returns a value, so the
        // null pointer reported above still has to be guarded here.
        if (grid.position && waitForRestore) {
            EXPECT_TRUE(grid.harness->waitFor([&] { return grid.position->didRestore(); }));
        }
        return grid;
    }

    // Declared before window_ so that it is destroyed after it: the model never outlives the
    // folder it was given.
    TemporaryDirectory folder_;
    std::unique_ptr<SceneRestorationModel> window_;
};

}  // namespace

TEST_F(RestorableGridPositionTest, TheTopItemIsSavedWhenScrollingRestsOrTheGridStopsShowingAndComesBackInANewGrid) {
    enum class Leave { flick, inactive, background, hidden, destroyed };
    struct Row {
        const char* name;
        Leave leave;
    };
    const Row rows[] = {
        {"a flick comes to rest", Leave::flick},
        {"the window becomes inactive", Leave::inactive},
        {"the window goes to the background", Leave::background},
        {"the grid is hidden", Leave::hidden},
        {"the grid is destroyed", Leave::destroyed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, the item saved by the previous row would be restored and the grid would
        // not open at its top.
        window_->restoration().update("acct-1", [](SceneSnapshot& snapshot) { snapshot.gridAnchors.clear(); });
        std::optional<std::string> expected;
        {
            Grid grid = show();
            ASSERT_NE(grid.position, nullptr);
            EXPECT_TRUE(grid.atTop());  // nothing saved, no default to the end
            // Created after the restore has finished, so it counts only what leaving or scrolling
            // the grid writes.
            QSignalSpy writes(window_.get(), &SceneRestorationModel::snapshotChanged);

            if (row.leave == Leave::flick) {
                QMetaObject::invokeMethod(grid.view, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -1500));
                // Waiting for the start of the movement first matters: a wait for "not moving"
                // alone could succeed before the flick had begun.
                ASSERT_TRUE(grid.harness->waitFor([&] { return grid.view->property("moving").toBool(); }));
                ASSERT_TRUE(grid.harness->waitFor([&] { return !grid.view->property("moving").toBool(); }));
                // Ensures the flick passed at least one row, otherwise the expected item would be
                // the first one, which an unscrolled grid would give as well.
                ASSERT_GT(grid.topRow(), 0);
                expected = "item-" + std::to_string(grid.topRow() * 4);
                // One write when the flick rests, none on the way.
                EXPECT_EQ(writes.count(), 1);
                EXPECT_EQ(savedAnchor(), expected);
                // The flick row ends here; the reopening steps further down run only for the other
                // ways of leaving.
                continue;
            }
            // At 1230 with rows of 100 points the top row is 12, and 12 * 4 makes its first item
            // item-48.
            grid.scrollTo(1230);  // a programmatic scroll is no resting of a user's scroll
            expected = "item-48";
            // Gives a write that was merely queued the chance to run before the count is checked.
            grid.settle();
            EXPECT_EQ(writes.count(), 0);
            switch (row.leave) {
                case Leave::inactive: grid.setPhase(ScenePhase::inactive); break;
                case Leave::background: grid.setPhase(ScenePhase::background); break;
                case Leave::hidden: grid.view->setVisible(false); break;
                // For Leave::destroyed nothing happens here; the end of the enclosing block
                // destroys the grid.
                default: break;
            }
            if (row.leave != Leave::destroyed) {
                EXPECT_EQ(savedAnchor(), expected);
            }
        }
        // For the destroyed grid this is the first look at the result. For the others it shows
        // that taking the grid down afterwards left the saved item as it was.
        EXPECT_EQ(savedAnchor(), expected);

        // The page rebuilt in the same window, and the window relaunched from its file.
        Grid rebuilt = show();
        ASSERT_NE(rebuilt.position, nullptr);
        EXPECT_EQ("item-" + std::to_string(rebuilt.topRow() * 4), expected);
        // The scene goes first because it holds a pointer to the model that the next line
        // replaces. The new model is built and activated while the old one still exists, so
        // activation cannot count on anything the old one's destructor might write.
        rebuilt = Grid();
        window_ = openWindow("acct-1");
        Grid relaunched = show();
        ASSERT_NE(relaunched.position, nullptr);
        EXPECT_EQ("item-" + std::to_string(relaunched.topRow() * 4), expected);
    }
}

TEST_F(RestorableGridPositionTest, NothingIsSavedBeforeTheRestoreHasRun) {
    saveAnchor("item-40");
    // An empty list is passed on purpose: show() fills in the default items only when the key is
    // absent. The restore cannot run without items, so waiting for it is switched off.
    Grid grid = show({{QStringLiteral("ids"), QStringList()}}, false);
    ASSERT_NE(grid.position, nullptr);
    grid.settle();
    EXPECT_FALSE(grid.position->didRestore());  // no items, no restore

    // The items arrive and the window goes inactive in the same turn: the grid's first position,
    // the first item, must not replace the saved one.
    grid.root->setProperty("ids", ids(itemCount));
    // No event loop turn has passed since the items were set, so the restore is still due and the
    // grid would name its first item. Any wait added between these lines would let the restore run
    // and defeat the test.
    ASSERT_EQ(grid.position->pendingAnchor(), QStringLiteral("item-0"));
    grid.setPhase(ScenePhase::inactive);
    EXPECT_EQ(savedAnchor(), "item-40");

    ASSERT_TRUE(grid.harness->waitFor([&] { return grid.position->didRestore(); }));
    // item-40 sits in row 40 / 4 = 10.
    EXPECT_EQ(grid.topRow(), 10);
    grid.harness->screenshot(QStringLiteral("restorable-grid-restored"));
}

TEST_F(RestorableGridPositionTest, ANewlyShownGridOpensAtItsSavedItemOrItsEnd) {
    enum class Opens { atTop, atEnd, atSaved };
    struct Row {
        const char* name;
        std::optional<std::string> saved;
        bool toEnd;
        int placeholders;
        double margin;
        Opens opens;
        // What the window's leaving the active phase then saves.
        std::string savedAfter;
    };
    // The last column shows that a grid left without scrolling keeps the item it opened at instead
    // of working it out anew. With two placeholders item-40 has view index 42, in row 10; that row
    // starts at index 40, which would read as item-38, yet item-40 must stay saved. Likewise a
    // grid opened at its end keeps item-99, although its top row holds much earlier items.
    const Row rows[] = {
        {"the saved item", "item-40", false, 0, 0, Opens::atSaved, "item-40"},
        {"the saved item before the end", "item-40", true, 0, 0, Opens::atSaved, "item-40"},
        {"placeholders count in the view's index", "item-40", false, 2, 0, Opens::atSaved, "item-40"},
        {"under a top margin taller than a row", "item-40", false, 0, 120, Opens::atSaved, "item-40"},
        {"no saved item, at the end", std::nullopt, true, 0, 0, Opens::atEnd, "item-99"},
        {"no saved item, at the end with placeholders", std::nullopt, true, 3, 0, Opens::atEnd, "item-99"},
        {"no saved item stays at the top", std::nullopt, false, 0, 40, Opens::atTop, "item-0"},
        {"an item no longer listed, at the end", "gone", true, 0, 0, Opens::atEnd, "item-99"},
        {"an item no longer listed stays at the top", "gone", false, 0, 0, Opens::atTop, "item-0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window_->restoration().update("acct-1", [&](SceneSnapshot& snapshot) {
            snapshot.gridAnchors.clear();
            if (row.saved) snapshot.gridAnchors["photos"] = *row.saved;
        });
        Grid grid = show({{QStringLiteral("toEnd"), row.toEnd},
                          {QStringLiteral("placeholders"), row.placeholders},
                          {QStringLiteral("margin"), row.margin}});
        ASSERT_NE(grid.position, nullptr);
        switch (row.opens) {
            case Opens::atTop: EXPECT_TRUE(grid.atTop()); break;
            case Opens::atEnd:
                // With three placeholders the last view index is 3 + 100 - 1 = 102, so the bottom
                // row is 25; without them it is 99 / 4 = 24.
                EXPECT_EQ(grid.bottomRow(), (row.placeholders + itemCount - 1) / 4);
                // The bottom row alone would also match if the row were only partly visible. This
                // checks that the content's end meets the view's lower edge, for instance 2200 +
                // 300 = 2500.
                EXPECT_NEAR(grid.contentY() + grid.view->height(), grid.view->property("contentHeight").toDouble(),
                            0.5);
                break;
            case Opens::atSaved: EXPECT_EQ(grid.topRow(), (row.placeholders + 40) / 4); break;
        }
        grid.setPhase(ScenePhase::inactive);
        EXPECT_EQ(savedAnchor(), row.savedAfter);
    }
}

TEST_F(RestorableGridPositionTest, TheTopItemFollowsTheRowPitchPlaceholdersAndTopMargin) {
    // NaN stands for a row height that is not given, in which case the pitch has to come from the
    // view's width and the column count.
    constexpr double derived = std::numeric_limits<double>::quiet_NaN();
    // Square cells one point apart across 400 points: (400 − 3) / 4 + 1.
    constexpr double derivedPitch = 397.0 / 4 + 1;
    struct Row {
        const char* name;
        double rowHeight, cell;
        int placeholders;
        double margin, contentY;
        std::optional<std::string> saved;
    };
    // The item is floor((contentY + margin) / pitch) * 4 less the placeholders, kept within the
    // list: (210 + 40) / 100 gives row 2 and item-8, and two placeholders turn index 8 into
    // item-6. The derived pitch is 100.25, so 1000 lies in row 9, item-36; a pitch of 100 would
    // give row 10 and item-40, which tells the two apart. In the last row only the helper's pitch
    // is 0, while the view's cells stay 100 points high.
    const Row rows[] = {
        {"row 2 of four columns", 100, 100, 0, 0, 250, "item-8"},
        {"two placeholders", 100, 100, 2, 0, 250, "item-6"},
        {"the top margin adds to the offset", 100, 100, 0, 40, 210, "item-8"},
        {"the pitch derived from the width", derived, derivedPitch, 0, 0, 1000, "item-36"},
        {"a negative row height derives it too", -1, derivedPitch, 0, 0, 1000, "item-36"},
        {"far below the content", 100, 100, 0, 0, 1e9, "item-99"},
        {"a pitch of 0 gives no item", 0, 100, 0, 0, 250, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window_->restoration().update("acct-1", [](SceneSnapshot& snapshot) { snapshot.gridAnchors.clear(); });
        Grid grid = show({{QStringLiteral("rowHeight"), row.rowHeight},
                          {QStringLiteral("cell"), row.cell},
                          {QStringLiteral("placeholders"), row.placeholders},
                          {QStringLiteral("margin"), row.margin}});
        ASSERT_NE(grid.position, nullptr);
        grid.scrollTo(row.contentY);
        grid.setPhase(ScenePhase::inactive);
        EXPECT_EQ(savedAnchor(), row.saved);
        if (!row.saved) {
            EXPECT_FALSE(grid.position->pendingAnchor().has_value());
        }
    }
}

TEST_F(RestorableGridPositionTest, AGridOfAnotherAccountNeitherRestoresNorSaves) {
    struct Row {
        const char* name;
        QString gridAccount;
    };
    const Row rows[] = {
        {"another account", QStringLiteral("acct-2")},
        {"no account", QString()},
    };
    saveAnchor("item-40");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts after saveAnchor, so the write that sets up the test is not counted.
        QSignalSpy writes(window_.get(), &SceneRestorationModel::snapshotChanged);
        Grid grid = show({{QStringLiteral("account"), row.gridAccount}}, false);
        ASSERT_NE(grid.position, nullptr);
        // The restore is expected never to happen, so there is nothing to wait for except the turn
        // in which it would have run.
        grid.settle();
        EXPECT_FALSE(grid.position->didRestore());
        EXPECT_TRUE(grid.atTop());

        grid.scrollTo(1230);
        QMetaObject::invokeMethod(grid.view, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -1500));
        ASSERT_TRUE(grid.harness->waitFor([&] { return !grid.view->property("moving").toBool(); }));
        // The three ways of leaving follow one another, inactive, hidden and destroyed, and the
        // checks come after the last, so a write by any of them would show in the count.
        grid.setPhase(ScenePhase::inactive);
        grid.view->setVisible(false);
        grid = Grid();
        EXPECT_EQ(savedAnchor(), "item-40");
        EXPECT_EQ(writes.count(), 0);
    }
}

TEST_F(RestorableGridPositionTest, ItemsStillShownAfterASwitchOfAccountAreNotSavedForTheNextAccount) {
    Grid grid = show();
    ASSERT_NE(grid.position, nullptr);
    // Leaves acct-1's item-48 at the top, the one that must not turn up under acct-2.
    grid.scrollTo(1230);

    // The window switches to another account; until the page is rebuilt, the grid still shows
    // the last account's items while its account already follows the new one.
    window_->restoration().activate("acct-2");
    grid.root->setProperty("account", QStringLiteral("acct-2"));
    // By now the grid's account and the window's active account are both acct-2, so comparing the
    // two would not hold the save back. What counts is that the items were shown for acct-1.
    grid.setPhase(ScenePhase::inactive);
    grid = Grid();
    EXPECT_EQ(savedAnchor(), std::nullopt);
    EXPECT_TRUE(window_->restoration().snapshot().gridAnchors.empty());
}

TEST_F(RestorableGridPositionTest, ARestoreBeforeTheAccountIsActiveIsLeftForTheNextItems) {
    // Stored through the first window; the one that replaces it has to find the item again once
    // the account is activated.
    saveAnchor("item-40");
    // The window comes back signed out; the grid already knows the account it will show.
    window_ = openWindow("");
    Grid grid = show({}, false);
    ASSERT_NE(grid.position, nullptr);
    grid.settle();
    EXPECT_FALSE(grid.position->didRestore());
    EXPECT_TRUE(grid.atTop());

    // The session comes back and the page loads its items again.
    window_->restoration().activate("acct-1");
    // One more ID makes the list differ from the one already set, and these new items are what
    // sets off the second attempt. The saved item keeps its index, so row 10 is still expected.
    grid.root->setProperty("ids", ids(itemCount + 1));
    ASSERT_TRUE(grid.harness->waitFor([&] { return grid.position->didRestore(); }));
    EXPECT_EQ(grid.topRow(), 10);
}
