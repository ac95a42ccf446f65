// Drag-to-select on the real Photos grid offscreen, over the real page model signed in to the test
// server: fingers, the mouse and the wheel as a user moves them, the grid's Flickable, the window's
// frames and phase.
#include "PhotosRootFixture.hpp"

#include "photos/ui/LibraryGridRows.hpp"
#include "photos/ui/PhotoSelectionInteraction.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

enum class Pointer { finger, mouse };

std::string nameOf(Pointer pointer) { return pointer == Pointer::finger ? "finger" : "mouse"; }

class PhotosDragSelectTest : public PhotosRootFixture {
protected:
    ~PhotosDragSelectTest() override { harness.reset(); }

    // 58 photos in five columns: two empty cells lead the first row. The grid is shown in
    // selection mode, scrolled to its top.
    void show() {
        harness.reset();
        if (!added_) {
            for (int i = 0; i < 58; ++i) addPhoto("p" + std::to_string(i));
            added_ = true;
        }
        openWindow("scene");
        makePage();
        page->appear();
        waitIdle();
        harness = showRootView();
        ASSERT_NE(harness, nullptr);
        page->setSelecting(true);
        grid()->setProperty("contentY", top());
        ASSERT_TRUE(harness->waitFor([&] { return cell("p0") && cell("p0")->isVisible(); }));
        interaction = qobject_cast<PhotoSelectionInteraction*>(harness->item("photos.selectionInteraction"));
        ASSERT_NE(interaction, nullptr);
    }
    QQuickWindow* window() const { return harness->window(); }
    QQuickItem* grid() const { return harness->item("photos.grid"); }
    QQuickItem* cell(const std::string& id) const { return harness->find(QString::fromStdString("photos.cell." + id)); }
    double contentY() const { return grid()->property("contentY").toDouble(); }
    double top() const { return grid()->property("originY").toDouble() - grid()->property("topMargin").toDouble(); }
    QPointF centreOf(const std::string& id) const {
        QQuickItem* item = cell(id);
        EXPECT_NE(item, nullptr) << id;
        return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)) : QPointF();
    }
    // The item under a window point, from the grid's own layout.
    std::string itemAt(QPointF scenePoint) const {
        auto* content = grid()->property("contentItem").value<QQuickItem*>();
        const QPointF inContent = content->mapFromScene(scenePoint);
        const auto* rows = harness->root()->findChild<LibraryGridRows*>();
        if (!rows) return {};
        const int index = rows->cellAt(inContent.x(), inContent.y() - grid()->property("rowsTop").toDouble(),
                                       grid()->property("cellWidth").toDouble());
        return page->cells()->itemIDAt(index).toStdString();
    }
    // Every item from `from` to `to` in grid order, both included.
    std::set<std::string> run(const std::string& from, const std::string& to) const {
        const auto& order = page->selectionOrder();
        auto first = std::find(order.begin(), order.end(), from);
        auto last = std::find(order.begin(), order.end(), to);
        if (first > last) std::swap(first, last);
        return first == order.end() || last == order.end() ? std::set<std::string>{}
                                                           : std::set<std::string>(first, last + 1);
    }

    // One pointer down, moved in small steps as a hand moves, and lifted.
    void press(Pointer pointer, QPointF at) {
        at_ = at;
        if (pointer == Pointer::finger) {
            QTest::touchEvent(window(), touchscreen.get()).press(0, at.toPoint());
        } else {
            QTest::mousePress(window(), Qt::LeftButton, {}, at.toPoint());
        }
    }
    void moveTo(Pointer pointer, QPointF to, int steps = 8) {
        const QPointF from = at_;
        for (int i = 1; i <= steps; ++i) {
            const QPointF p = from + (to - from) * (double(i) / steps);
            if (pointer == Pointer::finger) {
                QTest::touchEvent(window(), touchscreen.get()).move(0, p.toPoint());
            } else {
                QTest::mouseMove(window(), p.toPoint());
            }
        }
        at_ = to;
    }
    void release(Pointer pointer) {
        if (pointer == Pointer::finger) {
            QTest::touchEvent(window(), touchscreen.get()).release(0, at_.toPoint());
        } else {
            QTest::mouseRelease(window(), Qt::LeftButton, {}, at_.toPoint());
        }
    }
    // Down on `from`, sideways onto `to`.
    void dragSideways(Pointer pointer, const std::string& from, const std::string& to) {
        press(pointer, centreOf(from));
        moveTo(pointer, centreOf(to));
    }
    void wheel(QPointF at, int angle, Qt::MouseButtons buttons = Qt::NoButton) {
        QWheelEvent event(at, window()->mapToGlobal(at), {}, QPoint(0, angle), buttons, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window(), &event);
    }
    bool selectionIs(const std::set<std::string>& expected) {
        return harness->waitFor([&] { return page->selected() == expected; }, std::chrono::seconds(5));
    }

    std::unique_ptr<QPointingDevice> touchscreen{QTest::createTouchDevice()};
    std::unique_ptr<QmlTestHarness> harness;
    PhotoSelectionInteraction* interaction = nullptr;
    QPointF at_;
    bool added_ = false;
};

TEST_F(PhotosDragSelectTest, TheInteractionLiesOverTheRowsInsideTheGridsFlickable) {
    show();
    EXPECT_EQ(interaction->scrollView(), grid());
    EXPECT_TRUE(interaction->coordinator().attached());
    // Its origin is the first row's top-left corner: two empty cells before p0.
    const double pitch = grid()->property("cellWidth").toDouble();
    const QPointF p0 = cell("p0")->mapToScene(QPointF(0, 0));
    const QPointF origin = interaction->mapToScene(QPointF(2 * pitch, 0));
    EXPECT_NEAR(origin.x(), p0.x(), 0.01);
    EXPECT_NEAR(origin.y(), p0.y(), 0.01);
    EXPECT_NEAR(interaction->height(), 12 * pitch, 0.01);
    EXPECT_EQ(interaction->leadingPlaceholders(), 2);
}

TEST_F(PhotosDragSelectTest, ASidewaysDragSelectsTheRunAndBackPastTheAnchorRestoresIt) {
    for (const Pointer pointer : {Pointer::finger, Pointer::mouse}) {
        SCOPED_TRACE(nameOf(pointer));
        show();
        page->setSelected({"p5"});
        QSignalSpy drags(page.get(), &PhotosRootModel::selectionDragActiveChanged);

        // The second row holds p3 … p7.
        dragSideways(pointer, "p4", "p6");
        ASSERT_TRUE(selectionIs({"p4", "p5", "p6"}));
        EXPECT_TRUE(page->selectionDragActive());
        if (pointer == Pointer::finger) {
            const QImage shot = harness->screenshot("photos-drag-select-mid-range");
            EXPECT_TRUE(showsItem(shot, cell("p5")));
        }
        // Back past the anchor: p5 stays selected as it was, p6 returns, p3 joins.
        moveTo(pointer, centreOf("p3"));
        ASSERT_TRUE(selectionIs({"p3", "p4", "p5"}));
        release(pointer);
        ASSERT_TRUE(harness->waitFor([&] { return !page->selectionDragActive(); }));
        EXPECT_EQ(drags.count(), 2);

        // From a selected item the run deselects.
        dragSideways(pointer, "p4", "p6");
        ASSERT_TRUE(selectionIs({"p3"}));
        release(pointer);
        ASSERT_TRUE(harness->waitFor([&] { return !page->selectionDragActive(); }));
        EXPECT_TRUE(presenter.opens.empty());
    }
}

TEST_F(PhotosDragSelectTest, AVerticalDragScrollsAndSelectsNothing) {
    for (const Pointer pointer : {Pointer::finger, Pointer::mouse}) {
        SCOPED_TRACE(nameOf(pointer));
        show();
        QSignalSpy drags(page.get(), &PhotosRootModel::selectionDragActiveChanged);
        const double before = contentY();
        press(pointer, centreOf("p27"));
        moveTo(pointer, centreOf("p27") - QPointF(3, 300), 30);
        // The Flickable drags from where the move became a scroll, once past its own threshold.
        ASSERT_TRUE(harness->waitFor([&] { return contentY() > before + 60; })) << contentY() - before;
        release(pointer);
        EXPECT_TRUE(page->selected().empty());
        EXPECT_EQ(drags.count(), 0);
        EXPECT_EQ(interaction->keepMouseGrab() || interaction->keepTouchGrab(), false);

        // The next gesture is looked at again.
        ASSERT_TRUE(harness->waitFor([&] { return !grid()->property("moving").toBool(); }));
        grid()->setProperty("contentY", top());
        dragSideways(pointer, "p22", "p24");
        ASSERT_TRUE(selectionIs({"p22", "p23", "p24"}));
        release(pointer);
    }
}

TEST_F(PhotosDragSelectTest, TouchesOffTheItemsAreNotTaken) {
    show();
    const double pitch = grid()->property("cellWidth").toDouble();
    // One of the first row's two empty cells, and an item under the top band.
    grid()->setProperty("contentY", top() + 40);
    ASSERT_TRUE(harness->waitFor([&] { return std::abs(contentY() - (top() + 40)) < 0.5; }));
    const QPointF empty = cell("p0")->mapToScene(QPointF(-pitch / 2, cell("p0")->height() / 2 + 30));
    const QPointF underBar(centreOf("p0").x(), 40);
    for (const QPointF start : {empty, underBar}) {
        press(Pointer::finger, start);
        moveTo(Pointer::finger, start + QPointF(pitch * 2, 0));
        release(Pointer::finger);
    }
    EXPECT_TRUE(page->selected().empty());
    EXPECT_FALSE(page->selectionDragActive());
}

TEST_F(PhotosDragSelectTest, ASecondFingerOrTheWheelScrollsWhileTheRangeFollows) {
    for (const Pointer pointer : {Pointer::finger, Pointer::mouse}) {
        SCOPED_TRACE(nameOf(pointer));
        show();
        dragSideways(pointer, "p3", "p5");
        ASSERT_TRUE(selectionIs({"p3", "p4", "p5"}));
        const QPointF owner = at_;
        const double before = contentY();
        if (pointer == Pointer::finger) {
            // A second finger anywhere on the items drags the content; the owner stays put.
            const QPointF second = centreOf("p20");
            QTest::touchEvent(window(), touchscreen.get()).stationary(0).press(1, second.toPoint());
            for (int i = 1; i <= 10; ++i) {
                QTest::touchEvent(window(), touchscreen.get())
                    .stationary(0)
                    .move(1, (second - QPointF(0, 16 * i)).toPoint());
            }
            QTest::touchEvent(window(), touchscreen.get()).stationary(0).release(1, (second - QPointF(0, 160)).toPoint());
            EXPECT_GE(contentY(), before + 159);
            // A quick lift leaves the content coasting; the range follows it until it rests.
            ASSERT_TRUE(harness->waitFor(
                [&] { return std::abs(interaction->coordinator().motion().inertiaVelocity) < 5; }));
        } else {
            // Two notches towards the user: 2 × 3 lines of 20 points, with no coasting after.
            wheel(owner, -120, Qt::LeftButton);
            wheel(owner, -120, Qt::LeftButton);
            EXPECT_NEAR(contentY(), before + 120, 0.5);
        }
        const std::string under = itemAt(owner);
        ASSERT_NE(under, "");
        ASSERT_TRUE(selectionIs(run("p3", under))) << under;
        EXPECT_TRUE(page->selectionDragActive());
        const double after = contentY();
        release(pointer);
        ASSERT_TRUE(harness->waitFor([&] { return !page->selectionDragActive(); }));
        EXPECT_EQ(contentY(), after);
        // Without a range the wheel is left to the grid and changes no selection.
        wheel(owner, -120);
        QTest::qWait(0);
        EXPECT_EQ(page->selected(), run("p3", under));
    }
}

TEST_F(PhotosDragSelectTest, HoldingNearTheBottomEdgeScrollsByItselfAndExtends) {
    show();
    dragSideways(Pointer::finger, "p3", "p5");
    ASSERT_TRUE(selectionIs({"p3", "p4", "p5"}));
    const double before = contentY();
    const QPointF nearBottom(at_.x(), window()->height() - 4);
    moveTo(Pointer::finger, nearBottom, 20);
    // Held there, the grid scrolls on its own frames until it reaches the end.
    const double bottom = grid()->property("originY").toDouble() + grid()->property("contentHeight").toDouble() +
                          grid()->property("bottomMargin").toDouble() - grid()->height();
    ASSERT_TRUE(harness->waitFor([&] { return contentY() >= bottom - 0.5; }));
    EXPECT_GT(bottom, before + 200);
    const std::string under = itemAt(nearBottom - QPointF(0, 0.5));
    ASSERT_TRUE(selectionIs(run("p3", under))) << under;
    EXPECT_TRUE(page->selected().contains("p50"));
    release(Pointer::finger);
    ASSERT_TRUE(harness->waitFor([&] { return !page->selectionDragActive(); }));
    EXPECT_FALSE(interaction->coordinator().displayLinkRunning());
}

TEST_F(PhotosDragSelectTest, TheWindowGoingInactiveEndsTheRangeAtOnceAndKeepsWhatItChanged) {
    show();
    dragSideways(Pointer::finger, "p3", "p5");
    ASSERT_TRUE(selectionIs({"p3", "p4", "p5"}));
    page->setScenePhase(ScenePhase::inactive);
    EXPECT_FALSE(page->selectionDragActive());
    EXPECT_FALSE(interaction->rangeActive());
    moveTo(Pointer::finger, centreOf("p6"));
    release(Pointer::finger);
    // No new range while the window is not active…
    dragSideways(Pointer::finger, "p12", "p14");
    release(Pointer::finger);
    QTest::qWait(0);
    EXPECT_EQ(page->selected(), (std::set<std::string>{"p3", "p4", "p5"}));
    EXPECT_FALSE(page->selectionDragActive());
    // …and again once it is.
    page->setScenePhase(ScenePhase::active);
    dragSideways(Pointer::finger, "p12", "p14");
    ASSERT_TRUE(selectionIs({"p3", "p4", "p5", "p12", "p13", "p14"}));
    release(Pointer::finger);
}

TEST_F(PhotosDragSelectTest, ALayoutChangeEndsTheRangeOnTheNextTurnButCtrlPlusChangesNothingInSelectionMode) {
    show();
    dragSideways(Pointer::mouse, "p3", "p5");
    ASSERT_TRUE(selectionIs({"p3", "p4", "p5"}));
    // Selection mode keeps the columns: Ctrl+plus leaves the range running.
    const int columns = page->columns();
    QTest::keyClick(window(), Qt::Key_Plus, Qt::ControlModifier);
    QTest::qWait(0);
    EXPECT_EQ(page->columns(), columns);
    EXPECT_TRUE(page->selectionDragActive());

    // A narrower page makes smaller cells: the range ends, and the grid hears so a turn later.
    page->setContentSize({300, 844});
    EXPECT_TRUE(page->selectionDragActive());
    ASSERT_TRUE(harness->waitFor([&] { return !page->selectionDragActive(); }));
    moveTo(Pointer::mouse, centreOf("p7"));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at_.toPoint());
    QTest::qWait(0);
    EXPECT_EQ(page->selected(), (std::set<std::string>{"p3", "p4", "p5"}));
}

TEST_F(PhotosDragSelectTest, NoTapsAndNoMenuDuringARange) {
    show();
    QSignalSpy menus(harness->item("photos.gridArea"), SIGNAL(itemMenuRequested(QString,QQuickItem*,double,double)));
    dragSideways(Pointer::finger, "p3", "p5");
    ASSERT_TRUE(selectionIs({"p3", "p4", "p5"}));
    // A click, a right click and a second finger's tap elsewhere do nothing while the finger selects.
    QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf("p12").toPoint());
    QTest::mouseClick(window(), Qt::RightButton, {}, centreOf("p13").toPoint());
    QTest::touchEvent(window(), touchscreen.get()).stationary(0).press(1, centreOf("p14").toPoint());
    QTest::touchEvent(window(), touchscreen.get()).stationary(0).release(1, centreOf("p14").toPoint());
    QTest::qWait(0);
    EXPECT_EQ(page->selected(), (std::set<std::string>{"p3", "p4", "p5"}));
    EXPECT_EQ(menus.count(), 0);
    EXPECT_TRUE(page->selectionDragActive());
    release(Pointer::finger);
    ASSERT_TRUE(harness->waitFor([&] { return !page->selectionDragActive(); }));
    // Afterwards a click toggles again.
    QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf("p12").toPoint());
    ASSERT_TRUE(selectionIs({"p3", "p4", "p5", "p12"}));
}

}  // namespace
