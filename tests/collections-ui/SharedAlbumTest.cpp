// A shared album's screen offscreen, its real model signed in to the test server, clicked as a user
// would: the space selected once the sharing model is idle, the role that gates upload, cover and
// delete, the cover and the delete through its dialog, the additions to a personal album, the
// cover and refresh held off while another operation runs, an addition answered after the next
// item was chosen, refused links, and the reload after the viewer deleted an item.
#include "AlbumScreenFixture.hpp"

#include "collections/ui/SharedAlbumModel.hpp"
#include "support/PhotoImportSources.hpp"

#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class SharedAlbumTest : public AlbumScreenFixture {
protected:
    // The view holds a raw pointer to the album model, so it goes before the model. The server
    // stops after both are gone.
    ~SharedAlbumTest() override {
        harness.reset();
        album.reset();
        server.http().stop();
    }

    // Photos q1, q2 and q3 in the shared album "Trips" (g-1, edited by the user).
    void SetUp() override {
        AlbumScreenFixture::SetUp();
        for (const std::string id : {"q1", "q2", "q3"}) addTo("g-1", id);
    }
    // Puts the item straight into the test server's library, so a space that is already listed
    // shows it after its next load.
    void addTo(const std::string& spaceID, const std::string& id) {
        library().addItem(spaceID, {{"id", id}, {"kind", "file"}, {"name", id + ".jpg"}, {"mime", "image/jpeg"}});
    }
    // The role is taken letter for letter, which lets a test pass "Owner" as well as "owner". The
    // result is a local description: the server needs a space with the same id for its items to
    // load.
    static ZorvaneShareSpace space(const std::string& id, const std::string& name, const std::string& role) {
        ZorvaneShareSpace made;
        made.id = id;
        made.name = name;
        made.kind = "album";
        made.role = role;
        return made;
    }
    // The old view is dropped before the assignment destroys the model it points to. A test may
    // therefore call this repeatedly, as the role test does for each of its rows.
    void show(const ZorvaneShareSpace& shown = space("g-1", "Trips", "editor")) {
        harness.reset();
        album = std::make_unique<SharedAlbumModel>(*model, *restoration, presenter, shown);
        modelChecks.watch({album->cells(), album->personalAlbumList()});
        // The fixture's plain pointer has to be set anew for each screen, because the album it
        // pointed to before has just been destroyed.
        screen = album.get();
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->load("SharedAlbumLibraryView", {{"viewModel", QVariant::fromValue(album.get())},
                                                                {"implicitWidth", 402},
                                                                {"implicitHeight", 600}}));
        harness->window()->requestActivate();
        // Qt Quick gives an item active focus only in an active window, and the delete dialog's
        // test waits for exactly that focus on Cancel.
        ASSERT_TRUE(QTest::qWaitForWindowActive(harness->window()));
    }
    // Shown, its space selected and listed, and the personal albums known.
    void showListed(const ZorvaneShareSpace& shown = space("g-1", "Trips", "editor")) {
        show(shown);
        // The expected count is read from the server, so this serves g-1 with three items and a
        // role space with one. For a space without items the count matches at once, and the
        // personal albums and the idle model are what is really waited for.
        ASSERT_TRUE(harness->waitFor([&] {
            return album->visibleItems().size() == library().spaceItems(shown.id).size() && album->hasPersonalAlbums() &&
                   !model->isBusy() && !model->hasRunningWork();
        }));
        // Cells appear after the model has its items. An empty space has no first id to ask for,
        // so the check also guards the index.
        if (!album->selectionOrder().empty()) {
            ASSERT_TRUE(harness->waitFor([&] { return cell(album->selectionOrder()[0]) != nullptr; }));
        }
    }
    // The button `name` of the open dialog `dialogName` (both personal-album dialogs name their
    // buttons alike); nullptr until shown.
    QQuickItem* dialogButton(const char* dialogName, const std::string& name) const {
        QObject* dialog = harness->root()->findChild<QObject*>(QString::fromLatin1(dialogName));
        // A Qt Quick Controls popup is "opened" once its enter transition is over, while "visible"
        // is already true during it. Returning nullptr until then makes the caller's waitFor try
        // again.
        if (!dialog || !dialog->property("opened").toBool()) return nullptr;
        // Its rows are laid out in the next polish; a click before it lands where they stood.
        if (QQuickTest::qIsPolishScheduled(harness->window())) return nullptr;
        // The search starts at this dialog's own content, so a button of the same name in the
        // other dialog cannot be returned.
        auto* content = dialog->property("contentItem").value<QQuickItem*>();
        return content ? findNamedItem(content, QString::fromStdString(name), true) : nullptr;
    }
    // The count runs over the whole test and is not reset by a new screen, so tests either expect
    // a total or note the count before the step they check.
    std::size_t spaceLoads(const std::string& spaceID) { return requests("GET", "/api/spaces/" + spaceID + "/items"); }

    std::unique_ptr<SharedAlbumModel> album;
};

}  // namespace

TEST_F(SharedAlbumTest, OpenedWhileBusyItSelectsItsSpaceOnceTheModelIsIdleAndOnlyOnce) {
    // The model has to be busy before the screen exists; otherwise the space would be selected as
    // soon as the screen opened.
    auto gate = holdAnOperation();
    show();
    // Nothing asked, nothing shown but the wait.
    ASSERT_TRUE(harness->waitFor([&] { return shown("album.loading"); }));
    // Checked after the loading indicator has appeared, so the screen has had its chance to send a
    // request too early.
    EXPECT_FALSE(album->didBeginActivation());
    EXPECT_EQ(spaceLoads("g-1"), 0u);
    EXPECT_EQ(album->title(), "Trips");
    gate->release();
    ASSERT_TRUE(harness->waitFor([&] { return album->visibleItems().size() == 3 && !model->isBusy(); }));
    EXPECT_EQ(model->selectedSpaceID(), std::optional<std::string>("g-1"));
    EXPECT_EQ(spaceLoads("g-1"), 1u);
    EXPECT_FALSE(shown("album.loading"));
    harness->screenshot("shared-album");

    // The model shows another space, selected elsewhere: this grid is empty, a later idle model
    // does not select this space again, and Refresh reloads the space the model shows.
    model->selectSpace(std::string("s-1"));
    // The switch to s-1 has to be complete before the grid is judged, as its items could otherwise
    // be a leftover of the old selection.
    ASSERT_TRUE(waitFor([&] { return !model->isBusy() && !model->hasRunningWork(); }));
    ASSERT_TRUE(harness->waitFor([&] { return album->visibleItems().empty(); }));
    EXPECT_TRUE(shown("album.empty"));
    // An operation held and released at once takes the model through busy and back to idle, the
    // same change that selected g-1 at the start. This time the selection has to stay on s-1.
    holdAnOperation()->release();
    ASSERT_TRUE(waitFor([&] { return !model->isBusy() && !model->hasRunningWork(); }));
    EXPECT_EQ(model->selectedSpaceID(), std::optional<std::string>("s-1"));
    const std::size_t before = spaceLoads("s-1");
    chooseFromToolbar("album.menu", "album.menu.refresh");
    ASSERT_TRUE(waitFor([&] { return spaceLoads("s-1") == before + 1 && !model->isBusy(); }));
    // Still the single load from the opening: neither the second idle moment nor Refresh has asked
    // for g-1 again.
    EXPECT_EQ(spaceLoads("g-1"), 1u);
    EXPECT_TRUE(album->visibleItems().empty());
}

TEST_F(SharedAlbumTest, OnlyOwnersAndEditorsByExactRoleUploadSetTheCoverAndDelete) {
    const QStringList everyone = {"Create Download Link", "Metadata", "Copy", "Share", "Add to Personal Album",
                                  "Add to Other Album"};
    // The last two rows differ from valid roles in letter case alone and must give no rights, so a
    // comparison that ignores case would fail here.
    const std::vector<std::tuple<std::string, bool>> rows = {
        {"owner", true}, {"editor", true}, {"viewer", false}, {"Owner", false}, {"EDITOR", false}};
    int n = 0;
    for (const auto& [role, mayChange] : rows) {
        // Every row gets its own space and photo, such as r-1 with r-1-photo, so no row sees the
        // items or the cover of another.
        const std::string id = "r-" + std::to_string(++n);
        libraries.addSpace("acct-1", id, "Role " + role, role, "album");
        addTo(id, id + "-photo");
        bool loaded = false;
        // The space was added behind the model's back, so the model has to load its spaces before
        // a screen can select the new one. The callback writes to a variable of this loop pass,
        // which is why the wait follows directly.
        model->loadSpaces([&](std::exception_ptr error) { loaded = !error; });
        ASSERT_TRUE(waitFor([&] { return loaded && !model->hasRunningWork(); }));
        showListed(space(id, "Role " + role, role));
        EXPECT_EQ(harness->item("album.add")->isEnabled(), mayChange) << role;
        // Unavailable, it looks so.
        EXPECT_EQ(harness->item("album.add")->opacity() < 1, !mayChange) << role;
        ASSERT_TRUE(openMenu(id + "-photo")) << role;
        // The lists are compared with their order: the two entries for owners and editors come
        // after the six that everyone gets.
        QStringList expected = everyone;
        if (mayChange) expected << "Set as Album Cover" << "Delete";
        EXPECT_EQ(menuTitles(), expected) << role;
        EXPECT_TRUE(entry("addToPersonalAlbum")->isEnabled()) << role;
        if (role == "viewer") harness->screenshot("shared-album-viewer-menu");
        if (role == "owner") harness->screenshot("shared-album-owner-menu");
        closeMenu();
    }
}

TEST_F(SharedAlbumTest, TheCoverChangesOnTheServerAndDeleteAsksFirstWithCancelAsTheDefault) {
    showListed();
    ASSERT_TRUE(openMenu("q2"));
    choose("setAlbumCover");
    // The server stores the cover before its answer is handled here. The second wait lets the
    // model finish, so the next menu opens on an idle screen.
    ASSERT_TRUE(waitFor([&] { return library().spaceCover("g-1") == std::optional<std::string>("q2"); }));
    ASSERT_TRUE(waitFor([&] { return !model->isBusy() && !model->hasRunningWork(); }));

    // Escape, like Cancel, deletes nothing.
    ASSERT_TRUE(openMenu("q2"));
    choose("delete");
    QQuickItem* cancel = harness->item("album.deleteDialog.cancel");
    // Being visible is not enough: the key press below goes to whatever has focus, so Cancel must
    // hold it first.
    ASSERT_TRUE(harness->waitFor([&] { return cancel->isVisible() && cancel->hasActiveFocus(); }));
    QObject* dialog = harness->root()->findChild<QObject*>(QStringLiteral("album.deleteDialog"));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Delete this item from Trips?"));
    harness->screenshot("shared-album-delete-dialog");
    // Return activates the focused Cancel button. The dialog closes, the target is cleared and the
    // server still has all three items.
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(harness->waitFor([&] { return !cancel->isVisible(); }));
    EXPECT_FALSE(album->deleteTarget());
    EXPECT_EQ(library().spaceItems("g-1").size(), 3u);

    ASSERT_TRUE(openMenu("q2"));
    choose("delete");
    QQuickItem* remove = harness->item("album.deleteDialog.delete");
    ASSERT_TRUE(harness->waitFor([&] { return remove->isVisible(); }));
    harness->click(remove);
    // The target is cleared by the click itself, without waiting for the server's answer.
    EXPECT_FALSE(album->deleteTarget());
    // First the server goes from three items to two, then the grid follows once the deletion has
    // been answered and the listing brought up to date.
    ASSERT_TRUE(waitFor([&] { return library().spaceItems("g-1").size() == 2u; }));
    ASSERT_TRUE(harness->waitFor([&] { return album->visibleItems().size() == 2 && !model->isBusy(); }));
    EXPECT_EQ(cell("q2"), nullptr);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(SharedAlbumTest, CoverAndRefreshShowDisabledWhileAnotherOperationRunsAndDeleteStaysOn) {
    showListed();
    // The gate keeps the model busy through both menus below, until it is released with the second
    // one still open.
    auto gate = holdAnOperation();
    ASSERT_TRUE(openMenu("q1"));
    EXPECT_FALSE(entry("setAlbumCover")->isEnabled());
    EXPECT_TRUE(entry("delete")->isEnabled());
    harness->screenshot("shared-album-menu-while-busy");
    closeMenu();
    harness->click(harness->item("album.menu"));
    QQuickItem* refresh = nullptr;
    // The lambda stores the entry it finds, so the same object can be watched when the model
    // becomes idle.
    ASSERT_TRUE(harness->waitFor([&] { return (refresh = harness->find("album.menu.refresh")) && refresh->isVisible(); }));
    EXPECT_FALSE(refresh->isEnabled());
    gate->release();
    // The menu is not reopened: the entry has to turn enabled in place when the operation ends.
    ASSERT_TRUE(harness->waitFor([&] { return refresh->isEnabled(); }));
    const std::size_t before = spaceLoads("g-1");
    harness->click(refresh);
    ASSERT_TRUE(waitFor([&] { return spaceLoads("g-1") == before + 1 && !model->isBusy(); }));
    EXPECT_EQ(model->statusMessage(), "Up to date");
}

TEST_F(SharedAlbumTest, AdditionsToAPersonalAlbumKeepTheRefusedItemsSelectedAndSaySo) {
    showListed();
    // One item: the dialog's album gets it; a refusal says nothing.
    ASSERT_TRUE(openMenu("q1"));
    choose("addToPersonalAlbum");
    QQuickItem* winter = nullptr;
    ASSERT_TRUE(harness->waitFor([&] { return (winter = dialogButton("personalAlbumDialog", "personalAlbumDialog.album.a3")); }));
    harness->screenshot("shared-album-personal-album-dialog");
    harness->click(winter);
    // Winter holds one item at the start, so two means that q1 has arrived.
    ASSERT_TRUE(waitFor([&] { return library().personalAlbumItems("a3").size() == 2u; }));
    server.http().script("POST", "/api/library/personal-albums/a3/items", {TestFault::answer(403, R"({"detail":"no"})")});
    ASSERT_TRUE(openMenu("q2"));
    choose("addToPersonalAlbum");
    ASSERT_TRUE(harness->waitFor([&] { return (winter = dialogButton("personalAlbumDialog", "personalAlbumDialog.album.a3")); }));
    harness->click(winter);
    // Both requests count, the accepted one for q1 and the refused one for q2. Waiting for the
    // second makes sure that the refusal has been answered before the screen is checked for
    // silence.
    ASSERT_TRUE(waitFor([&] { return requests("POST", "/api/library/personal-albums/a3/items") == 2u && !model->hasRunningWork(); }));
    settle();
    EXPECT_FALSE(album->hasError());
    EXPECT_FALSE(album->itemActions()->contextPersonalAlbumItem());

    // The selection, in the grid's order: the second and third are refused.
    QObject* single = harness->root()->findChild<QObject*>(QStringLiteral("personalAlbumDialog"));
    // The single-item dialog has to be gone before cells are selected, or it could still take the
    // clicks.
    ASSERT_TRUE(harness->waitFor([&] { return !single->property("visible").toBool(); }));
    const std::vector<std::string> order = album->selectionOrder();
    select(order);
    ASSERT_EQ(album->selected().size(), 3u);
    // Scripted answers are used up one per request in the order sent. The additions follow the
    // grid, so order[0] passes while order[1] and order[2] are refused, which gives the "2
    // item(s)" in the message and leaves those two selected.
    server.http().script("POST", "/api/library/personal-albums/a2/items",
                         {TestFault::pass(), TestFault::answer(403, R"({"detail":"no"})"),
                          TestFault::answer(403, R"({"detail":"no"})")});
    chooseFromToolbar("album.selectionActions", "album.selection.addToPersonalAlbum");
    QQuickItem* empty = nullptr;
    ASSERT_TRUE(harness->waitFor([&] { return (empty = dialogButton("album.selectedAlbumDialog", "personalAlbumDialog.album.a2")); }));
    QObject* dialog = harness->root()->findChild<QObject*>(QStringLiteral("album.selectedAlbumDialog"));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Add Selected to Personal Album"));
    harness->screenshot("shared-album-selected-album-dialog");
    harness->click(empty);
    ASSERT_TRUE(harness->waitFor([&] { return album->hasError(); }));
    EXPECT_EQ(album->errorText(), QStringLiteral("2 item(s) could not be added to Empty."));
    EXPECT_EQ(album->selected(), (std::set<std::string>{order[1], order[2]}));
    EXPECT_TRUE(album->selecting());
    // The accepted item is in the album although the others failed: one refusal neither stops nor
    // undoes the rest.
    EXPECT_EQ(library().personalAlbumItems("a2"), std::vector<std::string>{order[0]});
    ASSERT_TRUE(harness->waitFor([&] { return shown("album.error"); }));
    harness->screenshot("shared-album-additions-refused");

    // Again with none refused: selection mode ends.
    chooseFromToolbar("album.selectionActions", "album.selection.addToPersonalAlbum");
    ASSERT_TRUE(harness->waitFor([&] { return (empty = dialogButton("album.selectedAlbumDialog", "personalAlbumDialog.album.a2")); }));
    harness->click(empty);
    ASSERT_TRUE(harness->waitFor([&] { return !album->selecting(); }));
    EXPECT_TRUE(album->selected().empty());
    // One item from the first attempt and the two still selected make three; the script is used
    // up, so nothing is refused now.
    EXPECT_EQ(library().personalAlbumItems("a2").size(), 3u);
}

TEST_F(SharedAlbumTest, AnAdditionAnsweredLateLeavesTheNextItemsChoiceStanding) {
    showListed();
    // Holding the answer to q1's request leaves time to choose q2 while that request is still
    // open.
    auto gate = server.http().makeGate();
    server.http().script("POST", "/api/library/personal-albums/a3/items", {TestFault::hold(gate)});
    QQuickItem* winter = nullptr;
    ASSERT_TRUE(openMenu("q1"));
    choose("addToPersonalAlbum");
    ASSERT_TRUE(harness->waitFor([&] { return (winter = dialogButton("personalAlbumDialog", "personalAlbumDialog.album.a3")); }));
    harness->click(winter);
    // The request must have reached the server before q2 is chosen, otherwise the two steps could
    // overlap in a different order.
    ASSERT_TRUE(gate->waitForArrivals(1));

    // q2 is on its way to the same album when q1's answer comes in.
    QObject* dialog = harness->root()->findChild<QObject*>(QStringLiteral("personalAlbumDialog"));
    ASSERT_TRUE(harness->waitFor([&] { return !dialog->property("visible").toBool(); }));
    ASSERT_TRUE(openMenu("q2"));
    choose("addToPersonalAlbum");
    ASSERT_TRUE(harness->waitFor([&] { return (winter = dialogButton("personalAlbumDialog", "personalAlbumDialog.album.a3")); }));
    gate->release();
    // Two items are the one Winter started with and q1. q2 has been chosen but not yet sent.
    ASSERT_TRUE(waitFor([&] { return library().personalAlbumItems("a3").size() == 2u && !model->hasRunningWork(); }));
    settle();
    // The late answer belongs to q1, so it may clear the pending item only if that is still q1.
    // Here q2 has taken its place and has to stay.
    ASSERT_TRUE(album->itemActions()->contextPersonalAlbumItem());
    EXPECT_EQ(album->itemActions()->contextPersonalAlbumItem()->id, "q2");
    // The button found before the release is used again, which also shows that the late answer did
    // not close the dialog.
    harness->click(winter);
    ASSERT_TRUE(waitFor([&] { return requests("POST", "/api/library/personal-albums/a3/items") == 2u && !model->hasRunningWork(); }));
    const auto members = library().personalAlbumItems("a3");
    EXPECT_NE(std::find(members.begin(), members.end(), "q2"), members.end());
    // The server keeps the item before its answer reaches the screen.
    EXPECT_TRUE(waitFor([&] { return !album->itemActions()->contextPersonalAlbumItem(); }));
}

TEST_F(SharedAlbumTest, AnItemsRefusedLinkShowsNothingAndARefusedAnonymousLinkKeepsTheSelection) {
    showListed();
    // The item's own link: refused, nothing opens and nothing is said.
    server.http().script("POST", "/api/library/download-links", {TestFault::answer(403, R"({"detail":"Links are turned off"})")});
    ASSERT_TRUE(openMenu("q2"));
    choose("createDownloadLink");
    ASSERT_TRUE(waitFor([&] { return requests("POST", "/api/library/download-links") == 1u && !model->hasRunningWork(); }));
    // Gives a late message or sheet time to appear, since the checks that follow all expect
    // nothing.
    settle();
    EXPECT_FALSE(album->createdLink());
    EXPECT_FALSE(album->hasError());
    EXPECT_FALSE(shown("album.error"));
    EXPECT_FALSE(shown("linkSheet.title"));
    EXPECT_FALSE(model->errorMessage());
    // Asked again and granted, it opens the link's sheet.
    ASSERT_TRUE(openMenu("q2"));
    choose("createDownloadLink");
    ASSERT_TRUE(harness->waitFor([&] { return shown("linkSheet.title"); }));
    const auto made = server.http().requestsTo("POST", "/api/library/download-links");
    // The server also records requests it refuses, so index 0 is the refused attempt and index 1
    // the granted one.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].json()["item_ids"], nlohmann::json::array({"q2"}));
    EXPECT_EQ(made[1].json()["label"], "q2.jpg");
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return !album->createdLink() && !shown("linkSheet.title"); }));

    const std::vector<std::string> order = album->selectionOrder();
    // The first and third items are taken, leaving a gap, so the kept selection cannot be mistaken
    // for a plain run of cells.
    expectARefusedAnonymousLinkKeepsTheSelection({order[0], order[2]}, "shared-album-anonymous-link-refused");
}

TEST_F(SharedAlbumTest, AnItemTheViewerDeletedLeavesTheGridAndTheViewersPagesAfterTheReload) {
    showListed();
    const std::vector<std::string> order = album->selectionOrder();
    QQuickItem* second = cell(order[1]);
    // The viewer learns the cell's frame from the grid some time after the cell exists; the click
    // waits until that frame is known.
    ASSERT_TRUE(harness->waitFor([&] { return presenter.sourceFrame("shared:g-1", order[1]).has_value(); }));
    QTest::mouseClick(harness->window(), Qt::LeftButton, {},
                      second->mapToScene(QPointF(second->width() / 2, second->height() / 2)).toPoint());
    ASSERT_EQ(presenter.opens.size(), 1u);
    EXPECT_EQ(presenter.opens[0].scope, "shared:g-1");
    EXPECT_EQ(presenter.opens[0].itemID, order[1]);

    // The viewer deletes its item through the sharing model, then tells the grid.
    const ZorvaneShareItem gone = presenter.opens[0].items[1];
    // Three states in one value: empty while no answer has come, a null pointer for success, and
    // an exception for failure. The wait looks at the outer optional and the check below at the
    // pointer inside.
    std::optional<std::exception_ptr> deleted;
    model->deleteItem(gone, [&](std::exception_ptr error) { deleted = error; });
    ASSERT_TRUE(waitFor([&] { return deleted.has_value() && !model->hasRunningWork(); }));
    ASSERT_FALSE(*deleted);
    ASSERT_EQ(library().spaceItems("g-1").size(), 2u);
    // Noted after the deletion has finished, so the one additional load can be put down to the
    // grid being told.
    const std::size_t loads = spaceLoads("g-1");
    presenter.deleteItem(gone);
    ASSERT_TRUE(harness->waitFor([&] { return album->visibleItems().size() == 2 && !model->isBusy(); }));
    EXPECT_EQ(spaceLoads("g-1"), loads + 1);
    EXPECT_EQ(cell(gone.id), nullptr);
    // The viewer is still up, and its pages have to shrink together with the grid: the first and
    // third items remain.
    ASSERT_TRUE(presenter.presented());
    std::vector<std::string> pages;
    for (const auto& item : presenter.presented()->items) pages.push_back(item.id);
    EXPECT_EQ(pages, (std::vector<std::string>{order[0], order[2]}));
    presenter.finish();
}

TEST_F(SharedAlbumTest, ItsRouteOpensTheScreenWithTheSpacesNameAndItems) {
    makePage();
    harness = std::make_unique<QmlTestHarness>();
    ASSERT_TRUE(harness->loadView("CollectionsRootView", {{"viewModel", QVariant::fromValue(page.get())}}, {402, 640}));
    waitIdle();
    // The route carries just the id. The title "Trips" and the items have to come from the sharing
    // model.
    page->push(CollectionRoute::sharedAlbum("g-1"));
    ASSERT_TRUE(harness->waitFor([&] { return shown("collections.page.sharedAlbum:g-1") && cell("q3"); }));
    EXPECT_EQ(harness->item("collections.pageTitle")->property("text").toString(), QStringLiteral("Trips"));
    EXPECT_EQ(model->selectedSpaceID(), std::optional<std::string>("g-1"));
    harness->screenshot("shared-album-route");

}

namespace {

// The shared album with a folder photo library to upload from.
class SharedAlbumUploadTest : public SharedAlbumTest, public PhotoImportSources {
protected:
    // SharedAlbumTest is the first base and so is built first; the server, libraries and folder
    // passed on here already exist at that point.
    SharedAlbumUploadTest() : PhotoImportSources(server, libraries, roots.root()) {}
    using SharedAlbumTest::library;
    void SetUp() override {
        SharedAlbumTest::SetUp();
        // This gives the library to the sharing model, which lasts for the whole test. Each album
        // screen has to be given it separately.
        model->setPhotoLibrary(photos);
    }
    PhotoImportSources& sources = *this;
};

}  // namespace

TEST_F(SharedAlbumUploadTest, PickedLibraryItemsUploadIntoTheSpaceWhichReloadsOnceTheImportHasEnded) {
    const std::vector<std::string> picked = {sources.addStill("IMG_0001.HEIC"), sources.addVideo("IMG_0002.MOV")};
    showListed();
    album->setPhotoLibrary(sources.photos);
    // Taken after the first listing, so the comparison below counts what the import causes.
    const std::size_t loads = spaceLoads("g-1");
    album->handlePickedAssets(picked, 0);
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy() && !model->hasRunningWork(); }));
    const auto created = sources.uploads.createdItems();
    ASSERT_EQ(created.size(), 2u);
    for (const auto& id : created) EXPECT_EQ(library().itemSpace(id), std::optional<std::string>("g-1"));
    // Told of the end while the import still ran, the screen reloads the space once it is idle.
    ASSERT_TRUE(harness->waitFor([&] { return album->visibleItems().size() == 5 && !model->isBusy(); }));
    // Two items were uploaded but the space is loaded once: the reload belongs to the end of the
    // import, not to each item. The grid then shows the three photos and the two uploads.
    EXPECT_EQ(spaceLoads("g-1"), loads + 1);
    EXPECT_FALSE(album->hasError());

    // A viewer may not upload: the picked items are dropped without a word.
    libraries.addSpace("acct-1", "seen", "Seen", "viewer", "album");
    bool loaded = false;
    model->loadSpaces([&](std::exception_ptr error) { loaded = !error; });
    ASSERT_TRUE(waitFor([&] { return loaded && !model->hasRunningWork(); }));
    showListed(space("seen", "Seen", "viewer"));
    // Showing another space has replaced the album model, so the new one needs the library too.
    // Without it the dropped pick would prove nothing about the role.
    album->setPhotoLibrary(sources.photos);
    album->handlePickedAssets({sources.addStill("IMG_0003.HEIC")}, 0);
    settle();
    EXPECT_FALSE(model->isBusy());
    // Still the two items of the first import, so the viewer's pick never became an upload.
    EXPECT_EQ(sources.uploads.createdItems().size(), 2u);
    EXPECT_FALSE(album->hasError());
}
