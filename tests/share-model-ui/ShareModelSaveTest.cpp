// Saving server items into the photo library through the sharing model, against the real test
// server and a real folder library: the save runs as one runner operation whose posts the model
// publishes, and a refusal, a sign-out or a reset ends it as the model says. The save's own
// decisions are tested without Qt in tests/share-model.
#include "ShareMediaFixture.hpp"

#include "share-model/ui/ShareOperationStatus.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TestGate.hpp"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class ShareModelSaveTest : public ShareMediaFixture {
protected:
    // Runs a save and waits until the model is idle again; the completion's ids, if it was called.
    std::optional<std::set<std::string>> save(ShareViewModel& model, const std::vector<ZorvaneShareItem>& items,
                                              const std::function<void()>& during = {}) {
        std::optional<std::set<std::string>> failed;
        model.saveToPhotos(items, [&](const std::set<std::string>& ids) { failed = ids; });
        if (during) during();
        EXPECT_TRUE(waitAdvancing([&] { return !model.isBusy(); }));
        settle();
        return failed;
    }
};

TEST_F(ShareModelSaveTest, ASaveRunsAsOneOperationAndPublishesWhatItPosts) {
    const std::string jpeg = text(jpegStill(StillRecipe{}));
    const std::vector<ZorvaneShareItem> selection = {
        addFile("jpg", "photo.jpg", jpeg, {{"mime", "image/jpeg"}}),
        addFile("pdf", "doc.pdf", "%PDF-1.4", {{"mime", "application/pdf"}}),
    };
    auto model = connected();

    std::vector<std::string> statuses;
    std::vector<double> fractions;
    QObject::connect(model->operationStatus(), &ShareOperationStatus::statusMessageChanged, [&] { statuses.push_back(model->statusMessage()); });
    QObject::connect(model->operationStatus(), &ShareOperationStatus::progressChanged, [&] {
        if (model->progress()) fractions.push_back(*model->progress());
    });
    const auto failed = save(*model, selection);

    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, std::set<std::string>{"pdf"});
    EXPECT_EQ(statuses.front(), "Saving to Photos…");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "1/1 · Saving original to Photos…"), statuses.end());
    EXPECT_EQ(model->statusMessage(), "Saved 1/2 selected item(s) to Photos · 0 .vessa → Live Photo · 1 failed.");
    EXPECT_EQ(model->errorMessage(), "doc.pdf: unsupported Photos media type");
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_FALSE(model->progress());
    EXPECT_EQ(assetCount(), 1u);
    EXPECT_TRUE(downloadsLeft().empty());
}

// Selections with nothing to save start no operation and ask nothing of the server.
TEST_F(ShareModelSaveTest, NothingSavableIsRefusedWithoutAnOperation) {
    auto model = connected();
    server.http().clearLog();
    ZorvaneShareItem folder;
    folder.id = "dir";
    folder.kind = "folder";
    std::vector<ZorvaneShareItem> unsupported;
    for (int i = 0; i < 10; ++i) {
        ZorvaneShareItem item;
        item.id = "doc" + std::to_string(i);
        item.kind = "file";
        item.name = "doc" + std::to_string(i) + ".pdf";
        unsupported.push_back(item);
    }
    bool called = false;
    model->saveToPhotos({folder}, [&](const auto&) { called = true; });
    EXPECT_EQ(model->statusMessage(), "Connected");
    EXPECT_FALSE(model->errorMessage());

    unsupported.push_back(folder);
    model->saveToPhotos(unsupported, [&](const auto&) { called = true; });
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->statusMessage(), "Nothing selected can be saved to Photos.");
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(std::count(model->errorMessage()->begin(), model->errorMessage()->end(), '\n'), 7);
    EXPECT_TRUE(model->errorMessage()->starts_with("doc0.pdf: unsupported Photos media type\ndoc1.pdf"));
    settle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(server.http().requests().empty());
}

// A refused run fails the operation; a sign-out or a reset while it runs ends it without its summary.
TEST_F(ShareModelSaveTest, RunsTheModelEndsOrFailsLeaveNoDownloadedFile) {
    const Archive archive = makeArchive();
    const std::string jpeg = text(jpegStill(StillRecipe{}));
    const auto good = addFile("good", "good.jpg", jpeg, {{"mime", "image/jpeg"}});
    const auto good2 = addFile("good2", "good2.jpg", jpeg, {{"mime", "image/jpeg"}});
    const auto good3 = addFile("good3", "good3.jpg", jpeg, {{"mime", "image/jpeg"}});
    const auto arc = addFile("arc", "trip.vessa", archive.bytes);

    HookedPhotoLibrary hooked(photos);
    auto model = connected();
    const std::string denied = "PHOTOS_AUTHORIZATION_DENIED: Kestrune does not have read/write access to Photos.";

    struct Row {
        std::string name;
        std::vector<ZorvaneShareItem> selection;
        std::function<void()> setup;
        std::function<void()> during;
        std::string status;
        // The error's first line, none when there is none.
        std::optional<std::string> errorStart;
        std::optional<std::set<std::string>> completion;
        std::size_t added = 0;
        bool downloads = true;
    };
    std::shared_ptr<TestGate> gate;
    const std::vector<Row> rows = {
        {"Photos denied", {good}, [&] { photos.setAuthorizationStatus(PhotoAuthorizationStatus::denied); }, {}, "Failed",
         denied, std::nullopt, 0, false},
        {"sign-out during the third download", {good, good2, good3},
         [&] {
             gate = server.http().makeGate();
             server.http().script("GET", std::string(ZorvaneDownloadRoutes::mediaPattern),
                                  {TestFault::pass(), TestFault::pass(), TestFault::hold(gate)});
         },
         [&] {
             ASSERT_TRUE(waitAdvancing([&] { return gate->waiting() > 0; }));
             model->client().logout();
             model->resetToSignedOut();
             gate->release();
         },
         "Not connected", std::nullopt, std::nullopt, 2},
        {"cancellation during a restore", {arc, good},
         [&] {
             gate = server.http().makeGate();
             model->setPhotoLibrary(hooked);
             hooked.beforeCreate = [&](const AssetCreationRequest& request) {
                 if (request.resources.size() == 2) gate->pass();
             };
         },
         [&] {
             ASSERT_TRUE(waitAdvancing([&] { return gate->waiting() > 0; }));
             model->resetToSignedOut();
             gate->release();
         },
         // The creation the gate held is not interruptible: the restored Live Photo stays.
         "Not connected", std::nullopt, std::nullopt, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!model->isConnected()) {
            model = connected();
        }
        // Counted while the library still grants access.
        const std::size_t before = assetCount();
        if (row.setup) row.setup();
        server.http().clearLog();
        const auto completion = save(*model, row.selection, row.during);

        EXPECT_EQ(model->statusMessage(), row.status);
        if (row.errorStart) {
            ASSERT_TRUE(model->errorMessage());
            EXPECT_TRUE(model->errorMessage()->starts_with(*row.errorStart)) << *model->errorMessage();
        } else {
            EXPECT_FALSE(model->errorMessage()) << *model->errorMessage();
        }
        EXPECT_EQ(completion, row.completion);
        // A run cancelled by a reset ends on its worker after the model is idle again.
        EXPECT_TRUE(waitAdvancing([&] { return !model->hasRunningWork(); }));
        EXPECT_TRUE(downloadsLeft().empty());
        EXPECT_EQ(downloads.authorizationRequests().empty(), !row.downloads);

        downloads.scriptMedia({});
        server.http().clearScripts();
        photos.setAuthorizationStatus(PhotoAuthorizationStatus::authorized);
        EXPECT_EQ(assetCount() - before, row.added);
        photos.setPromptAnswer(PhotoAuthorizationStatus::authorized);
        hooked.beforeCreate = {};
        model->setPhotoLibrary(photos);
    }
}

}  // namespace
