// Each window keeps the shown Live Photo in step with what its Vessa page shows: the selected
// Live Photo while the page is in front with no task and no picker open, nothing otherwise.
#include "vessa-views-ui/VessaViewTestSupport.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/ui/SceneWindowModel.hpp"

#include <QDir>

#include <chrono>

namespace kestrune {
namespace {

using namespace kestrune::testing;
using namespace std::chrono_literals;
using Phase = SceneWindowModel::ScenePhase;
using WindowSection = SceneWindowModel::Section;

const QString windowID = QStringLiteral("5E0C2B7A-91D4-4F63-8A2E-6B17C0D9E384");

// A window over the archive workspace of the test's library, keeping a context of its own on a
// manual clock.
class LivePhotoContextWindow : public VessaViewTest {
protected:
    ~LivePhotoContextWindow() override {
        // The views go before the window's model, and that before the workspace.
        harness.reset();
        window.reset();
    }

    void makeWindow() {
        model = makeModel();
        window = std::make_unique<SceneWindowModel>(roots.root() / "restoration", &intents);
        window->setLivePhotoContext(context);
        window->setWorkspace(*model);
    }

    void loadWindow() {
        makeWindow();
        harness = std::make_unique<QmlTestHarness>();
        VessaPageModel::installImageProvider(harness->engine());
        ASSERT_NE(harness->load(QStringLiteral("SceneWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue(window.get())},
                                                              {QStringLiteral("workspace"), QVariant::fromValue(model.get())}}),
                  nullptr);
        window->adoptSceneIdentifier(windowID);
        window->setScenePhase(Phase::active);
    }

    // The Live Photo `id` selected on the Vessa page, as a pick in Photos leaves it once its task
    // sheet is closed.
    void selectThroughTheModel(const std::string& id) {
        model->prepareLivePhotoArchive(std::vector{id});
        ASSERT_TRUE(model->hasTask());
        model->closeTask();
        ASSERT_FALSE(model->hasTask());
    }

    KestruneLivePhotoEntity entityOf(const std::string& id, const std::string& name) const {
        return {id, name, Date{1622541600}};
    }
    KestruneLivePhotoContextOwnership ownedNow() const { return {windowID.toStdString(), clock.now()}; }

    ManualClock clock;
    KestruneLivePhotoContext context{clock};
    KestruneIntentNavigation intents;
    std::unique_ptr<SceneWindowModel> window;
};

TEST_F(LivePhotoContextWindow, OpeningThePickerOverTheSelectedLivePhotoWithdrawsItUntilItCloses) {
    const std::string id = addLivePhoto("IMG_0042.JPG");
    loadWindow();
    click(QStringLiteral("sectionButton.vessa"));
    ASSERT_TRUE(waitFor([&] { return window->selectedSection() == WindowSection::Vessa; }));
    EXPECT_TRUE(window->isLivePhotoContextVisible());
    EXPECT_EQ(context.entity(), std::nullopt) << "nothing selected yet";

    // Picked in Photos: while its task sheet is open the photo is not on show; closing it shows it.
    click(QStringLiteral("vessaHome.chooseFromPhotos"));
    pickInPicker(QStringLiteral("vessaHome.livePhotoPicker"), {id});
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    EXPECT_FALSE(window->isLivePhotoContextVisible());
    EXPECT_EQ(context.entity(), std::nullopt);
    clock.advance(7s);
    click(QStringLiteral("taskSheet.cancel"));
    ASSERT_TRUE(waitFor([&] { return !model->hasTask() && !sheetOpen(); }));
    EXPECT_EQ(context.entity(), entityOf(id, "IMG_0042.JPG"));
    EXPECT_EQ(context.ownership(), ownedNow());
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("kestrune.currentLivePhoto")); }));

    // The picker open over it: withdrawn.
    clock.advance(100s);
    QObject* picker = object(QStringLiteral("vessaHome.livePhotoPicker"));
    click(QStringLiteral("vessaHome.chooseFromPhotos"));
    ASSERT_TRUE(waitFor([&] { return picker->property("visible").toBool() && shown(QStringLiteral("pickerTile.0")); }));
    EXPECT_TRUE(window->isChoosingLivePhotos());
    EXPECT_FALSE(window->isLivePhotoContextVisible());
    EXPECT_EQ(context.entity(), std::nullopt);
    EXPECT_EQ(context.ownership(), KestruneLivePhotoContextOwnership{});
    const QImage open = harness->screenshot(QStringLiteral("live-photo-context-picker-open"));
    EXPECT_TRUE(showsItem(open, item(QStringLiteral("pickerCancel"))));

    // Closed without a pick: the same photo is on show again, selected from now.
    clock.advance(5s);
    click(QStringLiteral("pickerCancel"));
    ASSERT_TRUE(waitFor([&] { return !picker->property("visible").toBool(); }));
    EXPECT_FALSE(window->isChoosingLivePhotos());
    EXPECT_TRUE(window->isLivePhotoContextVisible());
    EXPECT_EQ(context.entity(), entityOf(id, "IMG_0042.JPG"));
    EXPECT_EQ(context.ownership(), ownedNow());
    const QImage closed = harness->screenshot(QStringLiteral("live-photo-context-picker-closed"));
    EXPECT_TRUE(showsItem(closed, item(QStringLiteral("kestrune.currentLivePhoto"))));

    // Another section withdraws it; back on Vessa it is shown again.
    click(QStringLiteral("sectionButton.photos"));
    ASSERT_TRUE(waitFor([&] { return window->selectedSection() == WindowSection::Photos; }));
    EXPECT_FALSE(window->isLivePhotoContextVisible());
    EXPECT_EQ(context.entity(), std::nullopt);
    click(QStringLiteral("sectionButton.vessa"));
    ASSERT_TRUE(waitFor([&] { return window->selectedSection() == WindowSection::Vessa; }));
    EXPECT_EQ(context.entity(), entityOf(id, "IMG_0042.JPG"));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join(QLatin1Char('\n')).toStdString();
}

TEST_F(LivePhotoContextWindow, TheWindowsPhaseRefreshesWithdrawsOrKeepsItsLivePhoto) {
    const std::string first = addLivePhoto("First.JPG");
    const std::string second = addLivePhoto("Second.JPG");
    makeWindow();
    // Nothing is published before the window knows its identifier.
    window->setScenePhase(Phase::active);
    selectThroughTheModel(first);
    EXPECT_EQ(context.entity(), std::nullopt);
    window->adoptSceneIdentifier(windowID);
    window->selectSection(WindowSection::Vessa);
    EXPECT_EQ(context.entity(), entityOf(first, "First.JPG"));

    // Behind another window, still showing it: its selection counts from now.
    clock.advance(200s);
    window->setScenePhase(Phase::inactive);
    EXPECT_EQ(context.ownership(), ownedNow());
    // In front again with the same photo: the time stays.
    clock.advance(50s);
    window->setScenePhase(Phase::active);
    EXPECT_EQ(context.ownership().selectedAt, clock.now() - 50s);
    // Another photo selected: it takes over, timed now.
    clock.advance(10s);
    selectThroughTheModel(second);
    EXPECT_EQ(context.entity(), entityOf(second, "Second.JPG"));
    EXPECT_EQ(context.ownership(), ownedNow());

    // In the background on another section nothing happens; active there, it is withdrawn.
    window->setScenePhase(Phase::background);
    window->restoration()->restoration().select(RestorationSection::photos);
    EXPECT_EQ(context.entity(), entityOf(second, "Second.JPG"));
    window->setScenePhase(Phase::active);
    EXPECT_EQ(context.entity(), std::nullopt);

    // A file handed over withdraws it too, though it opens the Vessa section.
    window->selectSection(WindowSection::Vessa);
    EXPECT_EQ(context.entity(), entityOf(second, "Second.JPG"));
    window->openPaths({QString::fromStdString((roots.root() / "Downloads" / "a.zip").string())});
    EXPECT_EQ(context.entity(), std::nullopt);
}

TEST_F(LivePhotoContextWindow, AClosedWindowGivesUpOnlyItsOwnLivePhoto) {
    const std::string id = addLivePhoto();
    makeWindow();
    window->setScenePhase(Phase::active);
    window->adoptSceneIdentifier(windowID);
    window->selectSection(WindowSection::Vessa);
    selectThroughTheModel(id);
    ASSERT_TRUE(context.entity());

    // Another window took it over: closing this one leaves it alone.
    context.update(entityOf("other", "Other.JPG"), "another window");
    window.reset();
    EXPECT_EQ(context.entity(), entityOf("other", "Other.JPG"));

    makeWindow();
    window->setScenePhase(Phase::active);
    window->adoptSceneIdentifier(windowID);
    window->selectSection(WindowSection::Vessa);
    selectThroughTheModel(id);
    ASSERT_EQ(context.ownership().sceneID, windowID.toStdString());
    window.reset();
    EXPECT_EQ(context.entity(), std::nullopt);
    EXPECT_EQ(context.ownership(), KestruneLivePhotoContextOwnership{});
}

}  // namespace
}  // namespace kestrune
