// The viewer's pages offscreen over the test server, with presentation previews in memory and the
// layer's callbacks recorded: the flight from the cell, paging by keys, the return into the current
// item's cell or the fade when no cell can come, changes of the list while open, and the finish
// the layer hears once whatever ends the viewer.
#include "viewer-ui/PageControllerFixture.hpp"

#include <QTest>

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

class PageControllerTest : public PageControllerFixture {};

// A viewer made before the layer has its items waits without posting anything; once they come it
// flies the cached preview from the cell, fills the window, takes the keys, and 90 ms after the
// flight its loader's exact still replaces the preview.
TEST_F(PageControllerTest, OpensFromTheCellsPreviewOnceItsItemsComeThenShowsTheExactStill) {
    const QRectF cell(20, 30, 80, 80);
    open("p2", cell, {});
    QTest::qWait(50);
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_FALSE(controller->heroVisible());
    EXPECT_FALSE(controller->openingCompleted());
    EXPECT_EQ(controller->backgroundOpacity(), 0);

    context->update(items, {});
    // The first frame: the preview at the cell, nothing dimmed yet.
    ASSERT_TRUE(controller->heroVisible());
    EXPECT_TRUE(near(controller->heroFrame(), cell));
    const QImage opening = harness->screenshot("viewer-opening");
    EXPECT_TRUE(near(opening.pixelColor(60, 70), previewColor(2)));
    EXPECT_EQ(opening.pixelColor(300, 250), QColor(Qt::white));
    EXPECT_TRUE(controller->hasActiveFocus());
    EXPECT_FALSE(context->bridge()->chromeVisible());

    ASSERT_TRUE(waitOpen());
    EXPECT_FALSE(controller->heroVisible());
    EXPECT_TRUE(context->bridge()->chromeVisible());
    const QImage shown = harness->screenshot("viewer-open");
    EXPECT_TRUE(near(shown.pixelColor(200, 160), previewColor(2)));
    EXPECT_EQ(shown.pixelColor(200, 4), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(200, 316), QColor(Qt::black));
    EXPECT_EQ(controller->loader()->loadedItemID(), std::nullopt);

    scheduler.advance(89ms);
    EXPECT_EQ(controller->loader()->loadedItemID(), std::nullopt);
    scheduler.advance(1ms);
    EXPECT_EQ(controller->loader()->loadedItemID(), "p2");
    ASSERT_TRUE(harness->waitFor([&] { return controller->currentPage()->stillImage().size() == QSize(320, 240); }));
    ASSERT_TRUE(harness->waitFor([&] { return context->bridge()->localURL().has_value(); }));
    const QImage exact = harness->screenshot("viewer-open-exact");
    EXPECT_EQ(quarterAt(exact, QPoint(100, 85)), Quarter::red);
    EXPECT_EQ(quarterAt(exact, QPoint(300, 235)), Quarter::yellow);
}

// → and ← slide to the next and previous item, each reported to the layer and written into the
// bridge; a press while a page still slides lands it at once, so a held key pages steadily; the
// ends refuse.
TEST_F(PageControllerTest, ArrowKeysPageAndTheEndsRefuse) {
    open("p3", QRectF(20, 30, 80, 80), items);
    ASSERT_TRUE(waitOpen());
    EXPECT_EQ(context->bridge()->currentIndex(), 3);

    harness->key(Qt::Key_Right);
    ASSERT_TRUE(harness->waitFor([&] { return shownItem() == "p4"; }));
    EXPECT_EQ(context->bridge()->currentIndex(), 4);
    EXPECT_EQ(events, (std::vector<std::string>{"current:p4", "page:p4"}));
    EXPECT_EQ(controller->stripOffset(), 0);
    harness->key(Qt::Key_Right);
    QTest::qWait(250);
    EXPECT_EQ(controller->index(), 4);
    EXPECT_EQ(events.size(), 2u);

    events.clear();
    for (int press = 0; press < 4; ++press) harness->key(Qt::Key_Left);
    ASSERT_TRUE(harness->waitFor([&] { return shownItem() == "p0" && controller->stripOffset() == 0; }));
    EXPECT_EQ(events, (std::vector<std::string>{"current:p3", "page:p3", "current:p2", "page:p2", "current:p1",
                                                "page:p1", "current:p0", "page:p0"}));
    EXPECT_EQ(context->bridge()->currentIndex(), 0);
    EXPECT_EQ(controller->previousPage()->itemIDText(), QString());
    EXPECT_EQ(controller->nextPage()->itemIDText(), QStringLiteral("p1"));
    harness->key(Qt::Key_Left);
    QTest::qWait(250);
    EXPECT_EQ(events.size(), 8u);

    // The landed page loads its item after 120 ms; a page change within the wait loads nothing.
    scheduler.advance(119ms);
    EXPECT_EQ(controller->loader()->loadedItemID(), std::nullopt);
    scheduler.advance(1ms);
    EXPECT_EQ(controller->loader()->loadedItemID(), "p0");
}

// After paging, Escape asks the layer for the new item's cell, tries again 12 ms later once the
// grid reported it, and flies into it: requests, then the start, then the finish, once each; the
// grid has the keys again.
TEST_F(PageControllerTest, EscapeFliesIntoTheCurrentItemsCellOnceTheGridReportsIt) {
    open("p1", QRectF(20, 30, 80, 80), items);
    ASSERT_TRUE(waitOpen());
    harness->key(Qt::Key_Right);
    ASSERT_TRUE(harness->waitFor([&] { return shownItem() == "p2" && controller->stripOffset() == 0; }));
    events.clear();

    std::vector<QRectF> flight;
    QObject::connect(controller, &ImmersivePageController::heroChanged, controller, [&] {
        if (controller->heroVisible()) flight.push_back(controller->heroFrame());
    });
    harness->key(Qt::Key_Escape);
    EXPECT_EQ(events, std::vector<std::string>{"request:p2"});
    EXPECT_FALSE(context->bridge()->chromeVisible());
    EXPECT_FALSE(controller->returning());

    const QRectF cell(250, 200, 60, 60);
    context->update(items, {{"p2", cell}, {"p1", QRectF(20, 30, 80, 80)}});
    scheduler.advance(12ms);
    EXPECT_EQ(events, (std::vector<std::string>{"request:p2", "started:p2"}));
    ASSERT_TRUE(harness->waitFor([&] { return controller->backgroundOpacity() < 0.6; }));
    harness->screenshot("viewer-returning");
    ASSERT_TRUE(harness->waitFor([&] { return count("finished") == 1; }));
    EXPECT_EQ(events, (std::vector<std::string>{"request:p2", "started:p2", "finished"}));
    ASSERT_FALSE(flight.empty());
    EXPECT_TRUE(near(flight.back(), cell));
    EXPECT_FALSE(controller->heroVisible());
    EXPECT_EQ(controller->backgroundOpacity(), 0);
    EXPECT_TRUE(harness->item("grid")->hasActiveFocus());

    harness->key(Qt::Key_Escape);
    harness->key(Qt::Key_Left);
    QTest::qWait(400);
    EXPECT_EQ(events.size(), 3u);
}

// Without an opening rectangle (a restoration) the viewer shows at once, fully dimmed, and loads at
// once. A return then finds a cell only where one can come: with no frame anywhere it fades out;
// with frames of other items only, it asks 15 times, then stays open with its chrome.
TEST_F(PageControllerTest, AReturnWithoutACellFadesOrStaysOpen) {
    struct Row {
        const char* name;
        ImmersiveViewerContext::Frames frames;
        std::vector<std::string> events;
    };
    std::vector<std::string> fifteenRequests(15, "request:p1");
    const std::vector<Row> rows = {
        {"no frame anywhere: fade", {}, {"started:p1", "finished"}},
        {"frames of other items: stays open", {{"p0", QRectF(0, 0, 50, 50)}}, fifteenRequests},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        open("p1", QRectF(), items, row.frames);
        EXPECT_TRUE(controller->openingCompleted());
        EXPECT_FALSE(controller->heroVisible());
        EXPECT_EQ(controller->backgroundOpacity(), 1);
        EXPECT_TRUE(context->bridge()->chromeVisible());
        scheduler.advance(0ms);
        EXPECT_EQ(controller->loader()->loadedItemID(), "p1");

        harness->key(Qt::Key_Escape);
        for (int tick = 0; tick < 20; ++tick) scheduler.advance(12ms);
        if (row.frames.empty()) {
            ASSERT_TRUE(harness->waitFor([&] { return count("finished") == 1; }));
            EXPECT_EQ(controller->backgroundOpacity(), 0);
            EXPECT_EQ(controller->pagerOpacity(), 0);
        } else {
            ASSERT_TRUE(harness->waitFor([&] { return context->bridge()->chromeVisible(); }));
            EXPECT_FALSE(controller->returning());
            EXPECT_EQ(controller->backgroundOpacity(), 1);
            // The dismissal given up loads the item again after 80 ms.
            scheduler.advance(80ms);
            EXPECT_EQ(controller->loader()->loadedItemID(), "p1");
        }
        EXPECT_EQ(events, row.events);
        harness.reset();
    }
}

// The layer's list changes under an open viewer: an item put in front moves the bridge's index with
// the item shown, and removing the item shown shows the one now at its place, reported as a page
// change.
TEST_F(PageControllerTest, TheBridgeFollowsTheItemShownWhenTheListChanges) {
    open("p2", QRectF(), items);
    ASSERT_EQ(context->bridge()->currentIndex(), 2);

    std::vector<ZorvaneShareItem> inserted = items;
    ZorvaneShareItem newcomer;
    newcomer.id = "n";
    inserted.insert(inserted.begin(), newcomer);
    context->update(inserted, {});
    EXPECT_EQ(context->bridge()->currentIndex(), 3);
    EXPECT_EQ(shownItem(), "p2");
    EXPECT_EQ(controller->previousPage()->itemIDText(), QStringLiteral("p1"));
    EXPECT_TRUE(events.empty());

    std::vector<ZorvaneShareItem> removed = inserted;
    removed.erase(removed.begin() + 3);
    context->update(removed, {});
    EXPECT_EQ(context->bridge()->currentIndex(), 3);
    EXPECT_EQ(shownItem(), "p3");
    EXPECT_EQ(controller->previousPage()->itemIDText(), QStringLiteral("p1"));
    EXPECT_EQ(controller->nextPage()->itemIDText(), QStringLiteral("p4"));
    EXPECT_EQ(events, (std::vector<std::string>{"current:p3", "page:p3"}));
    scheduler.advance(120ms);
    EXPECT_EQ(controller->loader()->loadedItemID(), "p3");
}

// Escape during the opening flight turns the picture around where it is, back into the cell it
// came from: the grid is not asked.
TEST_F(PageControllerTest, EscapeDuringTheOpeningFlightFliesBackFromWhereThePictureIs) {
    const QRectF cell(20, 30, 80, 80);
    open("p2", cell, {});
    context->update(items, {});
    ASSERT_TRUE(harness->waitFor([&] { return controller->heroFrame().width() > 150; }));
    std::vector<QRectF> flight;
    QObject::connect(controller, &ImmersivePageController::heroChanged, controller, [&] {
        if (controller->heroVisible()) flight.push_back(controller->heroFrame());
    });
    const QRectF seen = controller->heroFrame();
    // Delivered straight to the window and read before the event loop runs again (a key click
    // runs it after the press): a loaded machine may skip most of the return's frames, so the
    // first one drawn can already be far along.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(harness->window(), &escape);
    const QRectF turned = controller->heroFrame();
    EXPECT_EQ(events, std::vector<std::string>{"started:p2"});
    ASSERT_TRUE(harness->waitFor([&] { return count("finished") == 1; }));
    ASSERT_FALSE(flight.empty());
    EXPECT_LT(std::abs(turned.width() - seen.width()), seen.width() / 4);
    EXPECT_TRUE(near(flight.back(), cell));
    EXPECT_FALSE(controller->openingCompleted());
}

// An item without a preview opens without a flight; when its original cannot be had, the page shows
// the item's symbol in place of a picture.
TEST_F(PageControllerTest, APageWhoseLoadFailsShowsTheItemsSymbol) {
    const ZorvaneShareItem gone = ZorvaneShareItem::fromJson(
        {{"id", "gone"}, {"kind", "file"}, {"name", "IMG_gone.JPG"}, {"size", 10}, {"mime", "image/jpeg"}}, "item");
    open("gone", QRectF(20, 30, 80, 80), {items[0], gone});
    EXPECT_TRUE(controller->openingCompleted());
    EXPECT_FALSE(controller->heroVisible());
    EXPECT_FALSE(controller->currentPage()->hasPicture());
    scheduler.advance(0ms);
    ASSERT_TRUE(harness->waitFor([&] { return controller->currentPage()->failed(); }));
    EXPECT_FALSE(controller->currentPage()->busy());
    QQuickItem* symbol = harness->item("immersive.placeholder.gone");
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_EQ(controller->currentPage()->placeholderSymbol(), QStringLiteral("photo.fill"));
    EXPECT_TRUE(showsItem(harness->screenshot("viewer-failed"), symbol));
}

// A server that stops answering while the viewer loads an original: the page keeps the preview,
// shows a busy sign over it once the load has lasted half a second, and when the requests time
// out it says so under the preview.
class HeldServerPageTest : public PageControllerFixture {
protected:
    void SetUp() override {
        services.sessionConfiguration.requestTimeoutLimit = 1s;
        PageControllerFixture::SetUp();
    }
};

TEST_F(HeldServerPageTest, AnOriginalTheServerHoldsShowsABusySignOverThePreviewThenTheTimeOut) {
    const auto gate = server.http().makeGate();
    server.http().script("GET", "/api/items/p2/download", {TestFault::hold(gate)}, true);
    open("p2", QRectF(20, 30, 80, 80), items);
    ASSERT_TRUE(waitOpen());
    scheduler.advance(90ms);
    ASSERT_EQ(controller->loader()->loadedItemID(), "p2");
    ASSERT_TRUE(gate->waitForArrivals(1));
    ImmersiveMediaPage& page = *controller->currentPage();
    EXPECT_TRUE(page.hasPicture());
    scheduler.advance(499ms);
    EXPECT_FALSE(page.busy());
    scheduler.advance(1ms);
    EXPECT_TRUE(page.busy());
    QQuickItem* busy = harness->item("immersive.busy.p2");
    EXPECT_TRUE(busy->isVisible());
    harness->screenshot("viewer-waiting-for-server");

    ASSERT_TRUE(waitAdvancing([&] { return !controller->loader()->isLoading(); }));
    EXPECT_FALSE(page.busy());
    EXPECT_FALSE(page.failed()) << "the preview stays";
    EXPECT_EQ(page.failureText(), QStringLiteral("The request timed out."));
    QQuickItem* text = harness->item("immersive.failure.p2");
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(showsItem(harness->screenshot("viewer-timed-out"), text));
    gate->release();
}

// A viewer the layer drops reports its finish then, once; one that finished reports nothing more.
TEST_F(PageControllerTest, AViewerGoneBeforeItsFinishReportsItOnce) {
    struct Row {
        const char* name;
        bool returnFirst;
    };
    for (const Row row : {Row{"dropped while open", false}, Row{"dropped after its return", true}}) {
        SCOPED_TRACE(row.name);
        events.clear();
        open("p1", QRectF(), items);
        if (row.returnFirst) {
            context->update(items, {{"p1", QRectF(10, 10, 40, 40)}});
            harness->key(Qt::Key_Escape);
            ASSERT_TRUE(harness->waitFor([&] { return count("finished") == 1; }));
        }
        harness.reset();
        EXPECT_EQ(count("finished"), 1);
    }
}

}  // namespace
