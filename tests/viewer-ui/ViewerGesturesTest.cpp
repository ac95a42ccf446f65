// The viewer's gestures with a desktop's pointer, offscreen over the test server: mouse drags that
// page (with the rubber band at the ends), pull down to return or spring back, pull up for the
// details and move a zoomed picture; a touchpad's swipe and pinch; Ctrl+wheel and Ctrl+=/− zooming
// about the pointer; and holding the button or Space on an archive to play its motion.
#include "viewer-ui/PageControllerFixture.hpp"

#include "support/ArchiveFixtures.hpp"
#include "support/ui/PointerGestures.hpp"
#include "viewer/ImmersiveZoom.hpp"

#include <QTest>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

class ViewerGesturesTest : public PageControllerFixture {
protected:
    // Open on `id` without a flight, and with its exact still loaded.
    void openLoaded(const std::string& id) {
        open(id, QRectF(), items);
        ASSERT_TRUE(controller->openingCompleted());
        scheduler.advance(0ms);
        ASSERT_TRUE(harness->waitFor([&] { return controller->currentPage()->stillImage().size() == QSize(320, 240); }));
    }
    QWindow* window() const { return harness->window(); }
    bool settled(const ImmersivePageTransform& transform) const {
        return controller->currentPage()->transform() == transform;
    }
};

// A pull-down shrinks the page and dims the backdrop as it goes; released short it springs back
// and loads the item again; pulled far enough, or flicked, it flies into the cell it came from.
TEST_F(ViewerGesturesTest, APullDownReleasedShortSpringsBackAndOnePastTheThresholdFliesIntoTheCell) {
    struct Row {
        const char* name;
        double distance;
        int steps;
        std::chrono::milliseconds stepTime;
        bool dismisses;
    };
    // The threshold in a window 320 points high is 92 points, a flick 650 points per second.
    const Row rows[] = {
        {"50 points slowly: back", 50, 10, 30ms, false},
        {"80 points slowly: back", 80, 16, 40ms, false},
        {"200 points: returns", 200, 10, 30ms, true},
        {"40 points flicked: returns", 40, 4, 8ms, true},
    };
    const QRectF cell(20, 30, 80, 80);
    bool shot = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        open("p2", cell, items);
        ASSERT_TRUE(waitOpen());
        std::vector<QRectF> flight;
        QObject::connect(controller, &ImmersivePageController::heroChanged, controller, [&] {
            if (controller->heroVisible()) flight.push_back(controller->heroFrame());
        });

        const QPointF from(200, 100);
        const QPointF to = from + QPointF(0, row.distance);
        drag(window(), from, to, row.steps, row.stepTime, false);
        const ImmersivePageTransform pulled = controller->currentPage()->transform();
        EXPECT_LT(pulled.scale, 1);
        EXPECT_GE(pulled.scale, 0.5);
        EXPECT_NEAR(pulled.translation.y, row.distance, 1);
        EXPECT_LT(controller->backgroundOpacity(), 1);
        EXPECT_GE(controller->backgroundOpacity(), 0.08);
        EXPECT_FALSE(context->bridge()->chromeVisible());
        EXPECT_EQ(controller->nextPage()->alpha(), 0);
        if (!shot) {
            shot = true;
            const QImage image = harness->screenshot("viewer-pulled-down");
            // The shrunk page leaves the backdrop, no longer black, showing round it.
            EXPECT_NE(image.pixelColor(200, 4), QColor(Qt::black));
            EXPECT_TRUE(near(image.pixelColor(200, 200), previewColor(2)));
        }
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to.toPoint(), int(row.stepTime.count()));

        if (row.dismisses) {
            ASSERT_TRUE(harness->waitFor([&] { return count("finished") == 1; }));
            EXPECT_EQ(events, (std::vector<std::string>{"started:p2", "finished"}));
            ASSERT_FALSE(flight.empty());
            // It leaves from where the pulled picture was seen, and lands in the cell.
            EXPECT_GT(flight.front().top(), 30);
            EXPECT_LT(flight.front().width(), 400);
            EXPECT_TRUE(near(flight.back(), cell));
        } else {
            ASSERT_TRUE(harness->waitFor([&] {
                return settled({}) && controller->backgroundOpacity() == 1 && context->bridge()->chromeVisible();
            }));
            EXPECT_FALSE(controller->verticalDismissActive());
            EXPECT_EQ(controller->nextPage()->alpha(), 1);
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(flight.empty());
            scheduler.advance(80ms);
            EXPECT_EQ(controller->loader()->loadedItemID(), "p2");
        }
        harness.reset();
    }
}

// A pull-down during the opening flight stops the flying picture where it is and moves it with the
// pointer: released short it springs back and the flight goes on to open the viewer; pulled far
// enough, it flies back into the cell.
TEST_F(ViewerGesturesTest, APullDownDuringTheOpeningFlightTakesThePictureOver) {
    struct Row {
        const char* name;
        double distance;
        bool dismisses;
    };
    const QRectF cell(20, 30, 80, 80);
    for (const Row& row : {Row{"released short: the flight goes on", 40, false}, Row{"pulled far: back", 200, true}}) {
        SCOPED_TRACE(row.name);
        events.clear();
        open("p2", cell, {});
        context->update(items, {});
        ASSERT_TRUE(harness->waitFor([&] { return controller->heroFrame().width() > 150; }));
        drag(window(), QPointF(200, 100), QPointF(200, 100 + row.distance), 10, 40ms, false);
        const QRectF frozen = controller->heroFrame();
        QTest::qWait(100);
        EXPECT_EQ(controller->heroFrame(), frozen) << "the pointer has it, not the flight";
        EXPECT_FALSE(controller->openingCompleted());
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, int(100 + row.distance)), 40);
        if (row.dismisses) {
            ASSERT_TRUE(harness->waitFor([&] { return count("finished") == 1; }));
            EXPECT_EQ(events, (std::vector<std::string>{"started:p2", "finished"}));
            EXPECT_FALSE(controller->openingCompleted());
        } else {
            ASSERT_TRUE(waitOpen());
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(controller->backgroundOpacity(), 1);
            EXPECT_TRUE(context->bridge()->chromeVisible());
        }
        harness.reset();
    }
}

// A sideways drag moves the strip with the pointer and pages when its release, carried on for
// 0.16 s, passes 18 % of the width; past the first or the last item the strip follows at 0.18 of
// the pointer and always comes back.
TEST_F(ViewerGesturesTest, ASidewaysDragPagesOrSnapsBackAndTheEndsGiveOnlyARubberBand) {
    struct Row {
        const char* name;
        std::string start;
        double dx;
        int steps;
        std::chrono::milliseconds stepTime;
        double offsetWhileDragging;
        std::string shownAfter;
    };
    const Row rows[] = {
        {"150 points left: next", "p1", -150, 10, 30ms, -150, "p2"},
        {"150 points right: previous", "p1", 150, 10, 30ms, 150, "p0"},
        {"40 points left slowly: back", "p1", -40, 10, 40ms, -40, "p1"},
        {"40 points left flicked: next", "p1", -40, 4, 8ms, -40, "p2"},
        {"right on the first: rubber band", "p0", 200, 10, 30ms, 36, "p0"},
        {"left on the last: rubber band", "p4", -200, 10, 30ms, -36, "p4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        open(row.start, QRectF(), items);
        scheduler.advance(0ms);
        ASSERT_EQ(controller->loader()->loadedItemID(), row.start);

        const QPointF from(200, 160);
        const QPointF to = from + QPointF(row.dx, 0);
        drag(window(), from, to, row.steps, row.stepTime, false);
        EXPECT_NEAR(controller->stripOffset(), row.offsetWhileDragging, 1);
        // The drag let go of the item's media.
        EXPECT_FALSE(controller->loader()->localURL());
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to.toPoint(), int(row.stepTime.count()));
        ASSERT_TRUE(harness->waitFor([&] { return controller->stripOffset() == 0 && shownItem() == row.shownAfter; }));
        if (row.shownAfter == row.start) {
            EXPECT_TRUE(events.empty());
            scheduler.advance(90ms);
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"current:" + row.shownAfter, "page:" + row.shownAfter}));
            EXPECT_EQ(context->bridge()->currentIndex(), controller->index());
            scheduler.advance(120ms);
        }
        EXPECT_EQ(controller->loader()->loadedItemID(), row.shownAfter);
        harness.reset();
    }
}

// A key pressed while the strip still springs back after a short drag pages once, from the page
// shown: the spring back is no page change of its own.
TEST_F(ViewerGesturesTest, AKeyDuringTheSpringBackPagesOnce) {
    openLoaded("p1");
    drag(window(), QPointF(200, 160), QPointF(160, 160), 10, 40ms);
    ASSERT_NE(controller->stripOffset(), 0);
    harness->key(Qt::Key_Right);
    ASSERT_TRUE(harness->waitFor([&] { return shownItem() == "p2" && controller->stripOffset() == 0; }));
    EXPECT_EQ(events, (std::vector<std::string>{"current:p2", "page:p2"}));
    scheduler.advance(120ms);
    EXPECT_EQ(controller->loader()->loadedItemID(), "p2");
}

// A touchpad's two-finger swipe pages as a drag does, released by the same rule at its end; a
// swipe upwards does nothing.
TEST_F(ViewerGesturesTest, ATouchpadSwipePagesSideways) {
    openLoaded("p1");
    swipe(window(), QPointF(200, 160), QPointF(-150, 0), 10, 16ms);
    ASSERT_TRUE(harness->waitFor([&] { return shownItem() == "p2" && controller->stripOffset() == 0; }));
    EXPECT_EQ(events, (std::vector<std::string>{"current:p2", "page:p2"}));

    swipe(window(), QPointF(200, 160), QPointF(0, -150), 10, 16ms);
    swipe(window(), QPointF(200, 160), QPointF(20, 0), 10, 40ms);
    QTest::qWait(250);
    EXPECT_EQ(shownItem(), "p2");
    EXPECT_EQ(events.size(), 2u);
}

// A pull upwards asks for the item's details once per drag, however far it goes; the next drag
// may ask again. Nothing on screen moves meanwhile.
TEST_F(ViewerGesturesTest, APullUpAsksForTheDetailsOncePerDrag) {
    openLoaded("p3");
    drag(window(), QPointF(200, 250), QPointF(200, 230), 10, 50ms, false);
    EXPECT_TRUE(events.empty()) << "20 points slowly is not yet far enough";
    for (int step = 1; step <= 10; ++step) QTest::mouseMove(window(), QPoint(200, 230 - step * 17), 30);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 60), 30);
    EXPECT_EQ(events, std::vector<std::string>{"metadata:p3"});
    EXPECT_TRUE(settled({}));
    EXPECT_EQ(controller->stripOffset(), 0);
    drag(window(), QPointF(200, 250), QPointF(200, 150), 10, 30ms);
    EXPECT_EQ(events, (std::vector<std::string>{"metadata:p3", "metadata:p3"}));
}

// Six Ctrl+wheel notches over the top left quarter of the picture zoom about the pointer until
// that quarter fills the window; a drag then moves the picture, never so far that an edge of the
// page comes into view; six notches back show the whole picture again.
TEST_F(ViewerGesturesTest, CtrlWheelZoomsAboutThePointerAndADragMovesThePictureWithinItsEdges) {
    openLoaded("p2");
    const QImage whole = harness->screenshot("viewer-zoom-before");
    ASSERT_EQ(quarterAt(whole, QPoint(100, 85)), Quarter::red);

    for (int notch = 0; notch < 6; ++notch) wheel(window(), QPointF(100, 85), QPoint(0, 120), Qt::ControlModifier);
    EXPECT_NEAR(controller->zoom().scale(), std::pow(ImmersiveZoom::stepFactor, 6), 1e-9);
    const QImage zoomed = harness->screenshot("viewer-zoomed");
    for (const QPoint at : {QPoint(2, 2), QPoint(397, 2), QPoint(2, 317), QPoint(397, 317), QPoint(100, 85)}) {
        EXPECT_EQ(quarterAt(zoomed, at), Quarter::red) << at.x() << "," << at.y();
    }

    // Dragged far down and right: the picture's top left corner comes into view and stops there.
    drag(window(), QPointF(100, 20), QPointF(390, 310), 10, 30ms);
    const PhotoPoint limit = ImmersiveZoom::clampedZoomTranslation({1e6, 1e6}, controller->zoom().scale(), {400, 320});
    EXPECT_EQ(controller->zoom().translation(), limit);
    ASSERT_TRUE(harness->waitFor([&] { return settled(controller->zoom().transform()); }));
    EXPECT_EQ(controller->stripOffset(), 0);
    EXPECT_TRUE(events.empty()) << "a zoomed page neither pages nor returns";
    const QImage panned = harness->screenshot("viewer-zoomed-panned");
    EXPECT_EQ(quarterAt(panned, QPoint(3, 100)), Quarter::red) << "the picture's left edge at the window's";
    EXPECT_EQ(panned.pixelColor(200, 10), QColor(Qt::black)) << "the band above the picture";

    for (int notch = 0; notch < 6; ++notch) wheel(window(), QPointF(100, 85), QPoint(0, -120), Qt::ControlModifier);
    ASSERT_TRUE(harness->waitFor([&] { return settled({}); }));
    EXPECT_FALSE(controller->zoom().isZoomed());
    // Back at the whole picture, a drag pages again.
    drag(window(), QPointF(300, 160), QPointF(150, 160), 10, 30ms);
    EXPECT_TRUE(harness->waitFor([&] { return shownItem() == "p3"; }));
}

// A touchpad pinch zooms about where it is made and, released near the whole picture, goes back to
// it; Ctrl+= and Ctrl+− zoom by one step about the pointer. A page change shows the next item whole.
TEST_F(ViewerGesturesTest, APinchAndTheZoomKeysZoomAboutThePointerAndNearOneSnapBack) {
    openLoaded("p2");
    pinch(window(), QPointF(300, 235), {0.5, 0.5});
    EXPECT_NEAR(controller->zoom().scale(), 2.25, 1e-9);
    // The point under the pinch stays under it: the bottom right quarter's middle.
    EXPECT_EQ(quarterAt(harness->screenshot("viewer-pinched"), QPoint(300, 235)), Quarter::yellow);
    EXPECT_NEAR(controller->zoom().translation().x, -100 * 1.25, 1e-6);
    EXPECT_NEAR(controller->zoom().translation().y, -75 * 1.25, 1e-6);

    pinch(window(), QPointF(300, 235), {-0.5, -0.1});
    EXPECT_NEAR(controller->zoom().scale(), 1.0125, 1e-9);
    ASSERT_TRUE(harness->waitFor([&] { return settled(controller->zoom().transform()); }));
    EXPECT_TRUE(controller->zoom().isZoomed()) << "1.0125 is above the snap";
    pinch(window(), QPointF(300, 235), {-0.005});
    ASSERT_TRUE(harness->waitFor([&] { return settled({}); }));
    EXPECT_FALSE(controller->zoom().isZoomed());
    EXPECT_EQ(controller->zoom().scale(), 1);

    QTest::mouseMove(window(), QPoint(100, 85));
    harness->key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_NEAR(controller->zoom().scale(), 1.25, 1e-9);
    EXPECT_NEAR(controller->zoom().translation().x, 100 * 0.25, 1e-6);
    harness->key(Qt::Key_Minus, Qt::ControlModifier);
    ASSERT_TRUE(harness->waitFor([&] { return settled({}); }));

    harness->key(Qt::Key_Equal, Qt::ControlModifier);
    harness->key(Qt::Key_Right);
    ASSERT_TRUE(harness->waitFor([&] { return shownItem() == "p3"; }));
    EXPECT_FALSE(controller->zoom().isZoomed());
    EXPECT_TRUE(settled({}));
}

// A still larger than the page is drawn from a copy fitted to the page's pixels while the copy has
// as many pixels as the still takes on screen, and from the still itself once a zoom needs more;
// either way the picture on screen is the same. Paging on lets go of the still and its original.
TEST_F(ViewerGesturesTest, ALargeStillIsDrawnFromItsFittedCopyUntilAZoomNeedsMorePixels) {
    const QSize large(1600, 1200);
    items.push_back(addPhoto("big", asString(jpegPicture(quarteredPicture(large)))));
    open("big", QRectF(), items);
    ASSERT_TRUE(controller->openingCompleted());
    scheduler.advance(0ms);
    ASSERT_TRUE(harness->waitFor([&] { return controller->currentPage()->stillImage().size() == large; }));
    const ImmersiveMediaPage* page = controller->currentPage();
    // The window is 400 × 320 points at one pixel each: the 4:3 still takes 400 × 300 of them.
    const QSize fitted(400, 300);
    struct Row {
        const char* name;
        int notches;
        QSize shown;
    };
    const Row rows[] = {
        {"whole picture: the copy", 0, fitted},
        {"one notch in: the still", 1, large},
        {"three notches in: the still", 3, large},
        {"back to the whole picture: the copy", 0, fitted},
    };
    int notches = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (; notches < row.notches; ++notches) wheel(window(), QPointF(200, 160), QPoint(0, 120), Qt::ControlModifier);
        for (; notches > row.notches; --notches) wheel(window(), QPointF(200, 160), QPoint(0, -120), Qt::ControlModifier);
        ASSERT_TRUE(harness->waitFor([&] { return settled(controller->zoom().transform()); }));
        EXPECT_EQ(page->shownImage().size(), row.shown);
        EXPECT_EQ(page->stillImage().size(), large);
        // Zoomed about the middle, where the four quarters meet: each corner of the window shows its
        // own quarter.
        const QImage screen = harness->screenshot("viewer-large-still");
        EXPECT_EQ(quarterAt(screen, QPoint(150, 130)), Quarter::red);
        EXPECT_EQ(quarterAt(screen, QPoint(250, 130)), Quarter::green);
        EXPECT_EQ(quarterAt(screen, QPoint(150, 190)), Quarter::blue);
        EXPECT_EQ(quarterAt(screen, QPoint(250, 190)), Quarter::yellow);
    }

    const std::filesystem::path original = *controller->loader()->localURL();
    harness->key(Qt::Key_Left);
    ASSERT_TRUE(harness->waitFor([&] { return shownItem() == "p4"; }));
    EXPECT_TRUE(page->stillImage().size() != large);
    EXPECT_FALSE(std::filesystem::exists(original));
}

// Holding the button 0.2 s on an archive, or holding Space, plays its motion until the release;
// a press that moves away or lets go sooner plays nothing, and a held press does not drag.
TEST_F(ViewerGesturesTest, HoldingOnAnArchivePlaysItsMotionUntilTheRelease) {
    const std::filesystem::path archive =
        writeVerifiedArchive(roots.root() / "sources", roots.root() / "made" / "a.vessa");
    items.push_back(addFile("a", "IMG_0100.VESSA", asString(readFile(archive)), {{"mime", "application/octet-stream"}}));
    open("a", QRectF(), items);
    ImmersiveMediaLoader* loader = controller->loader();

    // Before the loader holds the item, a hold does nothing.
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 160));
    scheduler.advance(200ms);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 160));
    EXPECT_FALSE(loader->isVessaPlaying());
    ASSERT_EQ(loader->loadedItemID(), "a");
    ASSERT_TRUE(harness->waitFor([&] { return loader->vessaPlayer() != nullptr; }));
    EXPECT_FALSE(loader->isVessaPlaying());

    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 160));
    scheduler.advance(199ms);
    EXPECT_FALSE(loader->isVessaPlaying());
    scheduler.advance(1ms);
    EXPECT_TRUE(loader->isVessaPlaying());
    EXPECT_TRUE(controller->currentPage()->showsPlayer());
    drag(window(), QPointF(200, 160), QPointF(50, 160), 10, 30ms, false);
    EXPECT_EQ(controller->stripOffset(), 0);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 160));
    EXPECT_FALSE(loader->isVessaPlaying());
    QTest::qWait(250);
    EXPECT_EQ(shownItem(), "a");

    struct Row {
        const char* name;
        std::function<void()> press;
        std::function<void()> release;
        bool plays;
    };
    const Row rows[] = {
        {"Space held", [&] { QTest::keyPress(window(), Qt::Key_Space); },
         [&] { QTest::keyRelease(window(), Qt::Key_Space); }, true},
        {"a press moved 30 points away",
         [&] {
             QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 160));
             QTest::mouseMove(window(), QPoint(200, 190));
         },
         [&] { QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 190)); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.press();
        scheduler.advance(200ms);
        EXPECT_EQ(loader->isVessaPlaying(), row.plays);
        row.release();
        EXPECT_FALSE(loader->isVessaPlaying());
    }
    // A press let go within 0.2 s.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 160));
    scheduler.advance(300ms);
    EXPECT_FALSE(loader->isVessaPlaying());
}

}  // namespace
