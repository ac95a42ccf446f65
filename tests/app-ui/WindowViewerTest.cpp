// The window's viewer over the real sharing model and test server: it closes at once, calling
// none of the grid's actions, when a navigation request is applied to the window and when the
// account's generation changes (a sign-out).
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/ui/SceneWindowModel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

const std::string sceneID = "5D2A3C4E-1F60-4B7A-9C8D-0E1F2A3B4C5D";

class WindowViewerTest : public ShareModelFixture {
protected:
    ~WindowViewerTest() override { window.reset(); }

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
        IOSImmersivePresenting::OpenRequest request;
        request.scope = "photos";
        request.restorationKey = "photos";
        for (const char* id : {"a", "b"}) {
            ZorvaneShareItem item;
            item.id = id;
            request.items.push_back(item);
        }
        request.itemID = "b";
        request.openingSourceRect = QRectF(10, 10, 80, 80);
        request.onReturnStarted = [this] { ++gridActions; };
        request.onDeleted = [this](const ZorvaneShareItem&) { ++gridActions; };
        window->viewerPresenter().open(std::move(request));
        ASSERT_TRUE(window->viewerPresenter().isPresenting(std::string("photos")));
    }

    KestruneIntentNavigation intents;
    std::unique_ptr<IOSShareViewModel> model;
    std::unique_ptr<SceneWindowModel> window;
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
         [&] { intents.post(KestruneIntentNavigation::Section{IOSRestorationSection::collections}, sceneID); }},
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
        IOSImmersiveViewerPresenter& viewer = window->viewerPresenter();
        EXPECT_TRUE(viewer.transitions().empty());
        EXPECT_FALSE(viewer.session());
        EXPECT_FALSE(viewer.hasTransitions());
        EXPECT_FALSE(viewer.isPresenting(std::string("b"), std::string("photos")));
        EXPECT_EQ(gridActions, 0);
    }
}
