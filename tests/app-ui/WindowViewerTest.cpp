// The window's viewer over the real sharing model and test server: it closes at once, calling
// none of the grid's actions, when a navigation request is applied to the window and when the
// account's generation changes (a sign-out); its layer lies over the whole window, the section bar
// steps aside while it shows a Photos item, and it records the item shown in the window's snapshot.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

const std::string sceneID = "5D2A3C4E-1F60-4B7A-9C8D-0E1F2A3B4C5D";

class WindowViewerTest : public ShareModelFixture {
protected:
    ~WindowViewerTest() override {
        harness.reset();
        window.reset();
    }

    // Signed in as acct-1, bound and active.
    void open() {
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        saveSession("acct-1");
        model = makeModel();
        window = std::make_unique<SceneWindowModel>(roots.root() / "restoration", &intents);
        window->setShareModel(*model);
        window->adoptSceneIdentifier(QString::fromStdString(sceneID));
        window->setScenePhase(SceneWindowModel::ScenePhase::active);
        ASSERT_TRUE(waitAdvancing([&] { return model->isConnected() && !model->isBusy(); }));
    }
    // A viewer queued on item "b" of the Photos grid.
    void present() {
        ImmersivePresenting::OpenRequest request;
        request.scope = "photos";
        for (const char* id : {"a", "b"}) {
            ZorvaneShareItem item;
            item.id = id;
            request.items.push_back(item);
        }
        request.itemID = "b";
        request.fallbackRect = QRectF(10, 10, 80, 80);
        request.onReturnStarted = [this] { ++gridActions; };
        request.onDeleted = [this](const ZorvaneShareItem&) { ++gridActions; };
        window->viewerPresenter().open(std::move(request));
        ASSERT_TRUE(window->viewerPresenter().isPresenting(std::string("photos")));
        ASSERT_EQ(window->viewerLayer()->count(), 1);
    }
    ImmersiveViewerContext* shownContext() const {
        const auto viewers = window->viewerLayer()->viewers();
        return viewers.empty() ? nullptr : viewers.front()->context();
    }
    std::optional<std::string> viewed() const {
        const auto& items = window->restoration()->restoration().snapshot().viewedItems;
        const auto found = items.find("photos");
        return found == items.end() ? std::nullopt : std::optional(found->second);
    }

    KestruneIntentNavigation intents;
    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<SceneWindowModel> window;
    std::unique_ptr<QmlTestHarness> harness;
    int gridActions = 0;
};

}  // namespace

TEST_F(WindowViewerTest, AnAppliedNavigationRequestOrASignOutClosesTheViewerAtOnce) {
    struct Row {
        std::string name;
        std::function<void()> act;
    };
    // In this order: a request is applied only while signed in.
    const std::vector<Row> rows = {
        {"a navigation request",
         [&] { intents.post(KestruneIntentNavigation::Section{RestorationSection::collections}, sceneID); }},
        {"a sign-out", [&] { model->resetToSignedOut(); }},
    };
    open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        present();
        const qint64 revision = window->restoration()->presentationRevision();
        const quint64 generation = model->accountGeneration();
        row.act();
        ASSERT_TRUE(waitAdvancing([&] {
            return window->restoration()->presentationRevision() != revision || model->accountGeneration() != generation;
        }));
        ImmersiveViewerPresenter& viewer = window->viewerPresenter();
        EXPECT_TRUE(viewer.transitions().empty());
        EXPECT_FALSE(viewer.session());
        EXPECT_FALSE(viewer.hasTransitions());
        EXPECT_FALSE(viewer.isPresenting(std::string("b"), std::string("photos")));
        EXPECT_EQ(window->viewerLayer()->count(), 0);
        EXPECT_FALSE(window->viewerLayer()->takesInput());
        EXPECT_EQ(gridActions, 0);
    }
}

TEST_F(WindowViewerTest, TheLayerLiesOverTheSectionsAndTheBarAndRecordsTheItemShown) {
    open();
    harness = std::make_unique<QmlTestHarness>();
    ASSERT_TRUE(harness->load("SceneWindow", {{"viewModel", QVariant::fromValue(window.get())}}));
    window->selectSection(SceneWindowModel::Section::Photos);
    QQuickItem* layer = harness->item("viewerLayer");
    const QRectF whole(0, 0, harness->window()->width(), harness->window()->height());
    EXPECT_EQ(layer->mapRectToScene(QRectF(0, 0, layer->width(), layer->height())), whole);

    present();
    ImmersiveViewerContext* context = shownContext();
    ASSERT_NE(context, nullptr);
    const std::string id = context->instanceID();
    EXPECT_EQ(viewed(), "b");
    ASSERT_TRUE(harness->waitFor([&] { return harness->find("viewer.back") != nullptr; }));
    // A viewer of a Photos item puts the section bar out of the way: it takes no click.
    QQuickItem* sectionBar = harness->item("sectionBar");
    EXPECT_FALSE(sectionBar->isVisible());
    harness->click(harness->item("sectionButton.collections"));
    EXPECT_EQ(window->selectedSection(), SceneWindowModel::Section::Photos);

    context->callbacks().onCurrentItemChanged(id, "a");
    EXPECT_EQ(viewed(), "a");
    context->bridge()->setChromeVisible(true);
    QQuickItem* chrome = harness->item("viewer.chrome");
    ASSERT_TRUE(harness->waitFor([&] { return chrome->opacity() == 1; }));
    harness->screenshot("window-viewer-layer-up");

    context->callbacks().onReturnStarted(id, "a");
    EXPECT_FALSE(viewed());
    EXPECT_EQ(gridActions, 1);
    context->callbacks().onFinished(id);
    EXPECT_EQ(window->viewerLayer()->count(), 0);
    ASSERT_TRUE(harness->waitFor([&] { return harness->find("viewer.back") == nullptr; }));
    EXPECT_TRUE(sectionBar->isVisible());
    harness->click(harness->item("sectionButton.collections"));
    EXPECT_EQ(window->selectedSection(), SceneWindowModel::Section::Collections);
}
