// Saving server items into the photo library through the sharing model, against the real test
// server and a real folder library: archives come back as checked Live Photos, images and videos
// as originals, and every failure leaves its line, the items before it and no downloaded file.
#include "ShareMediaFixture.hpp"

#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/photos/PhotoAsset.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TestGate.hpp"

#include <fstream>
#include <sstream>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

const std::string kContentID = "C3754624-A05F-474D-9F16-E9C47B5F892D";

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string sha256Of(std::string_view bytes) {
    const auto digest = Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return hexLower(digest);
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ShareModelSaveTest : public ShareMediaFixture {
protected:
    // A Live Photo archived by the real writer from a library of its own: its archive bytes and
    // the SHA-256 of its photo and video.
    struct Archive {
        std::string bytes;
        std::string photoSHA256;
        std::string videoSHA256;
    };
    Archive makeArchive() {
        FolderPhotoLibrary source(roots.root() / "source");
        const auto folder = roots.root() / "camera";
        std::filesystem::create_directories(folder);
        const std::string photo = text(heicStill(livePhotoStill(kContentID, "2019:12:29 19:01:15")));
        const std::string video = text(livePhotoMovie(kContentID, std::nullopt, 64 * 1024));
        writeFile(folder / "IMG_0003.HEIC", photo);
        writeFile(folder / "IMG_0003.MOV", video);
        AssetCreationRequest request;
        request.resources = {{AssetResourceType::photo, folder / "IMG_0003.HEIC", "IMG_0003.HEIC", "public.heic"},
                             {AssetResourceType::pairedVideo, folder / "IMG_0003.MOV", "IMG_0003.MOV",
                              "com.apple.quicktime-movie"}};
        const std::string id = source.createAsset(request);
        QueueMainExecutor main;
        const auto archivePath = roots.root() / "IMG_0003.vessa";
        RoundTripCoordinator::archiveLivePhoto(source, id, archivePath, main, {});
        return {readAll(archivePath), sha256Of(photo), sha256Of(video)};
    }

    // Runs a save and waits until the model is idle again; the completion's ids, if it was called.
    std::optional<std::set<std::string>> save(IOSShareViewModel& model, const std::vector<ZorvaneShareItem>& items,
                                              const std::function<void()>& during = {}) {
        std::optional<std::set<std::string>> failed;
        model.saveToPhotos(items, [&](const std::set<std::string>& ids) { failed = ids; });
        if (during) during();
        EXPECT_TRUE(waitAdvancing([&] { return !model.isBusy(); }));
        settle();
        return failed;
    }

    std::size_t assetCount() const { return photos.fetchAllAssets().size(); }
};

TEST_F(ShareModelSaveTest, SavesArchivesAsLivePhotosAndOriginalsWithTheirNamesAndDates) {
    const Archive archive = makeArchive();
    const std::string jpeg = text(jpegStill(StillRecipe{}));
    const std::string movie = text(quickTimeMovie(MovieRecipe{}));
    const std::vector<ZorvaneShareItem> selection = {
        addFile("arc", "Trip.VESSA", archive.bytes, {{"mime", "application/octet-stream"}}),
        addFile("jpg", "photo.jpg", jpeg, {{"mime", "image/jpeg"}, {"capture_time", 1'600'000'000'000}, {"browser_mtime", 5}}),
        addFile("mov", "clip.mov", movie, {{"mime", "video/quicktime"}, {"browser_mtime", 1500}, {"created_at", 77}}),
        addFile("pdf", "doc.pdf", "%PDF-1.4", {{"mime", "application/pdf"}}),
        addFolder("dir"),
    };
    auto model = connected();

    std::vector<std::string> statuses;
    std::vector<double> fractions;
    QObject::connect(model.get(), &IOSShareViewModel::statusMessageChanged, [&] { statuses.push_back(model->statusMessage()); });
    QObject::connect(model.get(), &IOSShareViewModel::progressChanged, [&] {
        if (model->progress()) fractions.push_back(*model->progress());
    });
    const auto failed = save(*model, selection);

    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, std::set<std::string>{"pdf"});
    EXPECT_EQ(model->statusMessage(), "Saved 3/4 selected item(s) to Photos · 1 .vessa → Live Photo · 1 failed.");
    EXPECT_EQ(model->errorMessage(), "doc.pdf: unsupported Photos media type");
    EXPECT_TRUE(downloadsLeft().empty());
    EXPECT_EQ(statuses.front(), "Saving 3 items to Photos…");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "1/3 · Restoring Live Photo…"), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "3/3 · Saving original to Photos…"), statuses.end());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_FALSE(model->progress());

    const auto assets = photos.fetchAllAssets();
    ASSERT_EQ(assets.size(), 3u);
    std::size_t livePhotos = 0;
    std::map<std::string, std::pair<AssetResource, PhotoAsset>> originals;
    for (const auto& asset : assets) {
        const auto resources = photos.resources(asset);
        if (asset.isLivePhoto()) {
            ++livePhotos;
            ASSERT_EQ(resources.size(), 2u);
            for (const auto& resource : resources) {
                const std::string bytes = readAll(resource.storedFile);
                EXPECT_EQ(sha256Of(bytes), resource.type == AssetResourceType::photo ? archive.photoSHA256
                                                                                      : archive.videoSHA256);
            }
        } else {
            ASSERT_EQ(resources.size(), 1u);
            originals[resources[0].originalFilename] = {resources[0], asset};
        }
    }
    EXPECT_EQ(livePhotos, 1u);
    ASSERT_EQ(originals.count("photo.jpg"), 1u);
    ASSERT_EQ(originals.count("clip.mov"), 1u);
    const auto& [still, stillAsset] = originals["photo.jpg"];
    EXPECT_EQ(still.type, AssetResourceType::photo);
    EXPECT_EQ(still.uniformTypeIdentifier, "public.jpeg");
    EXPECT_EQ(readAll(still.storedFile), jpeg);
    ASSERT_TRUE(stillAsset.creationDate);
    EXPECT_DOUBLE_EQ(stillAsset.creationDate->secondsSince1970, 1'600'000'000.0);
    const auto& [clip, clipAsset] = originals["clip.mov"];
    EXPECT_EQ(clip.type, AssetResourceType::video);
    EXPECT_EQ(clip.uniformTypeIdentifier, "com.apple.quicktime-movie");
    EXPECT_EQ(readAll(clip.storedFile), movie);
    ASSERT_TRUE(clipAsset.creationDate);
    EXPECT_DOUBLE_EQ(clipAsset.creationDate->secondsSince1970, 1.5);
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

TEST_F(ShareModelSaveTest, FailuresLeaveTheirLineTheItemsBeforeThemAndNoDownloadedFile) {
    const Archive archive = makeArchive();
    const std::string jpeg = text(jpegStill(StillRecipe{}));
    const auto good = addFile("good", "good.jpg", jpeg, {{"mime", "image/jpeg"}});
    const auto good2 = addFile("good2", "good2.jpg", jpeg, {{"mime", "image/jpeg"}});
    const auto good3 = addFile("good3", "good3.jpg", jpeg, {{"mime", "image/jpeg"}});
    const auto bad = addFile("bad", "bad.jpg", jpeg, {{"mime", "image/jpeg"}});
    const auto arc = addFile("arc", "trip.vessa", archive.bytes);
    std::string damagedBytes = archive.bytes;
    damagedBytes.resize(damagedBytes.size() / 2);
    const auto damaged = addFile("damaged", "broken.vessa", damagedBytes);
    const std::string hostileName("../../x.jpg\0y", 13);
    const auto hostile = addFile("hostile", hostileName, jpeg, {{"mime", "image/jpeg"}});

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
    int prompts = 0;
    const std::vector<Row> rows = {
        {"integrity mismatch", {good, bad},
         [&] { downloads.scriptMedia({MediaAnswer::sound(), MediaAnswer::withHeader("X-Zorvane-SHA256", std::string(64, '0'))}, true); },
         {}, "Saved 1/2 selected item(s) to Photos · 0 .vessa → Live Photo · 1 failed.",
         "bad.jpg: Integrity check failed: ", std::set<std::string>{"bad"}, 1},
        {"damaged archive", {damaged, good}, {}, {},
         "Saved 1/2 selected item(s) to Photos · 0 .vessa → Live Photo · 1 failed.", "broken.vessa: ",
         std::set<std::string>{"damaged"}, 1},
        {"Photos denied", {good}, [&] { photos.setAuthorizationStatus(PhotoAuthorizationStatus::denied); }, {}, "Failed",
         denied, std::nullopt, 0, false},
        {"Photos refused at the prompt", {good},
         [&] {
             photos.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
             photos.setPromptAnswer(PhotoAuthorizationStatus::restricted);
         },
         {}, "Failed", denied, std::nullopt, 0, false},
        {"Photos asked inside the run", {good},
         [&] {
             photos.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
             model->setPhotoLibrary(hooked);
             hooked.beforeAuthorization = [&] { ++prompts; };
         },
         {}, "Saved 1 original item(s) to Photos.", std::nullopt, std::set<std::string>{}, 1},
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
        {"a hostile name is the asset's name only", {hostile}, {}, {}, "Saved 1 original item(s) to Photos.",
         std::nullopt, std::set<std::string>{}, 1},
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
        hooked.beforeAuthorization = {};
        model->setPhotoLibrary(photos);
    }
    EXPECT_EQ(prompts, 1);

    // The hostile name stayed metadata: the asset holds it, and no file of that name exists.
    bool found = false;
    for (const auto& asset : photos.fetchAllAssets()) {
        for (const auto& resource : photos.resources(asset)) {
            if (resource.originalFilename != hostileName) continue;
            found = true;
            EXPECT_EQ(readAll(resource.storedFile), jpeg);
        }
    }
    EXPECT_TRUE(found);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(roots.root())) {
        EXPECT_EQ(entry.path().filename().string().find("x.jpg"), std::string::npos) << entry.path();
    }
}

}  // namespace
