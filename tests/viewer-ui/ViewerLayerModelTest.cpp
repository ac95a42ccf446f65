// The window's viewer layer over the real presenter, restoration and sharing model (signed in to
// the test server), its delayed steps moved by hand: one viewer per queued transition, what each
// is given, what its callbacks do to the presenter and the window's snapshot, and the layer and
// chrome offscreen.
#include "photos-ui/PhotosRootFixture.hpp"

#include "support/ui/QmlTestHarness.hpp"
#include "viewer/ui/ImmersiveLayerModel.hpp"
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <QAccessible>
#include <QMediaPlayer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

// An empty name or mime leaves that field as a new item has it, so a test can describe an item
// known by its id or its name alone.
ZorvaneShareItem itemNamed(const std::string& id, const std::string& name = "", const std::string& mime = "") {
    ZorvaneShareItem item;
    item.id = id;
    item.kind = "file";
    if (!name.empty()) item.name = name;
    if (!mime.empty()) item.mime = mime;
    return item;
}

std::vector<ZorvaneShareItem> itemsWithIDs(std::initializer_list<const char*> ids) {
    std::vector<ZorvaneShareItem> items;
    for (const char* id : ids) items.push_back(itemNamed(id));
    return items;
}

class ViewerLayerModelTest : public PhotosRootFixture {
protected:
    void SetUp() override {
        PhotosRootFixture::SetUp();
        // The layer takes its restoration from the opened window, so the window has to come first.
        openWindow("scene");
        layer = std::make_unique<ImmersiveLayerModel>(viewer, restoration->restoration(), viewerSteps);
        layer->setShareModel(model.get());
        layerChecks.watch({layer.get(), layer->albumChoices()});
    }
    // The QML holds a pointer to the layer, so the harness is torn down before it.
    ~ViewerLayerModelTest() override {
        harness.reset();
        layer.reset();
    }

    // A viewer of the Photos grid on `itemID`; the id of its transition.
    std::string present(const std::string& itemID = "b", std::vector<ZorvaneShareItem> items = itemsWithIDs({"a", "b", "c"})) {
        // The scope is the key under which viewed() looks up the snapshot. When another viewer is
        // already open the presenter queues nothing new, and the id returned below is that of the
        // open viewer, not of this request.
        ImmersivePresenting::OpenRequest request;
        request.scope = "photos";
        request.items = std::move(items);
        request.itemID = itemID;
        request.fallbackRect = QRectF(10, 20, 30, 40);
        request.onReturnStarted = [this] { ++gridReturns; };
        viewer.open(std::move(request));
        return viewer.transitions().empty() ? std::string() : viewer.transitions().back().id;
    }
    // Null once the layer has no viewer for the id, so a test that goes on to use the context has
    // to know the viewer is there.
    ImmersiveViewerContext* context(const std::string& transitionID) const {
        PhotosImmersiveViewerModel* found = layer->viewer(transitionID);
        return found ? found->context() : nullptr;
    }
    // Reads the window's snapshot rather than the presenter, so it shows what was recorded for the
    // grid. Nothing recorded gives nullopt.
    std::optional<std::string> viewed() const {
        const auto& items = snapshot().viewedItems;
        const auto found = items.find("photos");
        return found == items.end() ? std::nullopt : std::optional(found->second);
    }
    // The layer filling a window of 400 × 300 over a mouse area that counts what reaches it.
    void showLayer() {
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_NE(harness->loadSource(R"(
import QtQuick
import Kestrune.Ui

Item {
    id: root
    required property ImmersiveLayerModel layerModel
    property int reached: 0
    implicitWidth: 400
    implicitHeight: 300

    Rectangle {
        anchors.fill: parent
        color: "#4a6f8a"
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.reached++
        onWheel: root.reached++
    }
    ImmersiveLayer {
        objectName: "viewerLayer"
        anchors.fill: parent
        viewModel: root.layerModel
    }
}
)",
                                        {{QStringLiteral("layerModel"), QVariant::fromValue(layer.get())}}),
                  nullptr);
    }
    int reachedBelow() const { return harness->root()->property("reached").toInt(); }
    // Sends one click and one wheel notch, so reachedBelow() grows by 2 when nothing covers the
    // point and by 0 when the layer takes both.
    void clickAndWheelAt(const QPointF& at) {
        QTest::mouseClick(harness->window(), Qt::LeftButton, {}, at.toPoint());
        QWheelEvent event(at, harness->window()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(harness->window(), &event);
        QTest::qWait(0);
    }

    // Declared before the presenter and the layer, which are both built on it, so it is also
    // destroyed after them.
    ManualStepScheduler viewerSteps;
    ImmersiveViewerPresenter viewer{viewerSteps};
    std::unique_ptr<ImmersiveLayerModel> layer;
    ItemModelChecks layerChecks;
    std::unique_ptr<QmlTestHarness> harness;
    // Counts the calls of onReturnStarted, the callback that present() hands over with its
    // request.
    int gridReturns = 0;
};

}  // namespace

TEST_F(ViewerLayerModelTest, EachQueuedTransitionGetsOneViewerMadeOnceAndStackedByItsCreationOrder) {
    // These frames are reported before any viewer exists, and the context made later still starts
    // with both of them.
    viewer.updateFrames("photos", {{"a", QRectF(0, 0, 50, 50)}, {"b", QRectF(10, 20, 30, 40)}});
    EXPECT_EQ(layer->count(), 0);
    EXPECT_FALSE(layer->takesInput());

    const std::string first = present();
    ASSERT_EQ(layer->count(), 1);
    EXPECT_TRUE(layer->takesInput());
    // A QPointer turns null when its object is deleted. It serves below to show that the same
    // viewer is kept through updates and that it is gone at the end.
    const QPointer<PhotosImmersiveViewerModel> made = layer->viewer(first);
    ASSERT_TRUE(made);
    EXPECT_EQ(layer->data(layer->index(0), ImmersiveLayerModel::ViewerRole).value<PhotosImmersiveViewerModel*>(),
              made.data());
    // The stacking value is 1000 plus the creation number, so the first viewer gets 1001 and the
    // one opened after it 1002.
    EXPECT_EQ(made->z(), 1001.0);
    EXPECT_TRUE(made->interactive());
    ImmersiveViewerContext* given = made->context();
    EXPECT_EQ(given->instanceID(), first);
    EXPECT_EQ(given->initialItemID(), "b");
    EXPECT_EQ(given->openingSourceRect(), QRectF(10, 20, 30, 40));
    EXPECT_EQ(given->items(), itemsWithIDs({"a", "b", "c"}));
    EXPECT_EQ(given->sourceFrames().size(), 2u);
    EXPECT_EQ(given->shareViewModel(), model.get());
    // The index follows from the item id: "b" is second in a, b, c.
    EXPECT_EQ(given->bridge()->currentIndex(), 1);

    // Paging announces the queue again, and frames arrive cell by cell: the same viewer hears of
    // them, once per turn of the loop.
    QSignalSpy updates(given, &ImmersiveViewerContext::itemsChanged);
    given->callbacks().onCurrentItemChanged(first, "c");
    viewer.updateFrame("photos", "c", QRectF(60, 0, 50, 50));
    viewer.updateFrame("photos", "a", QRectF(0, 60, 50, 50));
    // One page change and two frame updates have been made, yet nothing is announced until the
    // scheduler runs its zero-delay step, which delivers them as one signal.
    EXPECT_EQ(updates.count(), 0);
    viewerSteps.advance(0ms);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(given->sourceFrames().at("a"), QRectF(0, 60, 50, 50));
    EXPECT_EQ(given->sourceFrames().at("c"), QRectF(60, 0, 50, 50));
    EXPECT_EQ(layer->viewer(first), made.data());
    EXPECT_EQ(layer->count(), 1);

    // The grid's list changes under the viewer: it gets the new list at once.
    viewer.updateItems(itemsWithIDs({"z", "a", "b", "c"}), "photos");
    // The count rises from 1 to 2 without an advance, so a new list does not wait for the
    // scheduler as frames do.
    EXPECT_EQ(updates.count(), 2);
    EXPECT_EQ(given->items(), itemsWithIDs({"z", "a", "b", "c"}));
    // Another grid's list is not this viewer's.
    viewer.updateItems(itemsWithIDs({"q"}), "recent");
    EXPECT_EQ(given->itemCount(), 4);

    // Only one viewer opens at a time; the next one stacks above the last.
    present("a");
    // The request for "a" is refused while the first transition is still queued. It has to be made
    // again after onFinished to get a viewer.
    EXPECT_EQ(viewer.transitions().size(), 1u);
    EXPECT_EQ(layer->count(), 1);
    given->callbacks().onFinished(first);
    // The row leaves the model at once, although the viewer object itself lives on until its
    // deferred deletion.
    EXPECT_EQ(layer->count(), 0);
    EXPECT_FALSE(layer->takesInput());
    const std::string second = present("a");
    ASSERT_EQ(layer->count(), 1);
    EXPECT_NE(layer->viewer(second), made.data());
    EXPECT_EQ(layer->viewer(second)->z(), 1002.0);
    // The finished viewer goes once the loop turns: its page controller may still be on the stack.
    QTest::qWait(0);
    // deleteLater only posts an event. Delivering it here makes sure the deletion has happened
    // before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(made);
}

TEST_F(ViewerLayerModelTest, TheViewersCallbacksDriveThePresenterAndRecordTheViewedItem) {
    const std::string id = present();
    ImmersiveViewerContext* given = context(id);
    ASSERT_NE(given, nullptr);
    // A viewer on screen records its first item.
    EXPECT_EQ(viewed(), "b");

    given->callbacks().onCurrentItemChanged(id, "c");
    EXPECT_EQ(viewer.transitions().front().itemID, "c");
    EXPECT_EQ(viewed(), "c");

    given->callbacks().onPageChanged("c");
    // A page change asks the grid to reveal the item only after revealDelay, so nothing is pending
    // until the scheduler has moved that far.
    EXPECT_FALSE(viewer.pendingReveal());
    viewerSteps.advance(ImmersivePresenter::revealDelay);
    ASSERT_TRUE(viewer.pendingReveal());
    EXPECT_EQ(viewer.pendingReveal()->itemID, "c");
    // Clearing by token empties the slot, so the reveal found after the next callback can only
    // come from the return request.
    viewer.clearReveal(viewer.pendingReveal()->token);

    given->callbacks().onReturnTargetRequested(id, "a");
    // A return target is revealed without an advance, unlike a page change, since the picture
    // needs its cell in place to fly back to.
    ASSERT_TRUE(viewer.pendingReveal());
    EXPECT_EQ(viewer.pendingReveal()->itemID, "a");

    given->callbacks().onReturnStarted(id, "a");
    EXPECT_TRUE(viewer.hasReturningTransition());
    EXPECT_EQ(viewer.transitions().front().itemID, "a");
    // Starting the return already removes the record, before the viewer has finished. It also
    // calls the grid's callback once and drops the pending reveal for "a".
    EXPECT_FALSE(viewed());
    EXPECT_EQ(gridReturns, 1);
    EXPECT_FALSE(viewer.pendingReveal());

    QSignalSpy asked(layer.get(), &ImmersiveLayerModel::metadataRequested);
    const VessaPlaybackResources staged{"/tmp/s/photo.heic", "/tmp/s/video.mov"};
    // The request carries the item, its local file and the staged pair together. The second
    // request below passes neither file nor pair and must not inherit them from this one.
    given->callbacks().onShowMetadata(itemNamed("a", "a.vessa"), std::filesystem::path("/cache/a.vessa"), staged);
    EXPECT_EQ(asked.count(), 1);
    ASSERT_TRUE(layer->metadataRequest());
    EXPECT_EQ(layer->metadataRequest()->item.id, "a");
    EXPECT_EQ(layer->metadataRequest()->localURL, std::filesystem::path("/cache/a.vessa"));
    ASSERT_TRUE(layer->metadataRequest()->vessaResources);
    EXPECT_EQ(layer->metadataRequest()->vessaResources->videoURL, staged.videoURL);
    // Nothing of an earlier item is kept.
    given->callbacks().onShowMetadata(itemNamed("c"), std::nullopt, std::nullopt);
    EXPECT_EQ(layer->metadataRequest()->item.id, "c");
    EXPECT_FALSE(layer->metadataRequest()->localURL);
    EXPECT_FALSE(layer->metadataRequest()->vessaResources);

    given->callbacks().onFinished(id);
    EXPECT_TRUE(viewer.transitions().empty());
    EXPECT_FALSE(viewer.session());
    EXPECT_EQ(layer->count(), 0);
    EXPECT_FALSE(viewed());

    // A viewer the layer let go of changes nothing any more.
    const std::string next = present("a");
    // The old context is still alive here, because its deletion waits for the event loop and the
    // loop has not turned since onFinished. It passes the id of the new viewer, so a valid id
    // alone is not enough: calls from a released context must leave the new transition on "a".
    given->callbacks().onCurrentItemChanged(next, "c");
    given->callbacks().onFinished(next);
    EXPECT_EQ(viewer.transitions().size(), 1u);
    EXPECT_EQ(viewer.transitions().front().itemID, "a");
    EXPECT_EQ(viewed(), "a");
}

TEST_F(ViewerLayerModelTest, NothingIsRecordedForAnotherAccount) {
    // The earlier layer goes first, so that one layer alone answers the presenter when the next
    // viewer opens.
    layer.reset();
    openWindow("scene-acct-2");
    // The window's restoration now belongs to acct-2 while the sharing model keeps the account it
    // signed in with. This mismatch is what has to stop the recording.
    restoration->restoration().activate("acct-2");
    layer = std::make_unique<ImmersiveLayerModel>(viewer, restoration->restoration(), viewerSteps);
    layer->setShareModel(model.get());
    layerChecks.watch({layer.get()});
    // The whole snapshot is compared, not just the viewed item, after paging and again after the
    // return and the finish. The viewer itself still opens and ends as usual.
    const SceneSnapshot before = snapshot();

    const std::string id = present();
    ASSERT_NE(context(id), nullptr);
    context(id)->callbacks().onCurrentItemChanged(id, "c");
    EXPECT_EQ(snapshot(), before);
    context(id)->callbacks().onReturnStarted(id, "c");
    context(id)->callbacks().onFinished(id);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(viewer.session());
}

TEST_F(ViewerLayerModelTest, AResetClosesEveryViewerAtOnce) {
    const std::string id = present();
    ASSERT_EQ(layer->count(), 1);
    // The spy starts after the viewer has opened, so the single signal it counts is the change
    // back to taking no input.
    QSignalSpy input(layer.get(), &ImmersiveLayerModel::takesInputChanged);
    viewer.reset();
    EXPECT_EQ(layer->count(), 0);
    EXPECT_FALSE(layer->takesInput());
    EXPECT_EQ(input.count(), 1);
    EXPECT_EQ(layer->viewer(id), nullptr);
    // The closed viewer's controller ending afterwards changes nothing.
    EXPECT_EQ(viewed(), "b");
}

TEST(ViewerChromeRulesTest, TheDisplayedIndexStaysInsideTheList) {
    struct Row {
        int currentIndex;
        std::size_t count;
        int displayed;
    };
    // Indexes are clamped to the list: -1 of 3 gives 0, and 3 or 99 of 3 give 2, the last. An
    // empty list has no valid index and gives 0, so a caller must check the count before using the
    // result.
    const std::vector<Row> rows = {{-1, 3, 0}, {0, 3, 0}, {2, 3, 2}, {3, 3, 2}, {99, 3, 2}, {0, 0, 0}, {5, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(PhotosImmersiveViewerModel::displayedIndex(row.currentIndex, row.count), row.displayed)
            << row.currentIndex << " of " << row.count;
    }
}

TEST(ViewerChromeRulesTest, OnlyAVideoThatIsNoArchiveGetsTheTransportOnceItsPlayerIsThere) {
    struct Row {
        const char* name;
        ZorvaneShareItem item;
        bool hasPlayer;
        bool shows;
    };
    // Either the mime type or the file extension is enough to make a video, and letter case does
    // not matter. The archive extension outweighs a video mime type, so a pair with a player still
    // gets no transport.
    const std::vector<Row> rows = {
        {"video with its player", itemNamed("v", "clip.mov", "video/quicktime"), true, true},
        {"video by its name alone", itemNamed("v", "clip.MP4"), true, true},
        {"video before its player", itemNamed("v", "clip.mov", "video/quicktime"), false, false},
        {"archive", itemNamed("v", "pair.vessa", "video/quicktime"), true, false},
        {"archive in capitals", itemNamed("v", "PAIR.VESSA", "video/quicktime"), true, false},
        {"archive in mixed case", itemNamed("v", "Pair.Vessa", "video/mp4"), true, false},
        {"still", itemNamed("p", "photo.jpg", "image/jpeg"), true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PhotosImmersiveViewerModel::showsVideoTransport(row.item, row.hasPlayer), row.shows) << row.name;
    }
}

// The chrome follows the bridge as the controller pages, loads a player and the list changes.
TEST(ViewerChromeRulesTest, TheViewersChromeFollowsTheBridgeAndTheList) {
    ManualStepScheduler steps;
    std::vector<ZorvaneShareItem> items = {itemNamed("p", "photo.jpg", "image/jpeg"),
                                           itemNamed("v", "clip.mov", "video/quicktime"),
                                           itemNamed("x", "pair.vessa", "video/quicktime")};
    // Created with new and never deleted here, because the model below becomes its parent and
    // destroys it.
    auto* context = new ImmersiveViewerContext("t1", "v", QRectF(), items, {}, nullptr, steps, {});
    PhotosImmersiveViewerModel chrome(context, 4);
    EXPECT_EQ(chrome.z(), 1004.0);
    EXPECT_EQ(context->parent(), &chrome);
    // The context opens on "v", the second of three items. No player is set yet, so the transport
    // is still hidden.
    EXPECT_EQ(chrome.displayedIndex(), 1);
    EXPECT_FALSE(chrome.showsVideoTransport());

    QSignalSpy transport(&chrome, &PhotosImmersiveViewerModel::showsVideoTransportChanged);
    QMediaPlayer player;
    context->bridge()->setVideoPlayer(&player);
    EXPECT_TRUE(chrome.showsVideoTransport());
    EXPECT_EQ(chrome.currentItem()->id, "v");
    // The archive has a player for its motion, but no transport.
    context->bridge()->setCurrentIndex(2);
    EXPECT_FALSE(chrome.showsVideoTransport());
    context->bridge()->setCurrentIndex(7);
    EXPECT_EQ(chrome.displayedIndex(), 2);
    // The two changes are on with the player and off at the archive. Going from index 2 to 7 still
    // displays the archive, so it adds no signal.
    EXPECT_EQ(transport.count(), 2);
    // The list shrinks under a stale index: the chrome names the last item.
    context->update({items[0], items[1]}, {});
    // The bridge still says 7, which two items clamp to 1. That is the video again, and its player
    // was never removed, so the transport comes back without a new player.
    EXPECT_EQ(chrome.displayedIndex(), 1);
    EXPECT_TRUE(chrome.showsVideoTransport());
    context->bridge()->clearMedia();
    EXPECT_FALSE(chrome.showsVideoTransport());
    context->update({}, {});
    // With no items the index is still 0, so currentItem() being null is what tells an empty list
    // from a first item.
    EXPECT_EQ(chrome.displayedIndex(), 0);
    EXPECT_EQ(chrome.currentItem(), nullptr);

    chrome.setInteractive(true);
    // Leaving is final: it switches interaction off, and a later setInteractive(true) cannot bring
    // it back while the viewer fades out.
    chrome.setLeaving();
    EXPECT_FALSE(chrome.interactive());
    chrome.setInteractive(true);
    EXPECT_FALSE(chrome.interactive());
}

TEST_F(ViewerLayerModelTest, TheLayerTakesInputOnlyWhileATransitionIsQueuedAndTheHiddenChromeNone) {
    showLayer();
    const QPointF middle(200, 150);
    clickAndWheelAt(middle);
    // With no viewer queued, the click and the wheel both pass through the layer to the mouse area
    // below.
    EXPECT_EQ(reachedBelow(), 2);

    const std::string id = present();
    ASSERT_TRUE(harness->waitFor([&] { return harness->find("viewer.back") != nullptr; }));
    QQuickItem* back = harness->item("viewer.back");
    QQuickItem* chrome = harness->item("viewer.chrome");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(back);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Back");
    EXPECT_EQ(harness->item("viewer." + QString::fromStdString(id))->z(), 1001.0);
    // The presented items have neither a name nor a mime type, so none counts as a video and the
    // transport's slot stays hidden.
    EXPECT_FALSE(harness->item("viewer.transportSlot")->isVisible());

    clickAndWheelAt(middle);
    // The total is still 2, so the open viewer has kept both events from the area below.
    EXPECT_EQ(reachedBelow(), 2);
    // The viewer's controller shows the chrome once its opening ends; hide it again.
    QQuickItem* controller = harness->item("immersive.controller");
    // Hiding the chrome any earlier would be undone when the opening ends and the controller shows
    // it.
    ASSERT_TRUE(harness->waitFor([&] { return controller->property("openingCompleted").toBool(); }));
    context(id)->bridge()->setChromeVisible(false);
    ASSERT_TRUE(harness->waitFor([&] { return chrome->opacity() == 0; }));
    // Hidden, the chrome's back button takes no click: nothing dismisses.
    int dismissed = 0;
    // The action merely counts, so a click on the back button leaves the viewer open and the same
    // chrome can be hidden, shown and hidden again.
    context(id)->bridge()->setDismissAction([&] { ++dismissed; });
    harness->click(back);
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(chrome->opacity(), 0);
    // The click on the hidden button must not fall through to the mouse area either, so the total
    // stays at 2.
    EXPECT_EQ(reachedBelow(), 2);
    harness->screenshot(QStringLiteral("viewer-layer-chrome-hidden"));

    context(id)->bridge()->setChromeVisible(true);
    ASSERT_TRUE(harness->waitFor([&] { return chrome->opacity() == 1; }));
    harness->click(back);
    EXPECT_EQ(dismissed, 1);
    harness->screenshot(QStringLiteral("viewer-layer-chrome-shown"));
    context(id)->bridge()->setChromeVisible(false);
    ASSERT_TRUE(harness->waitFor([&] { return chrome->opacity() == 0; }));
    harness->click(back);
    // Still 1 from the click on the visible button, so hiding the chrome again also takes the
    // button out of use after it has worked once.
    EXPECT_EQ(dismissed, 1);

    context(id)->callbacks().onFinished(id);
    // The QML items go some time after the model's row, so the next click waits until the back
    // button no longer exists.
    ASSERT_TRUE(harness->waitFor([&] { return harness->find("viewer.back") == nullptr; }));
    clickAndWheelAt(middle);
    // The first pair of events gave 2 and this pair adds 2, while nothing sent during the viewer's
    // life was counted.
    EXPECT_EQ(reachedBelow(), 4);
}
