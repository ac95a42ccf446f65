// A window's live restoration state on real files: binding, accounts taking turns in one window,
// section choices with and without an account, sign-out, and which writes reach the files.
#include "restoration/SceneRestoration.hpp"
#include "restoration/SceneSnapshotWriter.hpp"

#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrune;
using kestrune::testing::listTree;
using kestrune::testing::readFile;
using kestrune::testing::TemporaryDirectory;
using kestrune::testing::writeFile;

namespace fs = std::filesystem;
using Section = RestorationSection;
using Route = CollectionRoute;

namespace {

// Identifies the window under test. The account snapshot is stored under this key and the root
// snapshot under the same key with ":root" appended.
const std::string scene = "5B1E6D0A-7C44-4C0E-8E53-1D2B3F4A5C6D";

// A restoration on a temporary folder that counts its change notices.
class SceneRestorationTest : public ::testing::Test {
protected:
    // Each call gives a fresh object on the same folder, which is how the tests play a relaunch.
    // The callback captures the fixture, so a restoration must not outlive it; the tests keep
    // theirs as locals. All restorations of one test add to the same counter, so tests compare it
    // with a value taken just before.
    std::unique_ptr<SceneRestoration> make() {
        auto restoration = std::make_unique<SceneRestoration>(directory.path());
        restoration->setChangeCallback([this](SceneRestoration::Change change) {
            if (change == SceneRestoration::Change::snapshot) ++snapshotChanges;
        });
        return restoration;
    }
    SceneSnapshotStore store() const { return SceneSnapshotStore(directory.path()); }
    // The folder and files as they stand once every queued write has landed.
    fs::path files() const {
        // Writes are queued on a shared writer, so looking at the folder without draining it first
        // could miss a write or see an older file.
        SceneSnapshotWriter::shared().finishAll();
        return directory.path();
    }
    // Going through files() drains the queue on every call, so the path is handed out only after
    // earlier writes have landed.
    fs::path accountFile() const { return files() / store().fileURL(scene).filename(); }
    fs::path rootFile() const { return files() / store().fileURL(scene + ":root").filename(); }
    // The root snapshot belongs to no account and is therefore loaded with an empty one. Empty
    // means that no root snapshot could be loaded.
    std::optional<Section> rootSection() const {
        const auto root = store().load(scene + ":root", "");
        return root ? std::optional(root->section) : std::nullopt;
    }

    TemporaryDirectory directory;
    int snapshotChanges = 0;
};

}  // namespace

// Order matters here: bind first, then activate. An activation made too early is dropped, not
// remembered for the later bind, so the same update is tried before binding, after binding and
// after a proper activation, and only the last one takes effect.
TEST_F(SceneRestorationTest, ActivationBeforeBindingIsIgnoredAndBindingDoesNotActivate) {
    auto restoration = make();
    restoration->activate("acct-A");
    EXPECT_FALSE(restoration->activeAccountID());
    EXPECT_EQ(restoration->snapshot(), SceneSnapshot{});

    // Writes of any account are refused while none is active, and nothing reaches the disk.
    restoration->update("acct-A", [](SceneSnapshot& s) { s.photoSort = "added"; });
    restoration->bind(scene);
    EXPECT_EQ(restoration->sceneID(), scene);
    EXPECT_FALSE(restoration->activeAccountID());
    restoration->update("acct-A", [](SceneSnapshot& s) { s.photoSort = "added"; });
    EXPECT_EQ(restoration->snapshot(), SceneSnapshot{});
    // The whole tree is checked, so a root file written by the binding itself would fail this too.
    EXPECT_TRUE(listTree(files()).empty());

    // The account must be activated again; then its writes land.
    restoration->activate("acct-A");
    EXPECT_EQ(restoration->activeAccountID(), "acct-A");
    EXPECT_EQ(restoration->snapshot().accountID, "acct-A");
    // Active, yet not restored: no file existed for this account, so the snapshot came from
    // defaults.
    EXPECT_FALSE(restoration->restoredFromDisk());
    restoration->update("acct-A", [](SceneSnapshot& s) { s.photoSort = "added"; });
    EXPECT_EQ(store().load(scene, "acct-A")->photoSort, "added");
}

// Two accounts share one account file per window. The root file carries only the section from one
// account to the next; everything else in the record stays with its owner.
TEST_F(SceneRestorationTest, AnotherAccountStartsFromDefaultsWithTheWindowSectionAndReplacesTheFile) {
    {
        auto first = make();
        first->bind(scene);
        first->activate("acct-A");
        // Selecting also updates the root file, which is what the next binding shows before any
        // account is active.
        first->select(Section::collections);
        first->update("acct-A", [](SceneSnapshot& s) {
            s.collectionPath = {Route::recent()};
            s.gridAnchors["photos"] = "item-7";
        });
    }
    // A relaunch of the same account gets its state back.
    {
        auto again = make();
        again->bind(scene);
        // Before activation only the root snapshot is visible: the section is there, but neither
        // the path nor the grid anchor of acct-A.
        EXPECT_EQ(again->snapshot(), SceneSnapshot::initial("", Section::collections));
        again->activate("acct-A");
        EXPECT_TRUE(again->restoredFromDisk());
        EXPECT_EQ(again->snapshot().gridAnchors.at("photos"), "item-7");
        EXPECT_EQ(again->snapshot().section, Section::collections);
    }
    // These bytes are kept to show that activating another account leaves the old file alone until
    // that account's first accepted write.
    const auto fileOfA = readFile(accountFile());

    auto restoration = make();
    restoration->bind(scene);
    restoration->activate("acct-B");
    EXPECT_FALSE(restoration->restoredFromDisk());
    // The section comes from the window's root snapshot, while the path and anchors are back at
    // their defaults.
    EXPECT_EQ(restoration->snapshot(), SceneSnapshot::initial("acct-B", Section::collections));
    EXPECT_EQ(readFile(accountFile()), fileOfA) << "activation wrote";

    // Activating the active account again, or an empty one, reloads nothing.
    writeFile(accountFile(), SceneSnapshot::initial("acct-B", Section::vessa).encoded());
    // The file now holds a valid acct-B snapshot showing vessa, so a reload would be visible as a
    // change of section as well as a notice.
    const int changes = snapshotChanges;
    restoration->activate("acct-B");
    restoration->activate("");
    EXPECT_EQ(snapshotChanges, changes);
    EXPECT_EQ(restoration->snapshot().section, Section::collections);

    // A's write is refused; B's first accepted write replaces the file.
    restoration->update("acct-A", [](SceneSnapshot& s) { s.photoSort = "added"; });
    EXPECT_EQ(restoration->snapshot().photoSort, "capture");
    restoration->update("acct-B", [](SceneSnapshot& s) { s.photoFilter = "videos"; });
    // The file now names acct-B, and loading checks the account, so acct-A finds nothing.
    EXPECT_FALSE(store().load(scene, "acct-A"));
    const auto ofB = store().load(scene, "acct-B");
    ASSERT_TRUE(ofB);
    EXPECT_EQ(*ofB, restoration->snapshot());
    EXPECT_EQ(ofB->photoFilter, "videos");
    EXPECT_TRUE(ofB->gridAnchors.empty());
}

// The root file follows every bound selection, the account file only those made while an account
// is active. An unbound window has no key to write under.
TEST_F(SceneRestorationTest, SelectingWithoutAnAccountWritesOnlyTheRootFile) {
    // Unbound: memory only.
    auto restoration = make();
    restoration->select(Section::vessa);
    EXPECT_EQ(restoration->snapshot().section, Section::vessa);
    EXPECT_TRUE(listTree(files()).empty());

    restoration->bind(scene);
    // The vessa choice made while unbound is not carried over: binding replaces the snapshot from
    // the window's own files, and there are none yet.
    EXPECT_EQ(restoration->snapshot(), SceneSnapshot{}) << "binding shows the root snapshot or the default";
    restoration->select(Section::collections);
    EXPECT_EQ(restoration->snapshot(), SceneSnapshot::initial("", Section::collections));
    EXPECT_EQ(rootSection(), Section::collections);
    EXPECT_FALSE(fs::exists(accountFile()));

    // Rebinding to the same identifier keeps everything; another window starts from its own files.
    restoration->bind(scene);
    EXPECT_EQ(restoration->snapshot().section, Section::collections);
    restoration->bind("another-window");
    // The other window has no root file, so the collections choice of the first one must not show
    // through.
    EXPECT_EQ(restoration->snapshot(), SceneSnapshot{});

    // With an account, the section reaches both files.
    restoration->bind(scene);
    restoration->activate("acct-A");
    restoration->select(Section::vessa);
    EXPECT_EQ(rootSection(), Section::vessa);
    EXPECT_EQ(store().load(scene, "acct-A")->section, Section::vessa);
}

// Collections needs an account, so signing out there falls back to photos; vessa and photos
// remain. The fallback must also reach the root file, or the next launch would open in collections
// without an account.
TEST_F(SceneRestorationTest, SignOutRemovesTheAccountFileAndLeavesCollectionsButKeepsVessa) {
    struct Case {
        Section shown;
        Section after;
    };
    for (const Case row : {Case{Section::collections, Section::photos}, Case{Section::vessa, Section::vessa},
                           Case{Section::photos, Section::photos}}) {
        SCOPED_TRACE(std::string(toString(row.shown)));
        // The rows share one folder, so the root section of the previous row is still on disk.
        // Each row therefore selects its own section explicitly.
        auto restoration = make();
        restoration->bind(scene);
        restoration->activate("acct-A");
        restoration->select(row.shown);
        // The draft gives the record something beyond the section, so the sign-in below can show
        // that account state did not survive.
        restoration->update("acct-A", [](SceneSnapshot& s) { s.drafts["album.open"] = "1"; });
        ASSERT_TRUE(fs::exists(accountFile()));

        restoration->deactivateAccount();
        EXPECT_FALSE(restoration->activeAccountID());
        EXPECT_FALSE(restoration->restoredFromDisk());
        EXPECT_EQ(restoration->snapshot(), SceneSnapshot::initial("", row.after));
        EXPECT_FALSE(fs::exists(accountFile()));
        EXPECT_EQ(rootSection(), row.after);

        // Signing in again starts from defaults in the section the window kept.
        restoration->activate("acct-A");
        EXPECT_EQ(restoration->snapshot(), SceneSnapshot::initial("acct-A", row.after));
        // Signing out again clears the active account before the next row binds a new restoration
        // to the same files.
        restoration->deactivateAccount();
    }
}

// An update runs the edit, compares the result with the current snapshot, and only a difference
// leads to a notice and a write.
TEST_F(SceneRestorationTest, AnUpdateThatChangesNothingNeitherPublishesNorWrites) {
    auto restoration = make();
    restoration->bind(scene);
    restoration->activate("acct-A");
    restoration->update("acct-A", [](SceneSnapshot& s) { s.viewedItems["photos"] = "item-1"; });
    ASSERT_TRUE(fs::exists(accountFile()));

    // A marker in place of the file shows whether anything was written.
    const std::string marker = "not written since";
    writeFile(accountFile(), marker);
    const int changes = snapshotChanges;
    // The edit does assign, but the same value, so the snapshot compares equal. The calls after it
    // cover an edit that does nothing, no account, and an account that is not active.
    restoration->update("acct-A", [](SceneSnapshot& s) { s.viewedItems["photos"] = "item-1"; });
    restoration->update("acct-A", [](SceneSnapshot&) {});
    restoration->update(std::nullopt, [](SceneSnapshot& s) { s.photoColumns = 3; });
    restoration->update("acct-B", [](SceneSnapshot& s) { s.photoColumns = 3; });
    restoration->select(Section::photos);  // already shown: the account file stays
    EXPECT_EQ(snapshotChanges, changes);
    // Reading through accountFile() drains the queue first, so a write still waiting could not
    // slip past this check.
    EXPECT_EQ(readFile(accountFile()), std::vector<std::uint8_t>(marker.begin(), marker.end()));

    // A view cannot move the record to another account.
    restoration->update("acct-A", [](SceneSnapshot& s) {
        s.accountID = "acct-B";
        s.photoColumns = 3;
    });
    // The altered account is put back while the column change is kept, and the whole edit makes a
    // single notice.
    EXPECT_EQ(snapshotChanges, changes + 1);
    EXPECT_EQ(restoration->snapshot().accountID, "acct-A");
    EXPECT_EQ(store().load(scene, "acct-A")->photoColumns, 3);

    // A change that cannot be saved is kept in memory; the file keeps its previous contents.
    const auto saved = readFile(accountFile());
    restoration->update("acct-A", [](SceneSnapshot& s) {
        // JSON cannot express infinity, so encoding this record fails. The update must not throw
        // for it, and the earlier file must survive.
        s.mapRegion = std::vector<double>{std::numeric_limits<double>::infinity(), 0, 1, 1};
    });
    EXPECT_TRUE(restoration->snapshot().mapRegion);
    EXPECT_EQ(readFile(accountFile()), saved);
}

// A path is a stack in which each route was opened from the one before, so a route is kept only if
// all before it are. With "s9" gone, the recent route behind it is dropped too, although it is
// valid by itself.
TEST(CollectionRoutePath, KeepsTheRoutesBeforeTheFirstThatCannotBeShown) {
    struct Case {
        std::string name;
        std::vector<Route> path;
        bool allowsPeople;
        std::vector<Route> expected;
    };
    // "a1" exists only as a personal album and "s1" only as a shared one. The row with a shared
    // "a1" thus shows that each kind is looked up in its own set.
    const std::set<std::string> personal{"a1"};
    const std::set<std::string> shared{"s1"};
    const std::vector<Case> cases = {
        {"album gone in the middle",
         {Route::personalAlbum("a1"), Route::sharedAlbum("s9"), Route::recent()},
         true,
         {Route::personalAlbum("a1")}},
        {"people not allowed", {Route::map(), Route::people()}, false, {Route::map()}},
        {"people allowed", {Route::map(), Route::people()}, true, {Route::map(), Route::people()}},
        {"first route gone", {Route::sharedAlbum("a1"), Route::links()}, true, {}},
        {"all valid",
         {Route::recent(), Route::links(), Route::map(), Route::sharedAlbum("s1")},
         false,
         {Route::recent(), Route::links(), Route::map(), Route::sharedAlbum("s1")}},
        {"empty", {}, true, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CollectionRoute::validatedPath(row.path, personal, shared, row.allowsPeople), row.expected);
    }
}
