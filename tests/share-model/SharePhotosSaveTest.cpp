// The save loop on its own, against the real test server's originals and a real folder library:
// archives come back as checked Live Photos, images and videos as originals, and every failure
// leaves its line, the items before it and no downloaded file; the changes it posts to the main
// queue come in order.
#include "ShareWorkflowFixture.hpp"

#include "platform/photos/PhotoAsset.hpp"
#include "share-model/ShareMediaRules.hpp"
#include "share-model/SharePhotosSave.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/PhotoSaveSources.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The account's space "own" holds files with real bytes on the server; saves go into a folder
// library seen through hooks.
class SharePhotosSaveTest : public ShareWorkflowFixture, public PhotoSaveSources {
protected:
    // ShareWorkflowFixture is the first base, so its members, such as libraries, are built before
    // PhotoSaveSources receives them. Swapping the two bases would hand over objects that do not
    // exist yet.
    SharePhotosSaveTest() : PhotoSaveSources(server, libraries, fixtureRoots.root()) {}
    // A request a test held may still be answered after the test: the server stops before the
    // routes go.
    ~SharePhotosSaveTest() override { server.http().stop(); }

    // Saves `items` as the model plans them; the completion's ids, if it was called.
    std::optional<std::set<std::string>> save(const std::vector<ZorvaneShareItem>& items, std::exception_ptr& error,
                                              const std::function<void(Task<void>&)>& during = {}) {
        // Stays empty unless the run calls its completion. An empty set therefore means "ended
        // with no failures", while nullopt means "did not get as far as the completion".
        std::optional<std::set<std::string>> failed;
        // The plan is made on the test thread and copied into the worker's lambda, so the worker
        // shares no plan data with the test.
        const PhotosSavePlan plan = planPhotosSave(items);
        // runWorkflow returns after the worker has ended and the main queue is drained, which
        // keeps the captured reference to `failed` valid for as long as the completion can use it.
        error = runWorkflow(
            [this, plan, &failed] {
                // The run sees the library through `hooked`, so a test can block a creation or
                // count authorization requests. It posts through workflowMain, which drops work
                // once stop() has cleared the current flag.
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

    // Wraps the same library that the tests read directly through `photos`, so assertions on
    // stored assets do not go through the hooks.
    HookedPhotoLibrary hooked{photos};
};

TEST_F(SharePhotosSaveTest, SavesArchivesAsLivePhotosAndOriginalsWithTheirNamesAndDates) {
    const Archive archive = makeArchive();
    const std::string jpeg = text(jpegStill(StillRecipe{}));
    const std::string movie = text(quickTimeMovie(MovieRecipe{}));
    // Five items: an archive whose upper-case extension comes with a generic mime type, an image,
    // a movie, a file Photos cannot take, and a folder. The two dated originals carry competing
    // timestamps to show which one wins.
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
    // The PDF is reported by its id. The folder is not a failure; it is left out of the count
    // altogether.
    EXPECT_EQ(*failed, std::set<std::string>{"pdf"});
    // The end comes last: the bar full, the summary, the failures' lines.
    ASSERT_GE(posts.size(), 3u);
    // The size check above keeps end() - 3 inside the vector. The summary counts four files, the
    // folder excluded: three saved, one of them as a Live Photo, and one failed. The step lines
    // below count to 3 because the PDF is no step of the loop.
    EXPECT_EQ(std::vector<std::string>(posts.end() - 3, posts.end()),
              (std::vector<std::string>{"progress 1.0000",
                                        "status Saved 3/4 selected item(s) to Photos · 1 .vessa → Live Photo · 1 failed.",
                                        "error doc.pdf: unsupported Photos media type"}));
    EXPECT_TRUE(downloadsLeft().empty());
    EXPECT_TRUE(posted("status 1/3 · Restoring Live Photo…"));
    EXPECT_TRUE(posted("status 3/3 · Saving original to Photos…"));
    // The number is parsed back from the sink's text, after the nine characters of "progress ".
    // is_sorted accepts equal neighbours, so the bar may stand still but must not go back.
    std::vector<double> fractions;
    for (const auto& line : posts) {
        if (line.starts_with("progress ")) fractions.push_back(std::stod(line.substr(9)));
    }
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    const auto assets = photos.fetchAllAssets();
    ASSERT_EQ(assets.size(), 3u);
    // The checks do not rely on the order in which the library returns assets: Live Photos are
    // counted, and originals are looked up by file name.
    std::size_t livePhotos = 0;
    std::map<std::string, std::pair<AssetResource, PhotoAsset>> originals;
    for (const auto& asset : assets) {
        const auto resources = photos.resources(asset);
        if (asset.isLivePhoto()) {
            ++livePhotos;
            // A Live Photo is one asset with two resources, the still and its movie. Both must
            // match the hashes of the archive's parts, so the restore changed no bytes.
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
    // These checks come before operator[], which would insert an empty entry for a missing name
    // and let the later expectations fail in a misleading way.
    ASSERT_EQ(originals.count("photo.jpg"), 1u);
    ASSERT_EQ(originals.count("clip.mov"), 1u);
    const auto& [still, stillAsset] = originals["photo.jpg"];
    EXPECT_EQ(still.type, AssetResourceType::photo);
    EXPECT_EQ(still.uniformTypeIdentifier, "public.jpeg");
    EXPECT_EQ(readAll(still.storedFile), jpeg);
    ASSERT_TRUE(stillAsset.creationDate);
    // The capture time wins over the browser's modification time: 1,600,000,000,000 ms become
    // 1,600,000,000 s, where the other value would give 0.005 s.
    EXPECT_DOUBLE_EQ(stillAsset.creationDate->secondsSince1970, 1'600'000'000.0);
    const auto& [clip, clipAsset] = originals["clip.mov"];
    EXPECT_EQ(clip.type, AssetResourceType::video);
    EXPECT_EQ(clip.uniformTypeIdentifier, "com.apple.quicktime-movie");
    EXPECT_EQ(readAll(clip.storedFile), movie);
    ASSERT_TRUE(clipAsset.creationDate);
    // Without a capture time the browser's modification time is used: 1500 ms become 1.5 s. The
    // creation time of 77 would have given 0.077 s.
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
    // Half of the bytes are cut off before the file is added, so the server delivers what it holds
    // and the failure shows up when the archive is read, not as a download mismatch.
    damagedBytes.resize(damagedBytes.size() / 2);
    const auto damaged = addFile("damaged", "broken.vessa", damagedBytes);
    // The explicit length of 13 keeps the embedded NUL and the "y" after it; a plain C string
    // would end after the 11 characters of "../../x.jpg".
    const std::string hostileName("../../x.jpg\0y", 13);
    const auto hostile = addFile("hostile", hostileName, jpeg, {{"mime", "image/jpeg"}});
    const std::string denied = "PHOTOS_AUTHORIZATION_DENIED: Kestrune does not have read/write access to Photos.";

    // The three ways a run can end: with a posted summary, with an error of its own before
    // anything is posted, or with a cancellation after stop().
    enum class Ending { summary, failed, stopped };
    // One scenario. `setup` runs just before the save and `during` on the main thread while the
    // worker runs. `completion` is nullopt when the completion must not be called, `added` is the
    // growth in assets, and `downloads` tells whether a download may be requested at all.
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
    // Declared outside the rows because their lambdas capture it by reference: `setup` stores a
    // new gate that `during` of the same row then waits on.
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
             // The refusal comes from the prompt's answer here, not from a status already set, and
             // must lead to the same error as the row above.
             photos.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
             photos.setPromptAnswer(PhotoAuthorizationStatus::restricted);
         },
         {}, Ending::failed, "", denied, std::nullopt, 0, false},
        {"Photos asked inside the run", {good},
         [&] {
             // The prompt's answer is still "authorized", because the end of each row restores it,
             // so this run asks once and then saves.
             photos.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
             hooked.beforeAuthorization = [&] { ++prompts; };
         },
         {}, Ending::summary, "Saved 1 original item(s) to Photos.", std::nullopt, std::set<std::string>{}, 1},
        {"sign-out during the third download", {good, good2, good3},
         [&] {
             // The first two media requests pass and the third is held. That leaves two finished
             // assets, which is the number this row expects.
             gate = server.http().makeGate();
             server.http().script("GET", std::string(ZorvaneDownloadRoutes::mediaPattern),
                                  {TestFault::pass(), TestFault::pass(), TestFault::hold(gate)});
         },
         [&](Task<void>& task) {
             // Signing out before the third request is held could stop the run with fewer than two
             // assets saved. The gate is released last, so the worker finds itself cancelled when
             // the request returns.
             ASSERT_TRUE(drainUntil([&] { return gate->waiting() > 0; }));
             client->logout();
             stop(task);
             gate->release();
         },
         Ending::stopped, "", std::nullopt, std::nullopt, 2},
        {"stop during a restore", {arc, good},
         [&] {
             gate = server.http().makeGate();
             // Only the Live Photo's creation has two resources, so the gate holds the archive and
             // would let a single original through.
             hooked.beforeCreate = [&](const AssetCreationRequest& request) {
                 if (request.resources.size() == 2) gate->pass();
             };
         },
         [&](Task<void>& task) {
             // The stop falls while the creation is under way. The item after the archive must not
             // be saved, hence one added asset and not two.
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
        // The sign-out row leaves the transport invalidated, so the next row needs a new session.
        // The current flag is set again as well, because after a stop() the queue would drop all
        // posts of the next run.
        if (client->authenticatedTransport().isInvalidated()) connectWithNewSession(*client);
        *current = true;
        posts.clear();
        // Counted while the library still grants access.
        const std::size_t before = assetCount();
        if (row.setup) row.setup();
        // Clears the requests of earlier rows, which would otherwise make a row that expects no
        // download fail.
        server.http().clearLog();
        std::exception_ptr error;
        const auto completion = save(row.selection, error, row.during);

        std::optional<std::string> errorLine;
        switch (row.ending) {
            case Ending::summary: {
                EXPECT_FALSE(error) << errorText(error);
                std::vector<std::string> statuses;
                // Steps post statuses too, so the last one is the summary. The prefixes "status "
                // and "error " are 7 and 6 characters long.
                for (const auto& line : posts) {
                    if (line.starts_with("status ")) statuses.push_back(line.substr(7));
                    if (line.starts_with("error ")) errorLine = line.substr(6);
                }
                ASSERT_FALSE(statuses.empty());
                EXPECT_EQ(statuses.back(), row.status);
                break;
            }
            case Ending::failed:
                // The run itself throws, and the empty post list shows that it did so before its
                // first status or progress change.
                ASSERT_TRUE(error);
                errorLine = errorText(error);
                EXPECT_TRUE(posts.empty());
                break;
            case Ending::stopped:
                // A stop must surface as a cancellation, not as a failed item, and the bar must
                // not reach its end.
                EXPECT_TRUE(isCancellation(error)) << errorText(error);
                EXPECT_FALSE(posted("progress 1.0000"));
                break;
        }
        if (row.errorStart) {
            ASSERT_TRUE(errorLine);
            EXPECT_TRUE(errorLine->starts_with(*row.errorStart)) << *errorLine;
        } else {
            // The streamed message is evaluated only if the expectation fails, which is when
            // errorLine holds a value, so the dereference is valid.
            EXPECT_FALSE(errorLine) << *errorLine;
        }
        // Compares the optionals themselves, so a completion with an empty set differs from no
        // completion.
        EXPECT_EQ(completion, row.completion);
        EXPECT_TRUE(downloadsLeft().empty());
        EXPECT_EQ(downloads.authorizationRequests().empty(), !row.downloads);

        // Undoes what the row set up. Access is granted again before the assets are counted, since
        // the denied rows leave the library closed; the difference to `before` is then this row's
        // own saves.
        downloads.scriptMedia({});
        server.http().clearScripts();
        photos.setAuthorizationStatus(PhotoAuthorizationStatus::authorized);
        EXPECT_EQ(assetCount() - before, row.added);
        photos.setPromptAnswer(PhotoAuthorizationStatus::authorized);
        hooked.beforeCreate = {};
        hooked.beforeAuthorization = {};
    }
    // One authorization request over the row that installed the counting hook, although the status
    // was undetermined when its run began.
    EXPECT_EQ(prompts, 1);

    // The hostile name stayed metadata: the asset holds it, and no file of that name exists.
    bool found = false;
    for (const auto& asset : photos.fetchAllAssets()) {
        for (const auto& resource : photos.resources(asset)) {
            // Compares the whole name, including the part behind the NUL, so a shortened or
            // cleaned-up name would not be found.
            if (resource.originalFilename != hostileName) continue;
            found = true;
            EXPECT_EQ(readAll(resource.storedFile), jpeg);
        }
    }
    EXPECT_TRUE(found);
    // Searches for "x.jpg" as a part of the file name, so a file with a prefix or suffix added to
    // the name would be caught as well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtureRoots.root())) {
        EXPECT_EQ(entry.path().filename().string().find("x.jpg"), std::string::npos) << entry.path();
    }
}

}  // namespace
