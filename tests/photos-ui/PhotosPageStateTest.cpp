// The Photos page's model beside its load: opening the viewer, the columns it keeps, the cells it
// hands the grid, and what signing out clears.
#include "PhotosRootFixture.hpp"

#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "support/HangGuard.hpp"

#include <QTest>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

class PhotosPageStateTest : public PhotosRootFixture {};

TEST_F(PhotosPageStateTest, AClickOpensFromTheCellsFrameOrAFallbackSquare) {
    addPhoto("a");
    addPhoto("b");
    openWindow("scene");
    loadedPage();
    struct Row {
        std::string name;
        std::optional<QRectF> frame;
        double columns;
        QRectF opening;
    };
    const std::vector<Row> rows = {
        {"the cell's frame", QRectF(10, 20, 70, 70), 5, QRectF(10, 20, 70, 70)},
        {"a frame 1 point wide: a column's square", QRectF(10, 20, 1, 70), 5, QRectF(156, 383, 78, 78)},
        {"no frame, ten columns: at least 48", std::nullopt, 10, QRectF(171, 398, 48, 48)},
        {"no frame, two columns: half the width", std::nullopt, 2, QRectF(97.5, 324.5, 195, 195)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        presenter.opens.clear();
        presenter.updateFrames("photos", row.frame ? ImmersivePresenting::Frames{{"b", *row.frame}}
                                                   : ImmersivePresenting::Frames{});
        page->columnZoom().restoreColumns(row.columns);
        page->openViewer(QStringLiteral("b"));
        ASSERT_EQ(presenter.opens.size(), 1u);
        EXPECT_EQ(presenter.opens[0].openingSourceRect, row.opening);
        EXPECT_EQ(presenter.opens[0].itemID, "b");
        EXPECT_TRUE(page->viewerPresenting());
        // A second click while the viewer is up opens nothing.
        page->openViewer(QStringLiteral("a"));
        EXPECT_EQ(presenter.opens.size(), 1u);
        presenter.finish();
        EXPECT_FALSE(page->viewerPresenting());
    }
    // An item no longer listed opens nothing.
    presenter.opens.clear();
    page->openViewer(QStringLiteral("gone"));
    EXPECT_TRUE(presenter.opens.empty());
}

TEST_F(PhotosPageStateTest, TheViewersCallbacksReloadAndCommitTheColumns) {
    addPhoto("a");
    openWindow("scene");
    loadedPage();
    page->openViewer(QStringLiteral("a"));
    ASSERT_EQ(presenter.opens.size(), 1u);

    // A deletion in the viewer reloads the list.
    addPhoto("new");
    const std::size_t before = photoRequests();
    presenter.deleteItem(page->items().front());
    waitIdle();
    EXPECT_EQ(photoRequests(), before + 1);
    EXPECT_EQ(page->itemCount(), 2);

    // A column change still springing when the viewer returns is committed and kept by the window.
    presenter.finish();
    page->columnZoom().columnStep(1);
    EXPECT_TRUE(page->ignoresTaps());
    page->openViewer(QStringLiteral("a"));
    presenter.startReturn();
    EXPECT_EQ(page->settledColumns(), 6);
    EXPECT_FALSE(page->ignoresTaps());
    EXPECT_EQ(snapshot().photoColumns, 6);
    presenter.finish();
}

TEST_F(PhotosPageStateTest, SettledColumnsAreKeptByTheWindowAndShapeTheCells) {
    for (const char* id : {"a", "b", "c", "d", "e", "f", "g"}) addPhoto(id);
    addPhoto("v", "file", "video/mp4");
    openWindow("scene", false, [](SceneSnapshot& snapshot) { snapshot.photoColumns = 3; });
    loadedPage();
    EXPECT_EQ(page->settledColumns(), 3);
    EXPECT_EQ(page->columns(), 3);
    // 8 items in rows of 3: one empty cell first, so the newest ends the last row.
    PhotosItemListModel& cells = *page->cells();
    ASSERT_EQ(cells.rowCount(), 9);
    EXPECT_TRUE(cells.data(cells.index(0), PhotosItemListModel::IsPlaceholderRole).toBool());
    EXPECT_TRUE(cells.data(cells.index(0), PhotosItemListModel::ItemRole).toMap().isEmpty());
    EXPECT_EQ(cells.data(cells.index(1), PhotosItemListModel::ItemIDRole).toString(), "a");
    EXPECT_TRUE(cells.data(cells.index(8), PhotosItemListModel::IsVideoRole).toBool());
    // A cell's item gives a preview every field it reads.
    for (int row = 1; row < cells.rowCount(); ++row) {
        const auto item = zorvaneShareItemFromVariant(cells.data(cells.index(row), PhotosItemListModel::ItemRole).toMap());
        const auto& listed = page->items()[std::size_t(row - 1)];
        EXPECT_EQ(item.id, listed.id);
        EXPECT_EQ(item.kind, listed.kind);
        EXPECT_EQ(item.name, listed.name);
        EXPECT_EQ(item.mime, listed.mime);
        EXPECT_EQ(item.size, listed.size);
        EXPECT_EQ(item.previewRevision, 3);
    }

    page->columnZoom().columnStep(1);
    EXPECT_EQ(snapshot().photoColumns, 3);  // not while it springs
    scheduler.advance(200ms);
    EXPECT_EQ(snapshot().photoColumns, 4);
    EXPECT_EQ(cells.rowCount(), 8);  // rows of 4 need no empty cell

    // Another account's window keeps its own count.
    restoration->restoration().activate("acct-2");
    page->columnZoom().columnStep(2);
    scheduler.advance(200ms);
    EXPECT_EQ(page->settledColumns(), 6);
    EXPECT_NE(snapshot().photoColumns, 6);
}

// A reload's list is made ready away from the page and then taken over whole: whatever the new
// list, the cells, their lookups, the ids the grid reads and the selection all follow it at once.
TEST_F(PhotosPageStateTest, AReloadedListReplacesTheCellsLookupsAndSelectionTogether) {
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "One");
    for (const char* id : {"a", "b", "c", "d"}) addPhoto(id);
    for (const char* id : {"b", "d"}) library().addItemToPersonalAlbum("a1", id);
    openWindow("scene");
    loadedPage();
    page->setSelecting(true);
    page->setSelected({"a", "d"});
    struct Row {
        std::string name;
        std::function<void()> change;
        std::vector<std::string> shown;
        std::set<std::string> selected;
    };
    const std::vector<Row> rows = {
        {"the same list again", [&] { page->requestReload(); }, {"a", "b", "c", "d"}, {"a", "d"}},
        {"saved order: reversed", [&] { page->chooseSort(ZorvaneLibrarySort::saved); }, {"d", "c", "b", "a"}, {"a", "d"}},
        {"an album: two leave", [&] { page->applyAlbumFilter(LibraryAlbumFilter{"p:a1"}); }, {"d", "b"}, {"d"}},
        {"the album off: they come back unselected", [&] { page->applyAlbumFilter(LibraryAlbumFilter{}); },
         {"d", "c", "b", "a"}, {"d"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        // A new order is stored on the server before the page loads again.
        ASSERT_TRUE(waitFor([&] { return shownIDs() == row.shown && !page->loading(); }));
        waitIdle();
        EXPECT_EQ(page->selectionOrder(), row.shown);
        EXPECT_EQ(page->selected(), row.selected);
        QStringList shown;
        for (const auto& id : row.shown) shown.append(QString::fromStdString(id));
        EXPECT_EQ(page->selectionOrderList(), shown);
        PhotosItemListModel& cells = *page->cells();
        const int first = int(cells.leadingPlaceholders());
        for (std::size_t i = 0; i < row.shown.size(); ++i) {
            const QString id = QString::fromStdString(row.shown[i]);
            EXPECT_EQ(cells.rowOf(id), first + int(i)) << row.shown[i];
            EXPECT_EQ(cells.itemIDAt(first + int(i)), id);
            EXPECT_EQ(cells.data(cells.index(first + int(i)), PhotosItemListModel::SelectionMarkRole).toString(),
                      row.selected.contains(row.shown[i]) ? "checkmark.circle.fill" : "circle");
        }
    }
    // A tap with everything selected takes out the one item and puts it back.
    page->setSelected({"a", "b", "c", "d"});
    page->tapItem("c");
    EXPECT_EQ(page->selected(), (std::set<std::string>{"a", "b", "d"}));
    page->tapItem("c");
    EXPECT_EQ(page->selected(), (std::set<std::string>{"a", "b", "c", "d"}));
}

TEST_F(PhotosPageStateTest, SigningOutClearsTheLibraryButKeepsTheChoices) {
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "One");
    addPhoto("a");
    addPhoto("b");
    library().addItemToPersonalAlbum("a1", "a");
    openWindow("scene", true, [](SceneSnapshot& snapshot) { snapshot.photoSort = "saved"; });
    loadedPage();
    page->setSelecting(true);
    page->setSelected({"a", "b"});
    page->setShowingTargetPicker(true);
    page->setShowingContextShare(true);
    page->setCreatedLink(ZorvaneShareCreatedDownloadLink{});
    page->setError("Something failed.");
    ASSERT_TRUE(page->bootstrap());
    ASSERT_TRUE(page->target());

    // Items that leave the list leave the selection.
    page->applyAlbumFilter(LibraryAlbumFilter{"p:a1"});
    waitIdle();
    EXPECT_EQ(page->selectionOrder(), std::vector<std::string>{"a"});
    EXPECT_EQ(page->selected(), std::set<std::string>{"a"});

    model->resetToSignedOut();
    EXPECT_TRUE(page->items().empty());
    EXPECT_EQ(page->cells()->rowCount(), 0);
    EXPECT_FALSE(page->bootstrap());
    EXPECT_TRUE(page->albumFilterTokens().empty());
    EXPECT_FALSE(page->albumFilterAccountID());
    EXPECT_TRUE(page->selected().empty());
    EXPECT_FALSE(page->selecting());
    EXPECT_EQ(presenter.resets, 1u);
    EXPECT_FALSE(page->showingTargetPicker());
    EXPECT_FALSE(page->isShowingContextShare());
    EXPECT_FALSE(page->createdLink());
    EXPECT_FALSE(page->loading());
    EXPECT_FALSE(page->hasError());
    // What the user chose stays.
    EXPECT_EQ(page->sort(), ZorvaneLibrarySort::saved);
    EXPECT_TRUE(page->target());
    // The stored filter is the account's, not the page's.
    EXPECT_EQ(loadAlbumFilter("acct-1", defaults), LibraryAlbumFilter{"p:a1"});
}

TEST_F(PhotosPageStateTest, AFilterThatCannotBeStoredStaysForThePage) {
    library().setPersonalVault("vault", "a1");
    library().addPersonalAlbum("a1", "One");
    addPhoto("a");
    addPhoto("b");
    library().addItemToPersonalAlbum("a1", "a");
    openWindow("scene");
    loadedPage();
    // The settings file's folder is a file: nothing can be written there.
    UserDefaults unwritable(roots.root() / "defaults.json" / "inside.json");
    page = std::make_unique<PhotosRootModel>(*model, *restoration, presenter, unwritable, &scheduler);
    page->appear();
    waitIdle();
    page->applyAlbumFilter(LibraryAlbumFilter{"p:a1"});
    waitIdle();
    EXPECT_FALSE(page->hasError());
    EXPECT_EQ(page->albumFilterTokens(), LibraryAlbumFilter{"p:a1"});
    EXPECT_EQ(shownIDs(), std::vector<std::string>{"a"});
}

TEST_F(PhotosPageStateTest, TheFirstLoadAndAnEmptyLibraryEachSayWhatIsGoingOn) {
    openWindow("scene");
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/photos", {TestFault::hold(gate)});
    makePage();
    EXPECT_FALSE(page->showsFirstLoad());
    EXPECT_FALSE(page->showsEmptyLibrary());
    page->appear();
    EXPECT_TRUE(page->showsFirstLoad());
    gate->release();
    waitIdle();
    EXPECT_FALSE(page->showsFirstLoad());
    EXPECT_TRUE(page->showsEmptyLibrary());
    // A failed load says so on its own line instead.
    server.http().script("GET", "/api/library/photos", {TestFault::answer(500, "{}")}, true);
    page->requestReload();
    waitAdvancing([&] { return !page->loading() && !model->hasRunningWork(); });
    EXPECT_TRUE(page->hasError());
    EXPECT_FALSE(page->showsEmptyLibrary());
}

TEST(QtDelayedStepSchedulerTest, RunsStepsInTimeOrderUnlessVoidedOrGone) {
    std::vector<std::string> ran;
    auto scheduler = std::make_unique<QtDelayedStepScheduler>();
    DelayedStep later = scheduler->schedule(30ms, [&] { ran.push_back("later"); });
    DelayedStep now = scheduler->schedule(0ms, [&] { ran.push_back("now"); });
    DelayedStep voided = scheduler->schedule(0ms, [&] { ran.push_back("voided"); });
    voided.cancel();
    {
        DelayedStep dropped = scheduler->schedule(0ms, [&] { ran.push_back("dropped"); });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, kestrune::testing::kHangGuardMs));
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "later"}));

    // A step whose scheduler is gone never runs, though a later one of another scheduler does.
    DelayedStep orphan = scheduler->schedule(0ms, [&] { ran.push_back("orphan"); });
    scheduler.reset();
    QtDelayedStepScheduler other;
    DelayedStep sentinel = other.schedule(0ms, [&] { ran.push_back("sentinel"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, kestrune::testing::kHangGuardMs));
    EXPECT_EQ(ran.back(), "sentinel");
}

}  // namespace
