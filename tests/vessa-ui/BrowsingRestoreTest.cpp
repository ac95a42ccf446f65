/*
 * Checks that a page model bound to a named scene saves its selection and archive, and that a
 * later model bound to the same name gets them back. The tests follow one order: build a model,
 * bind the store, then pick or restore. A relaunch is played by letting one model go out of scope
 * and making another, so the two share only what lies on disk. Snapshots that are damaged,
 * oversized or point elsewhere must restore nothing.
 */
#include "vessa/VessaBrowsingStore.hpp"
#include "WorkspaceTestSupport.hpp"

namespace kestrune {
namespace {

using namespace kestrune::testing;

class BrowsingRestore : public WorkspaceTest {
protected:
    // Packs one Live Photo as a user would and returns the archive the tab shows.
    fs::path packOne(VessaPageModel& model, const std::string& id) {
        // The folder has to be chosen before startTask, which does nothing without one. The false
        // keeps this call from starting a run by itself.
        model.chooseOutputFolder(outputFolder, false);
        model.prepareLivePhotoArchive({id});
        model.startTask();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot be used in a function that returns a path. A failed run therefore yields an empty
        // path when no archive is set.
        EXPECT_TRUE(waitForStage(model, VessaTaskStage::done));
        return model.archivePath().value_or(fs::path());
    }
};

TEST_F(BrowsingRestore, ARelaunchedSceneShowsTheSameSelectionAndArchive) {
    const std::string id = addLivePhoto("IMG_0001.HEIC");
    fs::path archive;
    {
        // The inner scope destroys the first model before the second is made, so what the second
        // shows can only come from the scene's store.
        auto model = makeModel();
        model->bindBrowsingStore("scene-relaunch", std::nullopt);
        archive = packOne(*model, id);
        ASSERT_FALSE(archive.empty());
    }
    auto model = makeModel();
    // Before the permission is known nothing can be fetched; the restore reads it itself.
    model->bindBrowsingStore(QStringLiteral("scene-relaunch"));
    model->restoreBrowsingState();
    EXPECT_EQ(model->permission(), "authorized");
    EXPECT_EQ(model->selectedAssetID().toStdString(), id);
    EXPECT_EQ(model->archivePath(), archive);
    // The restore sets the selected ID at once, but the preview image arrives later and has to be
    // waited for.
    ASSERT_TRUE(waitFor([&] { return !model->selectedAssetPreview().isEmpty(); }));
    EXPECT_TRUE(model->didAttemptBrowsingRestore());

    // Another scene has its own snapshot.
    auto other = makeModel();
    other->bindBrowsingStore("scene-other", std::nullopt);
    other->restoreBrowsingState();
    EXPECT_FALSE(other->hasSelectedAsset());
    EXPECT_FALSE(other->archivePath());
}

// The store already holds an older pick when a model with a newer one is bound to it. Binding
// counts as the restore attempt, so the explicit restore that follows must not bring the older
// pick back.
TEST_F(BrowsingRestore, ASelectionMadeBeforeBindingIsSavedForTheSceneAndNotReplaced) {
    const std::string picked = addLivePhoto("IMG_0001.HEIC");
    const std::string older = addLivePhoto("IMG_0002.HEIC");
    {
        auto model = makeModel();
        model->bindBrowsingStore("scene-bind", std::nullopt);
        model->prepareLivePhotoArchive({older});
    }
    auto model = makeModel();
    model->prepareLivePhotoArchive({picked});
    model->closeTask();
    model->bindBrowsingStore("scene-bind", std::nullopt);
    EXPECT_TRUE(model->didAttemptBrowsingRestore());
    model->restoreBrowsingState();
    EXPECT_EQ(model->selectedAssetID().toStdString(), picked);
    const VessaBrowsingStore store("scene-bind");
    // The record is polled because the save may land after the bind returns. load() gives an
    // optional, empty while there is no usable record, so it is tested before its field is read.
    ASSERT_TRUE(waitFor([&] { return store.load() && store.load()->selectedAssetID == picked; }));

    // The same identifier again, or none, binds nothing new.
    model->bindBrowsingStore("scene-bind", std::nullopt);
    model->bindBrowsingStore("", std::nullopt);
    EXPECT_EQ(model->restorationStore()->directory(), store.directory());
}

TEST_F(BrowsingRestore, AHostileSnapshotRestoresNothingAndTouchesNothingOutside) {
    const std::string id = addLivePhoto("IMG_0001.HEIC");
    const VessaBrowsingStore store("scene-hostile");
    fs::create_directories(store.filesDirectory());
    const fs::path outside = roots.root() / "outside.vessa";
    writeFile(outside, "someone else's");
    fs::create_symlink(outside, store.filesDirectory() / "linked.vessa");

    // Adds fields to an otherwise valid version 1 record and closes the brace. The fields must
    // begin with a comma, since they follow "viewerPlaying":false directly.
    const auto record = [](const std::string& fields) {
        return std::string(R"({"version":1,"viewerPresented":false,"viewerPlaying":false)") + fields + "}";
    };
    // Where it can, a case has a single defect. The version 2 record names a real asset and
    // linked.vessa is a plain name inside the files folder, so the version number and the link are
    // the only grounds for refusing them.
    const struct {
        const char* what;
        std::string contents;
        bool assetKept;
    } cases[] = {
        {"damaged", "{\"version\":1,", false},
        {"one byte too long", record(R"(,"selectedAssetID":")" + id + "\"") + std::string(16385, ' '), false},
        {"version 2", R"({"version":2,"viewerPresented":false,"viewerPlaying":false,"selectedAssetID":")" + id + "\"}",
         false},
        {"a slash", record(R"(,"exportedArchive":"../../outside.vessa")"), false},
        {"dot dot", record(R"(,"exportedArchive":"..")"), false},
        {"leading dot", record(R"(,"exportedArchive":".hidden.vessa")"), false},
        {"a link", record(R"(,"exportedArchive":"linked.vessa")"), false},
        {"made-up asset", record(R"(,"selectedAssetID":"0000-made-up/L0/001")"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string contents = c.contents;
        // Cuts the padded record to exactly 16385 bytes, one more than 16384. The JSON at the
        // front stays whole and only spaces are lost, so length alone makes it unacceptable.
        if (std::string(c.what) == "one byte too long") contents.resize(16385, ' ');
        writeFile(store.directory() / "snapshot.json", contents);
        auto model = makeModel();
        model->bindBrowsingStore("scene-hostile", std::nullopt);
        model->restoreBrowsingState();
        EXPECT_FALSE(model->hasSelectedAsset());
        EXPECT_FALSE(model->archivePath());
        EXPECT_TRUE(fs::exists(outside));
        EXPECT_EQ(readFile(outside).size(), std::string("someone else's").size());
    }
    // A FIFO in its place is no record, and reading it does not block.
    fs::remove(store.directory() / "snapshot.json");
    ASSERT_EQ(::mkfifo((store.directory() / "snapshot.json").c_str(), 0600), 0);
    auto model = makeModel();
    model->bindBrowsingStore("scene-hostile", std::nullopt);
    model->restoreBrowsingState();
    EXPECT_FALSE(model->hasSelectedAsset());
}

TEST_F(BrowsingRestore, ADeletedAssetLeavesNoSelectionButTheArchiveComesBack) {
    const std::string id = addLivePhoto("IMG_0001.HEIC");
    fs::path archive;
    {
        auto model = makeModel();
        model->bindBrowsingStore("scene-deleted", std::nullopt);
        archive = packOne(*model, id);
    }
    // The asset's folder is named by the part of the ID before the first slash: an ID shaped like
    // 0000-made-up/L0/001 gives 0000-made-up.
    fs::remove_all(folderLibrary.root() / "assets" / id.substr(0, id.find('/')));
    auto model = makeModel();
    model->bindBrowsingStore("scene-deleted", std::nullopt);
    model->restoreBrowsingState();
    EXPECT_FALSE(model->hasSelectedAsset());
    // An asset that has gone since the last launch is an ordinary outcome of a restore, so it must
    // not show up as an error. The archive is a separate file and is restored independently.
    EXPECT_FALSE(model->hasLastError());
    EXPECT_EQ(model->archivePath(), archive);
}

}  // namespace
}  // namespace kestrune
