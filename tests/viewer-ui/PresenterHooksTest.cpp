// The window's real presenter behind the Photos page and its grid, offscreen, signed in to the
// test server: a click opens from the cell, paging to an item off screen brings its cell into view
// once the page settles, the return finds that cell, and the grid answers nothing until the
// viewer is gone. The viewer's own calls are made here as the viewer will make them.
#include "photos-ui/PhotosRootFixture.hpp"

#include "support/ui/QmlTestHarness.hpp"
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

QRectF windowFrame(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The Photos page over the real presenter, its reveal on a clock moved by hand, 60 photos in the
// real grid of 402 × 600 points: five columns, of which twelve rows hold the items.
class PresenterHooksTest : public PhotosRootFixture {
protected:
    ~PresenterHooksTest() override {
        // The page and its view use the presenter.
        harness.reset();
        page.reset();
    }

    void SetUp() override {
        PhotosRootFixture::SetUp();
        for (int index = 0; index < 60; ++index) addPhoto("p" + std::to_string(index));
        openWindow("scene");
        page = std::make_unique<PhotosRootModel>(*model, *restoration, viewer, defaults, &scheduler);
        page->setContentSize({402, 600});
        page->appear();
        waitIdle();
        harness = showRootView();
        ASSERT_NE(harness, nullptr);
        // An item whose cell is on screen and one the grid has not even built.
        for (const auto& listed : page->items()) {
            QQuickItem* found = cell(listed.id);
            if (found && inView(found) && shown.empty()) shown = listed.id;
            if (!found) offScreen = listed.id;
        }
        ASSERT_FALSE(shown.empty());
        ASSERT_FALSE(offScreen.empty());
        ASSERT_TRUE(harness->waitFor([&] { return viewer.sourceFrame("photos", shown) == windowFrame(cell(shown)); }));
    }

    QQuickItem* grid() const { return harness->find("photos.grid"); }
    QQuickItem* cell(const std::string& id) const { return harness->find(QString::fromStdString("photos.cell." + id)); }
    QQuickItem* picture(const std::string& id) const { return harness->find(QString::fromStdString("photos.picture." + id)); }
    bool inView(const QQuickItem* item) const {
        const QRectF frame = windowFrame(item);
        return item->isVisible() && frame.top() >= 62 - 0.5 && frame.bottom() <= harness->window()->height() + 0.5;
    }
    void click(const std::string& id, Qt::MouseButton button = Qt::LeftButton) {
        QQuickItem* target = cell(id);
        ASSERT_NE(target, nullptr) << id;
        QTest::mouseClick(harness->window(), button, {}, windowFrame(target).center().toPoint());
    }
    // Two notches up over the grid, a frame apart as a mouse sends them.
    void wheel() {
        const QPointF at(200, 300);
        for (int notch = 0; notch < 2; ++notch) {
            QWheelEvent event(at, harness->window()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            event.setTimestamp(++wheelTime * 16);
            QCoreApplication::sendEvent(harness->window(), &event);
        }
    }
    bool menuOpen() const {
        auto* menu = harness->root()->findChild<QObject*>(QStringLiteral("photos.itemMenu"));
        return menu && menu->property("visible").toBool();
    }
    double contentY() const { return grid()->property("contentY").toDouble(); }

    ManualStepScheduler viewerSteps;
    ImmersiveViewerPresenter viewer{viewerSteps};
    std::unique_ptr<QmlTestHarness> harness;
    std::string shown;
    std::string offScreen;
    std::uint64_t wheelTime = 1000;
};

}  // namespace

TEST_F(PresenterHooksTest, PagingOffScreenBringsTheCellIntoViewWhenThePageSettlesAndTheReturnFindsIt) {
    click(shown);
    ASSERT_EQ(viewer.transitions().size(), 1u);
    const ImmersiveTransitionRequest opened = viewer.transitions().front();
    EXPECT_EQ(opened.itemID, shown);
    const QRectF from = windowFrame(cell(shown));
    EXPECT_EQ(opened.openingSourceRect, (PhotoRect{from.x(), from.y(), from.width(), from.height()}));
    ASSERT_TRUE(viewer.session());
    EXPECT_EQ(viewer.session()->items.size(), 60u);
    EXPECT_EQ(picture(shown)->opacity(), 0);
    harness->screenshot(QStringLiteral("viewer-presenter-opened-cell-hidden"));

    // The viewer pages to an item the grid never built, and the page settles there.
    QSignalSpy frames(&viewer, &ImmersiveViewerPresenter::framesChanged);
    viewer.updateTransition(opened.id, offScreen);
    viewer.scheduleReveal(offScreen);
    EXPECT_EQ(picture(shown)->opacity(), 1);
    viewerSteps.advance(229ms);
    QTest::qWait(0);
    EXPECT_EQ(cell(offScreen), nullptr);

    viewerSteps.advance(1ms);
    ASSERT_TRUE(harness->waitFor([&] { return cell(offScreen) && inView(cell(offScreen)); }));
    // Laid out, the cell tells the viewer where it stands; the grid then clears the reveal.
    ASSERT_TRUE(harness->waitFor([&] { return viewer.sourceFrame("photos", offScreen) == windowFrame(cell(offScreen)); }));
    EXPECT_GE(frames.count(), 1);
    EXPECT_TRUE(harness->waitFor([&] { return !viewer.pendingReveal(); }));
    EXPECT_EQ(picture(offScreen)->opacity(), 0);
    harness->screenshot(QStringLiteral("viewer-presenter-revealed-cell"));

    // The return asks for its target at once, then flies into the frame the cell reported.
    viewer.revealNow(offScreen);
    viewer.beginReturn(opened.id, offScreen);
    EXPECT_TRUE(viewer.hasReturningTransition());
    EXPECT_TRUE(harness->waitFor([&] { return !viewer.pendingReveal(); }));
    const QRectF target = windowFrame(cell(offScreen));
    EXPECT_EQ(viewer.frameStore().frame("photos", offScreen), (PhotoRect{target.x(), target.y(), target.width(), target.height()}));
    EXPECT_TRUE(viewer.isPresenting(offScreen, std::string("photos")));
    viewer.finishTransition(opened.id);
    EXPECT_FALSE(viewer.session());
    EXPECT_EQ(picture(offScreen)->opacity(), 1);
}

TEST_F(PresenterHooksTest, ThePresentingGridTakesNoClicksOrWheelsUntilTheTransitionFinishes) {
    click(shown);
    ASSERT_EQ(viewer.transitions().size(), 1u);
    const std::string transition = viewer.transitions().front().id;
    const double before = contentY();

    click(shown, Qt::RightButton);
    wheel();
    QTest::qWait(0);
    EXPECT_FALSE(menuOpen());
    EXPECT_EQ(contentY(), before);
    // Still frozen while it flies back.
    viewer.beginReturn(transition, shown);
    click(shown, Qt::RightButton);
    QTest::qWait(0);
    EXPECT_FALSE(menuOpen());

    viewer.finishTransition(transition);
    wheel();
    EXPECT_TRUE(harness->waitFor([&] { return contentY() != before; }));
    // Scrolled up, the topmost cell moved down and stays in view.
    click(shown, Qt::RightButton);
    EXPECT_TRUE(harness->waitFor([&] { return menuOpen(); }, 2s));
}

TEST(ViewerPresenterBindingTest, ABindingOnWhetherAnItemIsPresentedFollowsOpeningPagingAndReset) {
    ManualStepScheduler steps;
    ImmersiveViewerPresenter viewer(steps);
    QmlTestHarness harness;
    ASSERT_NE(harness.loadSource(R"(
import QtQuick
import Kestrune.Ui

Item {
    id: root
    required property ImmersiveViewerPresenter viewer
    readonly property bool showsA: root.viewer.revision >= 0 && root.viewer.isPresenting("a", "photos")
    readonly property bool showsB: root.viewer.revision >= 0 && root.viewer.isPresenting("b", "photos")
    implicitWidth: 10
    implicitHeight: 10
}
)",
                                 {{QStringLiteral("viewer"), QVariant::fromValue(&viewer)}}),
              nullptr);
    const auto shows = [&](const char* name) { return harness.root()->property(name).toBool(); };
    EXPECT_FALSE(shows("showsA"));

    ImmersivePresenting::OpenRequest request;
    request.scope = "photos";
    for (const char* id : {"a", "b"}) {
        ZorvaneShareItem item;
        item.id = id;
        request.items.push_back(item);
    }
    request.itemID = "a";
    viewer.open(request);
    EXPECT_TRUE(shows("showsA"));
    EXPECT_FALSE(shows("showsB"));

    viewer.updateTransition(viewer.transitions().front().id, "b");
    EXPECT_FALSE(shows("showsA"));
    EXPECT_TRUE(shows("showsB"));

    viewer.reset();
    EXPECT_FALSE(shows("showsB"));
}
