// Keys and sheets in the whole window, over the real sharing model and test server: in each state
// a key reaches only the page in front, or the viewer or sheet over it; a click on any button of a
// viewer's chrome leaves the keys with its pages; and every sheet fits or scrolls at the window's
// smallest size.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "media-cache-ui/PreviewPictures.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "platform/ui/LibraryImageManager.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"
#include "support/ArchiveFixtures.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "viewer/ui/ImmersivePageController.hpp"
#include "vessa/ui/VessaPageModel.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

enum class State { grid, viewerOverGrid, list, album, viewerOverAlbum, people, map, settingsSheet, uploadSheet };

const char* nameOf(State state) {
    switch (state) {
    case State::grid: return "the Photos grid";
    case State::viewerOverGrid: return "a viewer over the grid";
    case State::list: return "the Collections list";
    case State::album: return "an album";
    case State::viewerOverAlbum: return "a viewer over an album";
    case State::people: return "People";
    case State::map: return "the map";
    case State::settingsSheet: return "the Settings sheet";
    case State::uploadSheet: return "the upload sheet";
    }
    return "";
}

// What a key may do; `nothing` means nothing that any other row looks at changed.
enum class Effect { nothing, columns, zoom, pages, closesViewer, closesSheet, back, reloadsList, reloadsPeople, reloadsAlbum, pans };

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
const Key ctrlEqual{"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier};
const Key ctrlPlus{"Ctrl++", Qt::Key_Plus, Qt::ControlModifier};
const Key ctrlMinus{"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier};
const Key f5{"F5", Qt::Key_F5};
const Key ctrlR{"Ctrl+R", Qt::Key_R, Qt::ControlModifier};
const Key altLeft{"Alt+Left", Qt::Key_Left, Qt::AltModifier};
const Key escape{"Escape", Qt::Key_Escape};
const Key right{"Right", Qt::Key_Right};

// What the rows compare before and after a key.
struct Seen {
    int columns = 0;
    int viewers = 0;
    double zoom = 1;
    std::string shown;
    std::size_t path = 0;
    bool sheet = false;
    std::size_t listLoads = 0, peopleLoads = 0, albumLoads = 0;
    double longitude = 0;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{columns " << seen.columns << ", viewers " << seen.viewers << ", zoom " << seen.zoom << ", shown '"
               << seen.shown << "', path " << seen.path << ", sheet " << seen.sheet << ", loads " << seen.listLoads
               << "/" << seen.peopleLoads << "/" << seen.albumLoads << ", longitude " << seen.longitude << "}";
}

class WindowKeysTest : public ShareModelFixture {
protected:
    ~WindowKeysTest() override {
        harness.reset();
        window.reset();
    }
    void SetUp() override {
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        ZorvaneLibraryServerState& library = libraries.library("acct-1");
        for (int i = 1; i <= 3; ++i) {
            // A picture for the viewer to zoom.
            previews.setPreview("k" + std::to_string(i), solidJpeg(itemColor(i), 320, 240), solidJpeg(itemColor(i)));
            library.addItem("s-1", {{"id", "k" + std::to_string(i)}, {"kind", "file"}, {"mime", "image/jpeg"},
                                    {"name", "Photo " + std::to_string(i) + ".jpg"}, {"capture_time", i}, {"role", "owner"}});
            // An original to share.
            const std::string original = solidJpeg(itemColor(i));
            library.setItemContent("k" + std::to_string(i), server.contentStore().addBytes(original));
        }
        library.setPersonalVault("vault", "a1");
        library.addPersonalAlbum("a1", "Summer");
        // Enough albums that a list of them is longer than the smallest window.
        for (int i = 2; i <= 9; ++i) library.addPersonalAlbum("a" + std::to_string(i), "Personal " + std::to_string(i));
        for (const char* id : {"k1", "k2", "k3"}) library.addItemToPersonalAlbum("a1", id);
        library.setPreferences(preferences);
        library.addPerson({{"id", "person-1"}, {"name", "Ada"}, {"pinned", 0}, {"face_count", 3}});
        library.addCluster("c-1", 48.85, 2.35, 4, "k1");
        saveSession("acct-1");
        model = makeModel();
        window = std::make_unique<SceneWindowModel>(roots.root() / "restoration", &intents);
        window->setShareModel(*model);
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->load("SceneWindow", {{"viewModel", QVariant::fromValue(window.get())}}));
        window->adoptSceneIdentifier("7F4C5E6A-3182-4D9C-BE0F-2A314B5C6D7E");
        window->setScenePhase(SceneWindowModel::ScenePhase::active);
        ASSERT_TRUE(waitAdvancing([&] {
            return model->isConnected() && window->photosModel() && window->photosModel()->itemCount() == 3 &&
                   !window->photosModel()->loading();
        }));
        ASSERT_TRUE(harness->waitFor([&] { return shown("photos.cell.k2"); }));
    }

    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }
    ImmersivePageController* controller() const {
        return qobject_cast<ImmersivePageController*>(harness->find("immersive.controller"));
    }
    bool stackAtRest() const {
        const QQuickItem* stack = harness->find("collections.stack");
        return stack && !stack->property("busy").toBool();
    }
    // Scrolls each view that holds `item` until it is in sight, as the wheel would (with Shift
    // along a strip).
    static void reveal(QQuickItem* item) {
        for (QQuickItem* view = item->parentItem(); view; view = view->parentItem()) {
            if (!view->inherits("QQuickFlickable")) continue;
            auto* content = view->property("contentItem").value<QQuickItem*>();
            const QPointF at = item->mapToItem(content, QPointF(0, 0));
            const double most = std::max(0.0, view->property("contentHeight").toDouble() - view->height());
            const double shown = view->property("contentY").toDouble();
            if (at.y() < shown || at.y() + item->height() > shown + view->height())
                view->setProperty("contentY", std::clamp(at.y() - 8, 0.0, most));
            const double first = view->property("originX").toDouble() - view->property("leftMargin").toDouble();
            const double last = std::max(first, view->property("originX").toDouble() + view->property("contentWidth").toDouble() +
                                                    view->property("rightMargin").toDouble() - view->width());
            const double left = view->property("contentX").toDouble();
            if (at.x() < left || at.x() + item->width() > left + view->width())
                view->setProperty("contentX", std::clamp(at.x() - 8, first, last));
        }
        settle();
    }
    std::size_t requests(std::string_view path) { return server.http().requestsTo("GET", path).size(); }
    // The viewer over the grid, on k1, still has the keys: → pages, then Escape closes it.
    void expectViewerKeys() {
        EXPECT_EQ(window->viewerLayer()->count(), 1);
        harness->key(Qt::Key_Right);
        EXPECT_TRUE(harness->waitFor([&] { return controller() && controller()->currentPage()->itemIDText() == "k2"; },
                                     std::chrono::seconds(5)));
        harness->key(Qt::Key_Escape);
        EXPECT_TRUE(harness->waitFor([&] { return window->viewerLayer()->count() == 0; }, std::chrono::seconds(5)));
    }
    // Opens the menu of a grid's cell as the mouse does.
    void rightClick(const QString& cell) {
        ASSERT_TRUE(harness->waitFor([&] { return shown(cell); }));
        QQuickItem* item = harness->item(cell);
        QTest::mouseClick(harness->window(), Qt::RightButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    Seen seen() {
        Seen now;
        now.columns = window->photosModel()->columns();
        now.viewers = window->viewerLayer()->count();
        if (ImmersivePageController* shownController = controller()) {
            now.zoom = shownController->zoom().scale();
            now.shown = shownController->currentPage()->itemIDText().toStdString();
        }
        if (CollectionsRootModel* page = window->collectionsModel()) now.path = page->collectionPath().size();
        now.sheet = shown("settings.done") || shown("uploadSheet.cancel");
        now.listLoads = requests("/api/library/bootstrap");
        now.peopleLoads = requests("/api/library/people");
        now.albumLoads = requests("/api/library/personal-albums/a1/items");
        if (QQuickItem* map = harness->find("map.view")) {
            if (auto* mapModel = map->property("viewModel").value<QObject*>()) now.longitude = mapModel->property("longitude").toDouble();
        }
        return now;
    }

    // Brings the window to `state` the way a user gets there, from whatever it shows.
    void enter(State state) {
        // Back to the grid or the list, nothing over them.
        window->viewerPresenter().reset();
        if (CollectionsRootModel* page = window->collectionsModel()) {
            if (page->settings()) page->closeSettings();
            while (!page->collectionPath().empty()) page->goBack();
        }
        if (window->photosModel()->upload()->sheetPresented()) window->photosModel()->upload()->cancel();
        ASSERT_TRUE(harness->waitFor([&] {
            return window->viewerLayer()->count() == 0 && !controller() && !shown("settings.done") && !shown("uploadSheet.cancel");
        }));
        const bool photos = state == State::grid || state == State::viewerOverGrid || state == State::uploadSheet;
        const QString section = photos ? "sectionButton.photos" : "sectionButton.collections";
        // A second choice of Photos would reset the grid.
        if (window->selectedSection() != (photos ? SceneWindowModel::Section::Photos : SceneWindowModel::Section::Collections))
            harness->click(harness->item(section));
        if (photos) {
            ASSERT_TRUE(harness->waitFor([&] { return shown("photos.cell.k1") && !window->photosModel()->ignoresTaps(); }));
        } else {
            ASSERT_TRUE(waitAdvancing([&] {
                CollectionsRootModel* page = window->collectionsModel();
                return page && page->state().bootstrap && !page->loading() && stackAtRest() &&
                       shown("collections.album.personal.a1");
            }));
        }
        const auto openFrom = [&](const QString& cell) {
            ASSERT_TRUE(harness->waitFor([&] { return shown(cell); }));
            harness->click(harness->item(cell));
            ASSERT_TRUE(harness->waitFor([&] {
                return controller() && controller()->property("openingCompleted").toBool() &&
                       controller()->currentPage()->hasPicture();
            }));
        };
        const auto push = [&](const QString& tile, const QString& shownWhenReady) {
            reveal(harness->item(tile));
            harness->click(harness->item(tile));
            const bool ready = harness->waitFor([&] { return stackAtRest() && shown(shownWhenReady); });
            if (!ready) harness->screenshot("window-keys-not-ready");
            ASSERT_TRUE(ready) << shownWhenReady.toStdString();
        };
        switch (state) {
        case State::grid:
        case State::list: break;
        case State::viewerOverGrid: openFrom("photos.cell.k1"); break;
        case State::album: push("collections.album.personal.a1", "album.cell.k1"); break;
        case State::viewerOverAlbum:
            push("collections.album.personal.a1", "album.cell.k1");
            if (HasFatalFailure()) return;
            openFrom("album.cell.k1");
            break;
        case State::people: push("collections.people", "people.cell.person-1"); break;
        case State::map: push("collections.pinned.map", "map.canvas"); break;
        case State::settingsSheet: push("collections.settingsGear", "settings.done"); break;
        case State::uploadSheet:
            harness->click(harness->item("photos.add"));
            ASSERT_TRUE(harness->waitFor([&] { return shown("uploadSheet.cancel"); }));
            break;
        }
    }

    // Whether `after` is what `effect` makes of `before`, and nothing else moved.
    static bool matches(Effect effect, Seen before, const Seen& after) {
        switch (effect) {
        case Effect::nothing: break;
        case Effect::columns:
            if (after.columns == before.columns) return false;
            before.columns = after.columns;
            break;
        case Effect::zoom:
            if (after.zoom == before.zoom) return false;
            before.zoom = after.zoom;
            break;
        case Effect::pages:
            if (after.shown == before.shown || after.shown.empty()) return false;
            // A new page starts unzoomed.
            before.shown = after.shown;
            before.zoom = after.zoom;
            break;
        case Effect::closesViewer:
            return after.viewers == 0 && after.path == before.path && after.columns == before.columns;
        case Effect::closesSheet:
            if (after.sheet) return false;
            before.sheet = false;
            break;
        case Effect::back:
            if (after.path + 1 != before.path) return false;
            // The page that went took its own figures with it.
            before.path = after.path;
            before.longitude = after.longitude;
            break;
        case Effect::reloadsList:
            // The list's load reads the people and the albums' covers too.
            if (after.listLoads != before.listLoads + 1 || after.peopleLoads == before.peopleLoads) return false;
            before.listLoads = after.listLoads;
            before.peopleLoads = after.peopleLoads;
            before.albumLoads = after.albumLoads;
            break;
        case Effect::reloadsPeople:
            if (after.peopleLoads != before.peopleLoads + 1) return false;
            before.peopleLoads = after.peopleLoads;
            break;
        case Effect::reloadsAlbum:
            if (after.albumLoads != before.albumLoads + 1) return false;
            before.albumLoads = after.albumLoads;
            break;
        case Effect::pans:
            if (after.longitude == before.longitude) return false;
            before.longitude = after.longitude;
            break;
        }
        return before == after;
    }

    const nlohmann::json preferences = {{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", true},
                                        {"people_mode", "cloud"}};
    ZorvanePreviewRoutes previews{server};
    ZorvaneDownloadRoutes downloads{server, libraries.library("acct-1")};
    KestruneIntentNavigation intents;
    // The archive tab's workspace, for the tests that use it.
    FolderPhotoLibrary photoLibrary{roots.root() / "photo-library"};
    LibraryImageManager images{photoLibrary};
    std::unique_ptr<VessaPageModel> workspace;
    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<SceneWindowModel> window;
    std::unique_ptr<QmlTestHarness> harness;
};

// Every key the README names, in every state: the page in front hears its keys, nothing under a
// viewer or a sheet does, and two pages never fight over one key.
TEST_F(WindowKeysTest, EachKeyReachesOnlyThePageInFront) {
    struct Row {
        State state;
        Key key;
        Effect effect;
    };
    // In each state the rows that leave it come last; a row that leaves it enters it again.
    const std::vector<Row> rows = {
        {State::grid, ctrlEqual, Effect::columns},
        {State::grid, ctrlPlus, Effect::columns},
        {State::grid, ctrlMinus, Effect::columns},
        {State::grid, f5, Effect::nothing},
        {State::grid, ctrlR, Effect::nothing},
        {State::grid, altLeft, Effect::nothing},
        {State::grid, escape, Effect::nothing},

        {State::viewerOverGrid, ctrlEqual, Effect::zoom},
        {State::viewerOverGrid, ctrlPlus, Effect::zoom},
        {State::viewerOverGrid, ctrlMinus, Effect::zoom},
        {State::viewerOverGrid, f5, Effect::nothing},
        {State::viewerOverGrid, altLeft, Effect::nothing},
        {State::viewerOverGrid, right, Effect::pages},
        {State::viewerOverGrid, escape, Effect::closesViewer},

        {State::list, f5, Effect::reloadsList},
        {State::list, ctrlR, Effect::reloadsList},
        {State::list, ctrlEqual, Effect::nothing},
        {State::list, altLeft, Effect::nothing},
        {State::list, escape, Effect::nothing},

        {State::album, f5, Effect::reloadsAlbum},
        {State::album, ctrlR, Effect::reloadsAlbum},
        {State::album, ctrlEqual, Effect::nothing},
        {State::album, escape, Effect::nothing},
        {State::album, altLeft, Effect::back},

        {State::viewerOverAlbum, ctrlEqual, Effect::zoom},
        {State::viewerOverAlbum, ctrlMinus, Effect::zoom},
        {State::viewerOverAlbum, f5, Effect::nothing},
        {State::viewerOverAlbum, ctrlR, Effect::nothing},
        {State::viewerOverAlbum, altLeft, Effect::nothing},
        {State::viewerOverAlbum, right, Effect::pages},
        {State::viewerOverAlbum, escape, Effect::closesViewer},

        {State::people, f5, Effect::reloadsPeople},
        {State::people, ctrlR, Effect::reloadsPeople},
        {State::people, ctrlEqual, Effect::nothing},
        {State::people, escape, Effect::nothing},
        {State::people, altLeft, Effect::back},

        {State::map, right, Effect::pans},
        {State::map, f5, Effect::nothing},
        {State::map, ctrlEqual, Effect::nothing},
        {State::map, escape, Effect::nothing},
        {State::map, altLeft, Effect::back},

        {State::settingsSheet, f5, Effect::nothing},
        {State::settingsSheet, ctrlR, Effect::nothing},
        {State::settingsSheet, altLeft, Effect::nothing},
        {State::settingsSheet, escape, Effect::closesSheet},

        {State::uploadSheet, ctrlEqual, Effect::nothing},
        {State::uploadSheet, ctrlMinus, Effect::nothing},
        {State::uploadSheet, escape, Effect::closesSheet},
    };
    // The state the window is in; none before the first row and after a row that left it.
    State current = State::grid;
    bool inCurrent = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(nameOf(row.state)) + ", " + row.key.name);
        if (!inCurrent || current != row.state) {
            enter(row.state);
            if (HasFatalFailure()) return;
            current = row.state;
            inCurrent = true;
            harness->screenshot(QString("window-keys-") + QString::number(int(row.state)));
        }
        // The map's first answer may still be on its way: it moves nothing a row looks at.
        settle();
        const Seen before = seen();
        harness->key(row.key.key, row.key.modifiers);
        if (row.effect == Effect::nothing) {
            // A reload's request leaves from a worker: give a wrong one the time to arrive.
            QTest::qWait(300);
            const Seen after = seen();
            EXPECT_TRUE(matches(Effect::nothing, before, after)) << before << " became " << after;
        } else {
            EXPECT_TRUE(harness->waitFor([&] { return matches(row.effect, before, seen()); }, std::chrono::seconds(5)))
                << before << " became " << seen();
            const bool leaves = row.effect == Effect::closesViewer || row.effect == Effect::closesSheet || row.effect == Effect::back;
            if (leaves) inCurrent = false;
            // Wait for whatever the key started, so that the next row starts from rest.
            ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy() && !model->hasRunningWork() && stackAtRest(); }));
        }
    }
}

// ♡, ⓘ, "…" and the bin each leave the keys with the pages: after the click (and whatever it
// opened is closed), → still pages and Escape still closes the viewer.
TEST_F(WindowKeysTest, AChromeButtonLeavesTheKeysWithThePages) {
    struct Row {
        const char* button;
        // What the click opens, closed by Escape; none: it opens nothing.
        const char* opens;
    };
    const std::vector<Row> rows = {
        {"viewer.favorite", nullptr},
        {"viewer.info", "metadataSheet.title"},
        {"viewer.more", "viewer.createLink"},
        {"viewer.delete", "viewer.deleteAlert.cancel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        enter(State::viewerOverGrid);
        if (HasFatalFailure()) return;
        window->viewerLayer()->viewers().front()->context()->bridge()->setChromeVisible(true);
        QQuickItem* button = nullptr;
        ASSERT_TRUE(harness->waitFor([&] {
            return (button = harness->find(row.button)) && button->isVisible() && button->isEnabled() &&
                   harness->item("viewer.chrome")->opacity() == 1;
        }));
        harness->click(button);
        if (row.opens) {
            ASSERT_TRUE(harness->waitFor([&] { return shown(row.opens); }));
            harness->key(Qt::Key_Escape);
            ASSERT_TRUE(harness->waitFor([&] { return !shown(row.opens); }));
        }
        ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy() && !model->hasRunningWork(); }));
        expectViewerKeys();
    }
}

// A dialog that an entry of a menu opens at once keeps the keys when the menu closes: Escape
// closes it, and then the page's or the viewer's keys work again.
TEST_F(WindowKeysTest, EscapeClosesADialogOpenedFromAMenu) {
    struct Row {
        const char* name;
        State from;
        // Opens the menu; its entry that opens the dialog; shown while the dialog is up.
        std::function<void()> openMenu;
        QString entry;
        QString dialog;
        // The page's grid whose focus ring → moves; none: a viewer, which → pages and Escape closes.
        QString grid;
    };
    const auto viewerMenu = [&] {
        window->viewerLayer()->viewers().front()->context()->bridge()->setChromeVisible(true);
        ASSERT_TRUE(harness->waitFor([&] { return shown("viewer.more") && harness->item("viewer.chrome")->opacity() == 1; }));
        harness->click(harness->item("viewer.more"));
    };
    const std::vector<Row> rows = {
        {"the grid's item menu", State::grid, [&] { rightClick("photos.cell.k1"); }, "photos.itemMenu.addToPersonalAlbum",
         "personalAlbumDialog.cancel", "photos.grid"},
        {"the viewer's menu", State::viewerOverGrid, viewerMenu, "viewer.addToAlbum", "addToAlbumSheet.cancel", ""},
        {"an album's item menu", State::album, [&] { rightClick("album.cell.k1"); }, "album.itemMenu.addToOtherAlbum",
         "addToAlbumSheet.cancel", "album.grid"},
        {"the viewer's menu over an album", State::viewerOverAlbum, viewerMenu, "viewer.addToAlbum", "addToAlbumSheet.cancel", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        enter(row.from);
        if (HasFatalFailure()) return;
        row.openMenu();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(harness->waitFor([&] { return shown(row.entry); }));
        harness->click(harness->item(row.entry));
        ASSERT_TRUE(harness->waitFor([&] { return shown(row.dialog); }));
        // Whatever the menu's closing does is done.
        settle();
        harness->key(Qt::Key_Escape);
        const bool closed = harness->waitFor([&] { return !shown(row.dialog); }, std::chrono::seconds(5));
        if (!closed) harness->screenshot("window-menu-dialog-not-closed");
        ASSERT_TRUE(closed);
        settle();
        if (row.grid.isEmpty()) {
            expectViewerKeys();
        } else {
            QQuickItem* grid = harness->item(row.grid);
            EXPECT_TRUE(harness->waitFor([&] { return grid->hasActiveFocus(); }));
            const int before = grid->property("currentCell").toInt();
            // Towards a neighbour: the cells may start after placeholders.
            harness->key(before + 1 < grid->property("cellCount").toInt() ? Qt::Key_Right : Qt::Key_Left);
            EXPECT_TRUE(harness->waitFor([&] { return grid->property("currentCell").toInt() != before; }, std::chrono::seconds(5)))
                << "focus ring stayed at " << before;
        }
    }
}

// Each sheet and dialog a user opens from the window, at the window's smallest size and at
// 960×540: inside the window, its main action and its last control reachable (scrolled to where
// needed), its fields at their full height, no text running on under its buttons, and no section
// bar label cut by its edge.
TEST_F(WindowKeysTest, EverySheetFitsOrScrollsAtTheSmallestWindow) {
    // Enough writable albums that the list of them is longer than the smallest window.
    for (int i = 2; i <= 9; ++i) libraries.addSpace("acct-1", "s-" + std::to_string(i), "Album " + std::to_string(i), "editor", "album");
    // An item in one of them, for its delete dialog.
    previews.setPreview("q1", solidJpeg(itemColor(1), 320, 240), solidJpeg(itemColor(1)));
    libraries.library("acct-1").addItem("s-2", {{"id", "q1"}, {"kind", "file"}, {"mime", "image/jpeg"}, {"name", "Beach.jpg"},
                                               {"capture_time", 1}, {"role", "editor"}});
    bool loaded = false;
    model->loadSpaces([&](std::exception_ptr) { loaded = true; });
    ASSERT_TRUE(harness->waitFor([&] { return loaded; }));
    // The archive tab over a library holding one Live Photo.
    const auto [still, movie] = writeLivePhotoPair(roots.root() / "camera", "IMG_0001");
    AssetCreationRequest request;
    request.creationDate = Date{1622541600};
    request.resources = {{AssetResourceType::photo, still, "IMG_0001.HEIC", "public.heic"},
                         {AssetResourceType::pairedVideo, movie, "IMG_0001.MOV", "com.apple.quicktime-movie"}};
    photoLibrary.createAsset(request);
    workspace = std::make_unique<VessaPageModel>(photoLibrary, images);
    workspace->refreshPermission();
    VessaPageModel::installImageProvider(harness->engine());
    harness->root()->setProperty("workspace", QVariant::fromValue(workspace.get()));
    // A server's refusal longer than the smallest window is high.
    std::string refusal;
    for (int i = 0; i < 16; ++i) refusal += "The library refused this change because another device changed the same record first. ";
    const std::string refused = nlohmann::json{{"detail", refusal}}.dump();

    struct Row {
        const char* name;
        State from;
        std::function<void()> open;
        // Shown while the sheet is up; its main action; its last control; fields that must keep
        // their height; the part that scrolls, which must stay inside the sheet.
        QString action;
        QString last;
        std::vector<QString> fields;
        QString body;
        std::function<void()> close;
    };
    // In sight first, as a user scrolls to it in a low window.
    const auto click = [&](const QString& name) {
        ASSERT_TRUE(harness->waitFor([&] { return shown(name); }));
        reveal(harness->item(name));
        harness->click(harness->item(name));
    };
    const auto chrome = [&] {
        window->viewerLayer()->viewers().front()->context()->bridge()->setChromeVisible(true);
        ASSERT_TRUE(harness->waitFor([&] { return harness->item("viewer.chrome")->opacity() == 1; }));
    };
    const auto escape = [&] { harness->key(Qt::Key_Escape); };
    // The list read again after the server's preferences changed.
    const auto reloadList = [&](const nlohmann::json& stored) {
        libraries.library("acct-1").setPreferences(stored);
        window->collectionsModel()->load();
        ASSERT_TRUE(waitAdvancing([&] {
            const CollectionsRootModel* page = window->collectionsModel();
            return !page->loading() && page->state().bootstrap &&
                   page->state().bootstrap->preferences.peopleEnabled == stored.at("people_enabled").get<bool>();
        }));
    };
    const std::vector<Row> rows = {
        {"upload", State::grid, [&] { click("photos.add"); }, "uploadSheet.continue", "uploadSheet.continue",
         {"uploadSheet.destination", "uploadSheet.destinationTitle"}, "uploadSheet.scroller",
         [&] { window->photosModel()->upload()->cancel(); }},
        {"settings", State::list, [&] { click("collections.settingsGear"); }, "settings.done", "settings.indexNow",
         {"settings.passkeys", "settings.signOut"}, "settings.stack", [&] { window->collectionsModel()->closeSettings(); }},
        {"album filter", State::grid,
         [&] {
             click("photos.menu");
             click("photos.menu.chooseAlbums");
         },
         "albumFilterSheet.apply", "albumFilterSheet.apply", {"albumFilterSheet.allPhotos"}, "albumFilterSheet.list", escape},
        {"metadata", State::viewerOverGrid,
         [&] {
             chrome();
             click("viewer.info");
         },
         "metadataSheet.done", "metadataSheet.done", {"metadataSheet.title"}, "metadataSheet.list", escape},
        {"link", State::viewerOverGrid,
         [&] {
             chrome();
             click("viewer.more");
             click("viewer.createLink");
         },
         "linkSheet.shareLink", "linkSheet.shareLink", {"linkSheet.title", "linkSheet.detail"}, "linkSheet.scroller", escape},
        {"add to album", State::viewerOverGrid,
         [&] {
             chrome();
             click("viewer.more");
             click("viewer.addToAlbum");
         },
         "addToAlbumSheet.cancel", "addToAlbumSheet.row.s-9", {"addToAlbumSheet.title"}, "addToAlbumSheet.list", escape},
        {"share", State::viewerOverGrid,
         [&] {
             chrome();
             click("viewer.share");
         },
         "activitySheet.showInFolder", "activitySheet.saveCopy", {"activitySheet.summary"}, "activitySheet.scroller", escape},
        {"delete", State::viewerOverGrid,
         [&] {
             chrome();
             click("viewer.delete");
         },
         "viewer.deleteAlert.cancel", "viewer.deleteAlert.delete", {"viewer.deleteAlert.message"}, "viewer.deleteAlert.message",
         escape},
        {"personal album", State::grid,
         [&] {
             rightClick("photos.cell.k1");
             click("photos.itemMenu.addToPersonalAlbum");
         },
         "personalAlbumDialog.album.a1", "personalAlbumDialog.cancel", {"personalAlbumDialog.album.a9"},
         "personalAlbumDialog.scroller", escape},
        {"new album", State::list,
         [&] {
             ASSERT_TRUE(harness->waitFor([&] { return shown("collections.createAlbum"); }));
             reveal(harness->item("collections.createAlbum"));
             click("collections.createAlbum");
         }, "collections.createAlbumConfirm",
         "collections.createAlbumCancel", {"collections.albumName"}, "collections.albumName", escape},
        {"library action failed", State::viewerOverGrid,
         [&] {
             server.http().script("DELETE", "/api/items/k1", {TestFault::answer(403, refused)});
             chrome();
             click("viewer.delete");
             click("viewer.deleteAlert.delete");
         },
         "viewerLayer.alert.ok", "viewerLayer.alert.ok", {"viewerLayer.alert.message"}, "viewerLayer.alert.scroller", escape},
        {"name person", State::people,
         [&] {
             server.http().script("PATCH", "/api/library/people/person-1", {TestFault::answer(403, refused)});
             rightClick("people.cell.person-1");
             click("people.menu.rename");
             click("people.renameSave");
             ASSERT_TRUE(harness->waitFor([&] { return shown("people.renameMessage"); }));
         },
         "people.renameSave", "people.renameCancel", {"people.renameMessage", "people.name"}, "people.renameScroller",
         [&] { click("people.renameCancel"); }},
        {"process people", State::list,
         [&] {
             // Recognition off with no way chosen: turning it on asks how.
             nlohmann::json off = preferences;
             off["people_enabled"] = false;
             off.erase("people_mode");
             reloadList(off);
             click("collections.settingsGear");
             click("settings.peopleToggle");
         },
         "settings.chooseCloud", "settings.chooseCancel", {}, "settings.processPeople.scroller",
         [&] {
             click("settings.chooseCancel");
             window->collectionsModel()->closeSettings();
             reloadList(preferences);
         }},
        {"sign in", State::grid,
         [&] {
             // What the connect view's Sign In opens, which a signed-in window does not offer; the
             // last account's passkey opens it in passkey mode.
             ZorvaneShareLastAccount::save(recordKeychain, "acct-1", "Ada", true);
             window->presentSignIn();
         },
         "loginSheet.continueWithPasskey", "loginSheet.usePassword", {"loginSheet.lastAccount"}, "loginSheet.passkeyScroller",
         escape},
        {"archive task", State::grid,
         [&] {
             click("sectionButton.vessa");
             click("vessaHome.chooseFromPhotos");
             click("pickerTile.0");
             click("pickerConfirm");
         },
         "taskSheet.start", "taskSheet.cancel", {"taskSheet.items"}, "taskSheet.scroller", escape},
        {"album delete", State::list,
         [&] {
             // Along the albums' strip until its tile is made.
             QQuickItem* strip = harness->item("collections.albums");
             ASSERT_TRUE(harness->waitFor([&] {
                 if (harness->find("collections.album.shared.s-2")) return true;
                 strip->setProperty("contentX", strip->property("contentX").toDouble() + strip->width() / 2);
                 return false;
             }));
             click("collections.album.shared.s-2");
             ASSERT_TRUE(harness->waitFor([&] { return stackAtRest() && shown("album.cell.q1"); }));
             rightClick("album.cell.q1");
             click("album.itemMenu.delete");
         },
         "album.deleteDialog.cancel", "album.deleteDialog.delete", {"album.deleteDialog.message"}, "album.deleteDialog.message",
         [&] {
             escape();
             // The strip back at its start, where the other rows find their album.
             QQuickItem* strip = harness->item("collections.albums");
             strip->setProperty("contentX", strip->property("originX").toDouble() - strip->property("leftMargin").toDouble());
         }},
    };
    const auto sceneRect = [](const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    for (const QSize size : {QSize(480, 360), QSize(960, 540)}) {
        harness->window()->resize(size);
        ASSERT_TRUE(harness->waitFor([&] { return harness->window()->contentItem()->size() == QSizeF(size); }));
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            enter(row.from);
            if (HasFatalFailure()) return;
            row.open();
            if (HasFatalFailure()) return;
            const bool opened = harness->waitFor([&] { return shown(row.action); });
            if (!opened) harness->screenshot("window-sheet-not-opened");
            ASSERT_TRUE(opened);
            QQuickItem* action = harness->item(row.action);
            // The sheet: the action's ancestor that the window's overlay holds.
            QQuickItem* sheet = action;
            while (sheet->parentItem() && !sheet->parentItem()->inherits("QQuickOverlay")) sheet = sheet->parentItem();
            // Wait for the sheet's opening to end, then scroll to the action as a user would.
            ASSERT_TRUE(harness->waitFor([&] { return sheet->opacity() == 1 && sheet->scale() == 1; }));
            const QRectF whole(QPointF(0, 0), QSizeF(size));
            // Its height follows its content, which lays out after the opening.
            harness->waitFor([&] {
                reveal(action);
                return whole.contains(sceneRect(sheet)) && sceneRect(sheet).contains(sceneRect(action));
            }, std::chrono::seconds(2));
            const QRectF sheetRect = sceneRect(sheet);
            const QRectF actionRect = sceneRect(action);
            EXPECT_TRUE(whole.contains(sheetRect)) << sheetRect.x() << "," << sheetRect.y() << " " << sheetRect.width() << "x" << sheetRect.height();
            EXPECT_TRUE(sheetRect.contains(actionRect)) << actionRect.y() << "+" << actionRect.height();
            EXPECT_GT(action->height(), 0);
            QQuickItem* body = harness->item(row.body);
            ASSERT_NE(body, nullptr);
            const QRectF bodyRect = sceneRect(body);
            EXPECT_TRUE(sheetRect.contains(bodyRect))
                << "sheet " << sheetRect.y() << "+" << sheetRect.height() << ", body " << bodyRect.y() << "+" << bodyRect.height();
            // No section bar label shows cut off by the sheet's lower edge, beside its last row.
            for (const char* section : {"vessa", "photos", "collections"}) {
                QQuickItem* label = harness->find(QString("sectionButton.%1.title").arg(section));
                if (!label || !label->isVisible()) continue;
                const QRectF labelRect = sceneRect(label);
                const bool cut = labelRect.top() < sheetRect.bottom() && sheetRect.bottom() < labelRect.bottom() &&
                                 labelRect.left() < sheetRect.right() && sheetRect.left() < labelRect.right();
                EXPECT_FALSE(cut)
                    << section << " label " << labelRect.y() << "+" << labelRect.height() << ", sheet bottom " << sheetRect.bottom();
            }
            const auto unsqueezed = [&](QQuickItem* item) {
                const QRectF holder = sceneRect(item->parentItem());
                return item->height() + 0.5 >= item->implicitHeight() && holder.adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(item));
            };
            // The sheet's layout settles after it has opened.
            harness->waitFor([&] {
                return std::all_of(row.fields.begin(), row.fields.end(), [&](const QString& field) { return unsqueezed(harness->item(field)); });
            }, std::chrono::seconds(2));
            for (const QString& field : row.fields) {
                QQuickItem* item = harness->item(field);
                ASSERT_NE(item, nullptr);
                // Its full height, and inside what holds it: a squeezed box leaves it sticking out.
                EXPECT_TRUE(unsqueezed(item)) << field.toStdString();
            }
            // The last control, scrolled to: inside the sheet and, where it scrolls, in sight in it.
            ASSERT_TRUE(harness->waitFor([&] { return harness->find(row.last) != nullptr; })) << row.last.toStdString();
            QQuickItem* last = harness->item(row.last);
            // A dialog over another sheet may still grow to its wrapped text: measured again, at rest.
            harness->waitFor([&] {
                reveal(last);
                return sceneRect(sheet).contains(sceneRect(last));
            }, std::chrono::seconds(2));
            EXPECT_TRUE(last->isVisible() && last->height() > 0) << row.last.toStdString();
            const QRectF lastRect = sceneRect(last);
            const QRectF sheetAtRest = sceneRect(sheet);
            EXPECT_TRUE(whole.contains(sheetAtRest)) << sheetAtRest.y() << "+" << sheetAtRest.height();
            EXPECT_TRUE(sheetAtRest.contains(lastRect)) << row.last.toStdString() << " " << lastRect.y() << "+" << lastRect.height();
            if (body->isAncestorOf(last)) {
                EXPECT_TRUE(sceneRect(body).adjusted(-0.5, -0.5, 0.5, 0.5).contains(lastRect))
                    << row.last.toStdString() << " " << lastRect.y() << "+" << lastRect.height() << " out of the scrolled part";
            } else {
                // Nor does the scrolled part run on under the buttons.
                EXPECT_FALSE(sceneRect(body).intersects(lastRect))
                    << row.body.toStdString() << " " << sceneRect(body).y() << "+" << sceneRect(body).height() << " under "
                    << row.last.toStdString() << " " << lastRect.y();
            }
            harness->screenshot(QString("window-sheet-%1-%2x%3").arg(row.name).arg(size.width()).arg(size.height()).replace(' ', '-'));
            row.close();
            ASSERT_TRUE(harness->waitFor([&] { return !shown(row.action); }));
        }
    }
}

}  // namespace
