// The save loop on its own, against the real test server's originals and a real folder library:
// archives come back as checked Live Photos, images and videos as originals, and every failure
// leaves its line, the items before it and no downloaded file; the changes it posts to the main
// queue come in order.
#include "ShareWorkflowFixture.hpp"

#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "platform/photos/PhotoAsset.hpp"
#include "share-model/ShareMediaRules.hpp"
#include "share-model/SharePhotosSave.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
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

// The account's space "own" holds files with real bytes on the server; saves go into a folder
// library seen through hooks.
class SharePhotosSaveTest : public ShareWorkflowFixture {
protected:
    SharePhotosSaveTest() { libraries.addSpace("acct-1", "own", "Own", "owner"); }
    // A request a test held may still be answered after the test: the routes below must outlive it.
    ~SharePhotosSaveTest() override { server.http().stop(); }

    // Adds a file to "own" with these bytes; `fields` add to or replace the wire record's.
    ZorvaneShareItem addFile(const std::string& id, const std::string& name, std::string_view bytes,
                             nlohmann::json fields = nlohmann::json::object()) {
        auto& library = libraries.library("acct-1");
        nlohmann::json record = {{"id", id}, {"kind", "file"}, {"name", name}, {"size", bytes.size()}};
        record.update(fields);
        library.addItem("own", record);
        library.setItemContent(id, server.contentStore().addBytes(bytes));
        return ZorvaneShareItem::fromJson(record, "item");
    }
    ZorvaneShareItem addFolder(const std::string& id) {
        const nlohmann::json record = {{"id", id}, {"kind", "folder"}, {"name", "Dir"}};
        libraries.library("acct-1").addItem("own", record);
        return ZorvaneShareItem::fromJson(record, "item");
    }

    // A Live Photo archived by the real writer from a library of its own: its archive bytes and
    // the SHA-256 of its photo and video.
    struct Archive {
        std::string bytes;
        std::string photoSHA256;
        std::string videoSHA256;
    };
    Archive makeArchive() {
        FolderPhotoLibrary source(fixtureRoots.root() / "source");
        const auto folder = fixtureRoots.root() / "camera";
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
        QueueMainExecutor archiveMain;
        const auto archivePath = fixtureRoots.root() / "IMG_0003.vessa";
        RoundTripCoordinator::archiveLivePhoto(source, id, archivePath, archiveMain, {});
        return {readAll(archivePath), sha256Of(photo), sha256Of(video)};
    }

    // Saves `items` as the model plans them; the completion's ids, if it was called.
    std::optional<std::set<std::string>> save(const std::vector<ZorvaneShareItem>& items, std::exception_ptr& error,
                                              const std::function<void(Task<void>&)>& during = {}) {
        std::optional<std::set<std::string>> failed;
        const PhotosSavePlan plan = planPhotosSave(items);
        error = runWorkflow(
            [this, plan, &failed] {
                SharePhotosSave run(
                    hooked,
                    [this](const ZorvaneShareItem& item, const ZorvaneShareClient::ProgressCallback& progress) {
                        return client->downloadOriginal(item, progress);
                    },
                    workflowMain, isCurrent(), sink());
                run.run(plan, [&failed](const std::set<std::string>& ids) { failed = ids; });
            },
            during);
        return failed;
    }

    // Verified originals still in the download folder (part files included).
    static std::vector<std::filesystem::path> downloadsLeft() {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        const auto folder = ZorvaneShareClient::downloadDirectory();
        for (std::filesystem::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored)) {
            files.push_back(it->path());
        }
        return files;
    }
    std::size_t assetCount() const { return photos.fetchAllAssets().size(); }

    ZorvaneDownloadRoutes downloads{server, libraries.library("acct-1")};
    FolderPhotoLibrary photos{fixtureRoots.root() / "photos"};
    HookedPhotoLibrary hooked{photos};
};

TEST_F(SharePhotosSaveTest, SavesArchivesAsLivePhotosAndOriginalsWithTheirNamesAndDates) {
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
    std::exception_ptr error;
    const auto failed = save(selection, error);
    ASSERT_FALSE(error) << errorText(error);

    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, std::set<std::string>{"pdf"});
    // The end comes last: the bar full, the summary, the failures' lines.
    ASSERT_GE(posts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(posts.end() - 3, posts.end()),
              (std::vector<std::string>{"progress 1.0000",
                                        "status Saved 3/4 selected item(s) to Photos · 1 .vessa → Live Photo · 1 failed.",
                                        "error doc.pdf: unsupported Photos media type"}));
    EXPECT_TRUE(downloadsLeft().empty());
    EXPECT_TRUE(posted("status 1/3 · Restoring Live Photo…"));
    EXPECT_TRUE(posted("status 3/3 · Saving original to Photos…"));
    std::vector<double> fractions;
    for (const auto& line : posts) {
        if (line.starts_with("progress ")) fractions.push_back(std::stod(line.substr(9)));
    }
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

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

TEST_F(SharePhotosSaveTest, FailuresLeaveTheirLineTheItemsBeforeThemAndNoDownloadedFile) {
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
    const std::string denied = "PHOTOS_AUTHORIZATION_DENIED: Kestrune does not have read/write access to Photos.";

    enum class Ending { summary, failed, stopped };
    struct Row {
        std::string name;
        std::vector<ZorvaneShareItem> selection;
        std::function<void()> setup;
        std::function<void(Task<void>&)> during;
        Ending ending;
        // The summary's status, for a run that ends with one.
        std::string status;
        // The error's first line (the posted one, or the run's own when it failed); none when
        // there is none.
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
         {}, Ending::summary, "Saved 1/2 selected item(s) to Photos · 0 .vessa → Live Photo · 1 failed.",
         "bad.jpg: Integrity check failed: ", std::set<std::string>{"bad"}, 1},
        {"damaged archive", {damaged, good}, {}, {}, Ending::summary,
         "Saved 1/2 selected item(s) to Photos · 0 .vessa → Live Photo · 1 failed.", "broken.vessa: ",
         std::set<std::string>{"damaged"}, 1},
        {"Photos denied", {good}, [&] { photos.setAuthorizationStatus(PhotoAuthorizationStatus::denied); }, {},
         Ending::failed, "", denied, std::nullopt, 0, false},
        {"Photos refused at the prompt", {good},
         [&] {
             photos.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
             photos.setPromptAnswer(PhotoAuthorizationStatus::restricted);
         },
         {}, Ending::failed, "", denied, std::nullopt, 0, false},
        {"Photos asked inside the run", {good},
         [&] {
             photos.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
             hooked.beforeAuthorization = [&] { ++prompts; };
         },
         {}, Ending::summary, "Saved 1 original item(s) to Photos.", std::nullopt, std::set<std::string>{}, 1},
        {"sign-out during the third download", {good, good2, good3},
         [&] {
             gate = server.http().makeGate();
             server.http().script("GET", std::string(ZorvaneDownloadRoutes::mediaPattern),
                                  {TestFault::pass(), TestFault::pass(), TestFault::hold(gate)});
         },
         [&](Task<void>& task) {
             ASSERT_TRUE(drainUntil([&] { return gate->waiting() > 0; }));
             client->logout();
             stop(task);
             gate->release();
         },
         Ending::stopped, "", std::nullopt, std::nullopt, 2},
        {"stop during a restore", {arc, good},
         [&] {
             gate = server.http().makeGate();
             hooked.beforeCreate = [&](const AssetCreationRequest& request) {
                 if (request.resources.size() == 2) gate->pass();
             };
         },
         [&](Task<void>& task) {
             ASSERT_TRUE(drainUntil([&] { return gate->waiting() > 0; }));
             stop(task);
             gate->release();
         },
         // The creation the gate held is not interruptible: the restored Live Photo stays.
         Ending::stopped, "", std::nullopt, std::nullopt, 1},
        {"a hostile name is the asset's name only", {hostile}, {}, {}, Ending::summary,
         "Saved 1 original item(s) to Photos.", std::nullopt, std::set<std::string>{}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (client->authenticatedTransport().isInvalidated()) connectWithNewSession(*client);
        *current = true;
        posts.clear();
        // Counted while the library still grants access.
        const std::size_t before = assetCount();
        if (row.setup) row.setup();
        server.http().clearLog();
        std::exception_ptr error;
        const auto completion = save(row.selection, error, row.during);

        std::optional<std::string> errorLine;
        switch (row.ending) {
            case Ending::summary: {
                EXPECT_FALSE(error) << errorText(error);
                std::vector<std::string> statuses;
                for (const auto& line : posts) {
                    if (line.starts_with("status ")) statuses.push_back(line.substr(7));
                    if (line.starts_with("error ")) errorLine = line.substr(6);
                }
                ASSERT_FALSE(statuses.empty());
                EXPECT_EQ(statuses.back(), row.status);
                break;
            }
            case Ending::failed:
                ASSERT_TRUE(error);
                errorLine = errorText(error);
                EXPECT_TRUE(posts.empty());
                break;
            case Ending::stopped:
                EXPECT_TRUE(isCancellation(error)) << errorText(error);
                EXPECT_FALSE(posted("progress 1.0000"));
                break;
        }
        if (row.errorStart) {
            ASSERT_TRUE(errorLine);
            EXPECT_TRUE(errorLine->starts_with(*row.errorStart)) << *errorLine;
        } else {
            EXPECT_FALSE(errorLine) << *errorLine;
        }
        EXPECT_EQ(completion, row.completion);
        EXPECT_TRUE(downloadsLeft().empty());
        EXPECT_EQ(downloads.authorizationRequests().empty(), !row.downloads);

        downloads.scriptMedia({});
        server.http().clearScripts();
        photos.setAuthorizationStatus(PhotoAuthorizationStatus::authorized);
        EXPECT_EQ(assetCount() - before, row.added);
        photos.setPromptAnswer(PhotoAuthorizationStatus::authorized);
        hooked.beforeCreate = {};
        hooked.beforeAuthorization = {};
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
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtureRoots.root())) {
        EXPECT_EQ(entry.path().filename().string().find("x.jpg"), std::string::npos) << entry.path();
    }
}

}  // namespace
