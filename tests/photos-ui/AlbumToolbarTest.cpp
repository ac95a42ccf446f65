// The album grids' toolbar on its own, offscreen with real clicks: what it shows for the state it
// is given, and the requests its controls make.
#include "support/ui/QmlTestHarness.hpp"

#include <gtest/gtest.h>

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace kestrune::testing;

namespace {

// Each test starts with show(), because item(), entry() and choose() all go through the harness it
// creates. The QML root carries the state as properties and the toolbar binds to them, so a test
// sets the state from outside as an album view would. Controls are found by object name, and what
// they ask for is read from the toolbar's signals.
class AlbumToolbarTest : public ::testing::Test {
protected:
    void show(bool selecting, int selectedCount, bool canAdd, int sortRow = 0, int filterRow = 0) {
        // A second call replaces the harness, so items found through the earlier one must be
        // looked up again.
        harness = std::make_unique<QmlTestHarness>();
        // Given before the first layout, as an album view's state would be.
        const QVariantMap state = {{"selecting", selecting}, {"selectedCount", selectedCount}, {"canAdd", canAdd},
                                   {"sortRow", sortRow}, {"filterRow", filterRow}};
        // A failed ASSERT leaves only show(); the calling test still runs on.
        ASSERT_TRUE(harness->loadSource(R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Ui

Item {
    implicitWidth: 360
    implicitHeight: 480
    property alias toolbar: toolbar
    property bool selecting
    property int selectedCount
    property int sortRow
    property int filterRow
    property bool canAdd
    AlbumToolbar {
        id: toolbar
        anchors.right: parent.right
        selecting: parent.selecting
        selectedCount: parent.selectedCount
        sortRow: parent.sortRow
        filterRow: parent.filterRow
        canAdd: parent.canAdd
        selectionActions: [
            MenuItem { objectName: "album.action.share"; text: "Share" }
        ]
    }
}
)", state));
        toolbar = harness->root()->property("toolbar").value<QObject*>();
        ASSERT_TRUE(toolbar);
        harness->window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(harness->window()));
    }
    QQuickItem* item(const char* name) const { return harness->item(QString::fromLatin1(name)); }
    // Searches the object tree, not the visible items, so a menu entry's state can be read while
    // its menu is closed. The result is null when no object has the name.
    QObject* entry(const char* name) const { return harness->root()->findChild<QObject*>(QString::fromLatin1(name)); }
    // Opens the menu behind `button` and clicks `name` in it.
    void choose(const char* button, const char* name) {
        harness->click(item(button));
        QQuickItem* target = nullptr;
        // The entry may not exist or have a size until the menu has opened, so it is looked up
        // again on each poll.
        ASSERT_TRUE(harness->waitFor([&] {
            target = harness->find(QString::fromLatin1(name));
            return target && target->isVisible() && target->height() > 0;
        })) << name;
        harness->click(target);
        // Waits for the menu to close, so that a following choose() clicks the toolbar button and
        // not a menu still on its way out.
        ASSERT_TRUE(harness->waitFor([&] { return !target->isVisible(); }));
    }

    std::unique_ptr<QmlTestHarness> harness;
    QObject* toolbar = nullptr;
};

}  // namespace

TEST_F(AlbumToolbarTest, ShowsAddDisabledNotHiddenAndTheSelectionMenuOnlyWithASelection) {
    struct Case {
        bool selecting;
        int selectedCount;
        bool canAdd;
        bool selectionMenu;
        const char* selectTitle;
    };
    // The selection menu needs both conditions: two selected items outside selecting mode leave it
    // hidden, as does selecting mode with none selected.
    for (const Case& c : {Case{false, 0, true, false, "Select"}, Case{false, 2, false, false, "Select"},
                          Case{true, 0, true, false, "Done"}, Case{true, 1, false, true, "Done"}}) {
        SCOPED_TRACE(c.selectTitle + std::to_string(c.selectedCount));
        show(c.selecting, c.selectedCount, c.canAdd);
        EXPECT_TRUE(item("album.add")->isVisible());
        EXPECT_EQ(item("album.add")->isEnabled(), c.canAdd);
        EXPECT_EQ(item("album.selectionActions")->isVisible(), c.selectionMenu);
        EXPECT_EQ(item("album.select")->property("text").toString(), QString::fromLatin1(c.selectTitle));
    }
    // The harness still holds the last case, selecting with one item, so the menu is there to be
    // seen; another case placed last would break this.
    EXPECT_TRUE(showsItem(harness->screenshot(QStringLiteral("album-toolbar-selecting")), item("album.selectionActions")));
}

TEST_F(AlbumToolbarTest, ControlsAskTheAlbumViewAndThePickersShowItsChoice) {
    // Sort row 1 checks "saved" and filter row 2 checks "vessa", which the checks below read
    // before any menu opens.
    show(true, 1, true, 1, 2);
    QSignalSpy added(toolbar, SIGNAL(addRequested()));
    QSignalSpy refreshed(toolbar, SIGNAL(refreshRequested()));
    QSignalSpy sorts(toolbar, SIGNAL(sortChosen(int)));
    QSignalSpy filters(toolbar, SIGNAL(filterChosen(int)));
    QSignalSpy toggled(toolbar, SIGNAL(selectingToggled()));

    EXPECT_TRUE(entry("album.menu.sort.saved")->property("checked").toBool());
    EXPECT_FALSE(entry("album.menu.sort.capture")->property("checked").toBool());
    EXPECT_TRUE(entry("album.menu.filter.vessa")->property("checked").toBool());

    harness->click(item("album.add"));
    EXPECT_EQ(added.count(), 1);
    choose("album.menu", "album.menu.sort.capture");
    // Asserted, as at(0) needs a recorded signal. The signal carries the row: 0 for "capture", and
    // 3 for "video" below.
    ASSERT_EQ(sorts.count(), 1);
    EXPECT_EQ(sorts.at(0).at(0).toInt(), 0);
    choose("album.menu", "album.menu.filter.video");
    ASSERT_EQ(filters.count(), 1);
    EXPECT_EQ(filters.at(0).at(0).toInt(), 3);
    choose("album.menu", "album.menu.refresh");
    EXPECT_EQ(refreshed.count(), 1);
    // The album view's own entries fill the selection menu.
    choose("album.selectionActions", "album.action.share");
    harness->click(item("album.select"));
    EXPECT_EQ(toggled.count(), 1);
}
