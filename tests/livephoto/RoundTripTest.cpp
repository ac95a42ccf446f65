/*
 * Takes Live Photos from a photo library into .vessa archives, back into the library and out as
 * shared files, with a folder-backed library standing in for the system one. The fixture creates
 * assets from generated media, runs the long operations as worker tasks and serves the main
 * executor from the test thread until they end. Progress arrives on that thread and collects in
 * one vector. Beyond results and error texts, the tests check which staging, restore and library
 * entries remain after success, failure and cancellation, because the rules for keeping or
 * removing them differ in each case.
 */
#include "archive/DigestFileHelpers.hpp"
#include "archive/KestruneError.hpp"
#include "archive/VessaReader.hpp"
#include "livephoto/PhotoLibraryShareExporter.hpp"
#include "livephoto/LivePhotoAssetReader.hpp"
#include "livephoto/LivePhotoRestorer.hpp"
#include "livephoto/PhotoLibraryAuthorization.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/HangGuard.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <optional>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

// Both halves of a generated pair carry this identifier unless a test passes another one for the
// movie. The library takes a pair as a Live Photo only when the two match.
const std::string kId = "C3754624-A05F-474D-9F16-E9C47B5F892D";

// The folder library behind the same interface, with what the folder library itself never
// does: storing different bytes than it was given, refusing the photo + paired video
// combination, or the user cancelling right after a creation.
class ScriptedPhotoLibrary final : public PhotoLibrary {
public:
    explicit ScriptedPhotoLibrary(FolderPhotoLibrary& inner) : inner_(inner) {}
    PhotoAuthorizationStatus authorizationStatus() const override { return inner_.authorizationStatus(); }
    PhotoAuthorizationStatus requestAuthorization() override { return inner_.requestAuthorization(); }
    std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>& ids) const override { return inner_.fetchAssets(ids); }
    std::vector<PhotoAsset> fetchAllAssets() const override { return inner_.fetchAllAssets(); }
    std::vector<AssetResource> resources(const PhotoAsset& asset) const override { return inner_.resources(asset); }
    // The inner library writes the complete file first, and one byte is then replaced in the copy.
    // The stored resource itself is not touched, so only what the caller reads back differs.
    void writeResourceData(const AssetResource& resource, const fs::path& destination,
                           const std::function<void(double)>& progress, std::stop_token stop) const override {
        inner_.writeResourceData(resource, destination, progress, stop);
        if (alterType && resource.type == *alterType) {
            // Opening with in and out together keeps the existing content, whereas out alone would
            // truncate the file. The length stays the same, so the change shows up in a hash but
            // not in a size check.
            std::fstream file(destination, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(10);
            file.put('\x5A');
        }
    }
    std::vector<std::uint8_t> readResourceData(const AssetResource& resource, std::uint64_t maxBytes) const override {
        return inner_.readResourceData(resource, maxBytes);
    }
    // With supportsPairs off, the answer is no for whatever types are asked about, without
    // consulting the inner library.
    bool supportsResourceTypes(const std::vector<AssetResourceType>& types) const override {
        return supportsPairs && inner_.supportsResourceTypes(types);
    }
    std::string createAsset(const AssetCreationRequest& request, std::stop_token stop) override {
        auto id = inner_.createAsset(request, stop);
        // The inner library already holds the asset at this point, but the caller has not yet
        // received its identifier. A stop requested from the hook therefore lands between the
        // creation and the steps that follow it.
        if (afterCreate) afterCreate();
        return id;
    }

    std::optional<AssetResourceType> alterType;
    bool supportsPairs = true;
    std::function<void()> afterCreate;

private:
    // Not owned: the wrapped library must outlive the wrapper. Assets created through either one
    // are visible through both.
    FolderPhotoLibrary& inner_;
};

class RoundTrip : public ::testing::Test {
protected:
    RoundTrip() : library(roots.root() / "library") {}

    // A Live Photo in the library; `videoId` differing from the still's makes a pair the
    // library does not take as a Live Photo.
    std::string addLivePhoto(const std::string& name = "IMG_0003", std::size_t videoBytes = 6 << 20,
                             std::optional<std::string> videoId = std::nullopt,
                             std::vector<ResourceCreation> extra = {}) {
        // A fresh folder for each call lets one test add several assets under the same name
        // without overwriting earlier source files.
        const fs::path folder = roots.root() / "camera" / Uuid::random().toString();
        fs::create_directories(folder);
        writeFile(folder / (name + ".HEIC"), heicStill(livePhotoStill(kId, "2019:12:29 19:01:15")));
        writeFile(folder / (name + ".MOV"), livePhotoMovie(videoId.value_or(kId), std::nullopt, videoBytes));
        AssetCreationRequest request;
        // 2019-12-30 03:01:15 UTC, the same instant as the still's 19:01:15 when read at -08:00.
        // Later tests compare archived, restored and exported dates with this number.
        request.creationDate = Date{1577674875};
        request.location = PhotoLocation{47.37, 8.54};
        request.resources = {{AssetResourceType::photo, folder / (name + ".HEIC"), name + ".HEIC", "public.heic"},
                             {AssetResourceType::pairedVideo, folder / (name + ".MOV"), name + ".MOV",
                              "com.apple.quicktime-movie"}};
        // Extras go after the photo and the paired video. Tests that read resources by index count
        // on the originals being at 0 and 1.
        for (auto& resource : extra) request.resources.push_back(resource);
        return library.createAsset(request);
    }

    // Runs `body` as a worker task and serves the main thread until it ends.
    template <class F>
    auto run(F body, bool cancelled = false) {
        using T = std::invoke_result_t<F>;
        Task<T> task(std::move(body));
        // The stop is requested before the main executor is served for the first time, so no
        // queued main-thread work can run ahead of it.
        if (cancelled) task.cancel();
        // The work need not report anything before it ends, so the loop looks again in short turns.
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (!task.isDone() && std::chrono::steady_clock::now() < deadline) {
            main.runUntil([&] { return task.isDone(); }, std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(task.isDone());
        // Reports queued just before the task ended may not have been delivered yet. Draining them
        // here makes fractions complete before the caller inspects it.
        main.drain();
        // An exception thrown by body comes out of this call on the test thread, which is what
        // lets errorText wrap a call to run.
        return task.value();
    }

    // The callback appends to the fixture's vector without a lock, which holds only while it is
    // called on the main thread, hence the check inside. It captures the fixture, so it must not
    // outlive the test.
    FractionProgress recorder() {
        return [this](double f) {
            EXPECT_TRUE(main.isMainThread());
            fractions.push_back(f);
        };
    }

    // Builds the path from the same cache home the code under test uses. The names in use are
    // "staging" for archiving work and "restore" for restores and their kept diagnostics.
    fs::path stagingRoot(const std::string& name) {
        return DirectoryRoots::shared().cacheHome() / "ostrelle.kestrune" / name;
    }
    // A folder that was never created counts as empty, so a test can expect 0 whether the work
    // removed its folder or never made one. Only direct children are counted.
    std::size_t entries(const fs::path& folder) {
        std::error_code ignored;
        if (!fs::exists(folder, ignored)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    // Archives with the plain library and without progress, so fractions stays empty for the
    // caller. A second archive in the same test needs another name, because an existing
    // destination is refused.
    std::string archiveOf(const std::string& id, const std::string& name = "out.vessa") {
        const fs::path destination = roots.root() / name;
        run([&] { return RoundTripCoordinator::archiveLivePhoto(library, id, destination, main, nullptr); });
        return destination.string();
    }

    // Members are constructed in this order: the library's path is taken from roots.root(), so
    // roots has to come first. It is also destroyed last, after the library that lives below it.
    RedirectedRoots roots;
    FolderPhotoLibrary library;
    QueueMainExecutor main;
    std::vector<double> fractions;
};

// Turns the expected exceptions into text that can be compared. Cancellation has two forms:
// "cancelled" is the task's CancellationError, while a KestruneError gives its own
// OPERATION_CANCELLED text, so a test can tell which layer stopped the work. Other exception types
// pass through and fail the test.
std::string errorText(const std::function<void()>& body) {
    try {
        body();
    } catch (const RoundTripCoordinator::RestoreDiagnosticsError& error) {
        return error.errorDescription();
    } catch (const KestruneError& error) {
        return error.errorDescription();
    } catch (const PhotoLibraryShareExportError& error) {
        return error.errorDescription();
    } catch (const CancellationError&) {
        return "cancelled";
    }
    return "no error";
}

TEST_F(RoundTrip, AuthorizationStatusesAndAssetFetches) {
    using S = PhotoLibraryAuthorizationStatus;
    // Raw values are matched exactly, so "Authorized" with a capital letter has no status. Those
    // that do match must also convert back to the same text.
    for (const auto& [raw, expected] : std::vector<std::pair<std::string, std::optional<S>>>{
             {"authorized", S::authorized}, {"limited", S::limited}, {"denied", S::denied},
             {"restricted", S::restricted}, {"notDetermined", S::notDetermined}, {"Authorized", {}}, {"", {}}}) {
        EXPECT_EQ(photoLibraryAuthorizationStatusFromRawValue(raw), expected) << raw;
        if (expected) {
            EXPECT_EQ(toRawValue(*expected), raw);
        }
    }
    // Numbers outside 0 to 4, here 5 and -1, map to denied, so an unknown platform status never
    // grants access.
    const std::vector<std::pair<int, S>> platform = {{0, S::notDetermined}, {1, S::restricted}, {2, S::denied},
                                                     {3, S::authorized},    {4, S::limited},    {5, S::denied},
                                                     {-1, S::denied}};
    for (const auto& [value, expected] : platform) EXPECT_EQ(photoLibraryAuthorizationStatusFromPlatform(value), expected);

    const std::string id = addLivePhoto();
    EXPECT_EQ(fetchPhotoAsset(library, id).localIdentifier, id);
    EXPECT_EQ(errorText([&] { fetchPhotoAsset(library, "00000000-0000-4000-8000-000000000000/L0/001"); }),
              "NO_LIVE_PHOTO_FOUND: No accessible Live Photo was found.");
    // notDetermined is refused like the other two: a fetch doesn't prompt by itself. As the last
    // status in the list, it is also the one in force when the request below is made.
    for (auto status : {PhotoAuthorizationStatus::denied, PhotoAuthorizationStatus::restricted,
                        PhotoAuthorizationStatus::notDetermined}) {
        library.setAuthorizationStatus(status);
        EXPECT_EQ(errorText([&] { fetchPhotoAsset(library, id); }),
                  "PHOTOS_AUTHORIZATION_DENIED: Kestrune does not have read/write access to Photos.");
    }
    // Only a request may prompt; the prompt's answer becomes the status.
    library.setPromptAnswer(PhotoAuthorizationStatus::limited);
    EXPECT_EQ(requestPhotoLibraryAccess(library), S::limited);
    EXPECT_NO_THROW(requirePhotoLibraryReadWriteAccess(library));
    // Limited access passes; an asset outside the selection is simply not found.
    EXPECT_EQ(errorText([&] { fetchPhotoAsset(library, id); }), "NO_LIVE_PHOTO_FOUND: No accessible Live Photo was found.");
}

TEST_F(RoundTrip, AssetReaderDescribesAndStagesOnlyTheOriginals) {
    const fs::path edits = roots.root() / "edits";
    fs::create_directories(edits);
    writeFile(edits / "FullSizeRender.heic", patternBytes(3000, 1));
    writeFile(edits / "FullSizeRender.mov", patternBytes(5000, 2));
    writeFile(edits / "Adjustments.plist", std::string("<plist/>"));
    writeFile(edits / "IMG_0001.DNG", patternBytes(7000, 3));
    // Six resources go in: the two originals plus an edited render of each, the adjustment data
    // and a raw alternate. Only the first two may show up in the description and in staging.
    const std::string id = addLivePhoto("IMG_0001", 1 << 20, std::nullopt,
                                        {{AssetResourceType::fullSizePhoto, edits / "FullSizeRender.heic", "FullSizeRender.heic", "public.heic"},
                                         {AssetResourceType::fullSizePairedVideo, edits / "FullSizeRender.mov", "FullSizeRender.mov", "com.apple.quicktime-movie"},
                                         {AssetResourceType::adjustmentData, edits / "Adjustments.plist", "Adjustments.plist", "com.apple.property-list"},
                                         {AssetResourceType::alternatePhoto, edits / "IMG_0001.DNG", "IMG_0001.DNG", "com.adobe.raw-image"}});
    const PhotoAsset asset = fetchPhotoAsset(library, id);
    const LivePhotoAsset described = LivePhotoAssetReader::livePhotoAsset(library, asset);
    EXPECT_EQ(described.id, id);
    EXPECT_EQ(described.creationDate, Date{1577674875});
    EXPECT_EQ(described.location, (VessaLocation{47.37, 8.54}));
    ASSERT_EQ(described.resources.size(), 2u);
    // A resource's id is its type name, a hyphen and the original filename, so the two halves stay
    // distinct even if their filenames are equal.
    EXPECT_EQ(described.resources[0].id, "photo-IMG_0001.HEIC");
    EXPECT_EQ(described.resources[1].id, "pairedVideo-IMG_0001.MOV");
    EXPECT_EQ(described.resources[1].uniformTypeIdentifier, "com.apple.quicktime-movie");
    EXPECT_EQ(described.displayName(), "IMG_0001.HEIC");

    StagingDirectory staging("staging");
    // A file under the unprefixed staging name is already there. The "restored-" prefix must send
    // the new copies to other names, and the next check confirms that this content survived.
    // Restores depend on the prefix to tell read-back files apart.
    writeFile(staging.url() / "photo.payload", std::string("earlier"));
    const auto input = run([&] {
        return LivePhotoAssetReader::stageResources(library, asset, staging, "restored-", main, recorder());
    });
    EXPECT_EQ(readFile(staging.url() / "photo.payload"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    const auto originals = library.resources(asset);
    EXPECT_EQ(readFile(input.photo.fileURL), readFile(originals[0].storedFile));
    EXPECT_EQ(readFile(input.pairedVideo.fileURL), readFile(originals[1].storedFile));
    EXPECT_EQ(input.photo.fileURL.filename(), "restored-photo.payload");
    EXPECT_EQ(input.pairedVideo.fileURL.filename(), "restored-paired-video.payload");
    EXPECT_EQ(input.photo.phAssetResourceType, "photo");
    EXPECT_EQ(input.pairedVideo.phAssetResourceType, "pairedVideo");
    EXPECT_EQ(input.asset.location, (VessaLocation{47.37, 8.54}));
    ASSERT_FALSE(fractions.empty());
    // Both files share one progress scale. The sorted check rules out a restart at 0 for the
    // second file, and the last report has to be exactly 1.0.
    EXPECT_LE(fractions.front(), 0.5);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    // A still photo is not a Live Photo; nothing is staged for it.
    AssetCreationRequest stillOnly;
    stillOnly.resources = {{AssetResourceType::photo, edits / "FullSizeRender.heic", "IMG_0002.HEIC", "public.heic"}};
    const PhotoAsset still = fetchPhotoAsset(library, library.createAsset(stillOnly));
    EXPECT_EQ(still.location, std::nullopt);
    const std::string graph = "UNSUPPORTED_ASSET_RESOURCE_GRAPH: The asset does not contain exactly one photo and one "
                              "paired video resource.";
    EXPECT_EQ(errorText([&] { LivePhotoAssetReader::livePhotoAsset(library, still); }), graph);
    StagingDirectory other("staging");
    // Staging refuses the asset with the same message as describing it does, and has to do so
    // before it writes a file, as the empty folder below shows.
    EXPECT_EQ(errorText([&] { run([&] { return LivePhotoAssetReader::stageResources(library, still, other, "", main, nullptr); }); }), graph);
    EXPECT_TRUE(fs::is_empty(other.url()));
}

TEST_F(RoundTrip, ArchivesALivePhotoIntoAVerifiedArchive) {
    const std::string id = addLivePhoto();
    const fs::path destination = roots.root() / "IMG_0003.vessa";
    const auto result = run([&] {
        return RoundTripCoordinator::archiveLivePhoto(library, id, destination, main, recorder());
    });
    EXPECT_EQ(result.archiveURL, destination);
    EXPECT_EQ(result.report.status, "VERIFIED");
    const VessaReader reader(destination);
    const auto resources = library.resources(fetchPhotoAsset(library, id));
    // The expected hash is computed from the library's stored file, not from the staged copy, so a
    // fault in either copying or archiving would show.
    EXPECT_EQ(reader.manifest().resources.at(0).sha256, sha256Hex(resources[0].storedFile, 0, resources[0].byteCount, 1 << 20));
    EXPECT_EQ(reader.manifest().resources.at(1).sha256, sha256Hex(resources[1].storedFile, 0, resources[1].byteCount, 1 << 20));
    EXPECT_EQ(reader.manifest().resources.at(1).originalFilename, "IMG_0003.MOV");
    EXPECT_EQ(reader.manifest().asset.creationDate, Date{1577674875});
    // Verifying the finished file again has to give the very report that archiving returned, so
    // the returned report describes what is on disk.
    EXPECT_EQ(RoundTripCoordinator::verifyArchive(destination), result.report);

    ASSERT_FALSE(fractions.empty());
    EXPECT_LE(fractions.front(), 0.45);
    EXPECT_EQ(fractions.back(), 1.0);
    for (double f : fractions) EXPECT_TRUE(f >= 0 && f <= 1) << f;
    EXPECT_EQ(entries(stagingRoot("staging")), 0u);

    // An existing destination is found only by the writer; it stays untouched and staging goes.
    writeFile(roots.root() / "taken.vessa", std::string("mine"));
    EXPECT_EQ(errorText([&] {
                  run([&] { return RoundTripCoordinator::archiveLivePhoto(library, id, roots.root() / "taken.vessa", main, nullptr); });
              }),
              "DESTINATION_EXISTS: taken.vessa");
    EXPECT_EQ(readFile(roots.root() / "taken.vessa"), Bytes({'m', 'i', 'n', 'e'}));
    EXPECT_EQ(entries(stagingRoot("staging")), 0u);

    EXPECT_NE(errorText([&] { RoundTripCoordinator::verifyArchive(roots.root() / "taken.vessa"); }), "no error");
}

TEST_F(RoundTrip, CancelledArchivingLeavesNoArchiveAndNoStaging) {
    // A 24 MiB movie gives both cancellations below a sizeable amount of work to interrupt.
    const std::string id = addLivePhoto("IMG_0004", 24 << 20);
    const fs::path destination = roots.root() / "cancelled.vessa";
    // Cancelled before the first original is written: the task's own cancellation.
    EXPECT_EQ(errorText([&] {
                  run([&] { return RoundTripCoordinator::archiveLivePhoto(library, id, destination, main, nullptr); }, true);
              }),
              "cancelled");
    // Cancelled while the writer runs: the writer's own error.
    StagingDirectory staging("staging");
    // Staging runs without cancellation, so the stop in the next step reaches writeArchive alone
    // and the error text can only come from there.
    const auto input = run([&] {
        return LivePhotoAssetReader::stageResources(library, fetchPhotoAsset(library, id), staging, "", main, nullptr);
    });
    EXPECT_EQ(errorText([&] {
                  run([&] { return RoundTripCoordinator::writeArchive(input, destination, main, nullptr); }, true);
              }),
              "OPERATION_CANCELLED: The operation was cancelled.");
    EXPECT_FALSE(fs::exists(destination));
    // The staging object is still in scope and its folder would count as an entry. Once it is
    // gone, a count of 0 shows that the first, cancelled attempt left nothing either.
    staging.cleanUp();
    EXPECT_EQ(entries(stagingRoot("staging")), 0u);
}

TEST_F(RoundTrip, RestoresAnArchiveLosslessly) {
    const std::string id = addLivePhoto();
    const fs::path archive = archiveOf(id);
    const auto before = fs::last_write_time(archive);
    fractions.clear();
    const auto result = run([&] { return RoundTripCoordinator::restoreArchive(library, archive, main, recorder()); });
    // Restoring creates a new asset next to the source asset, so the identifiers have to differ
    // even though the bytes are equal.
    EXPECT_NE(result.restoredAssetIdentifier, id);
    EXPECT_TRUE(result.restoredAsLivePhoto);
    EXPECT_EQ(result.originalPhotoSHA256, result.restoredPhotoSHA256);
    EXPECT_EQ(result.originalVideoSHA256, result.restoredVideoSHA256);
    EXPECT_EQ(result.diagnosticsDirectory, std::nullopt);
    EXPECT_EQ(entries(stagingRoot("restore")), 0u);
    // An unchanged modification time shows that restoring only read the archive.
    EXPECT_EQ(fs::last_write_time(archive), before);

    const PhotoAsset restored = fetchPhotoAsset(library, result.restoredAssetIdentifier);
    EXPECT_TRUE(restored.isLivePhoto());
    EXPECT_EQ(restored.creationDate, Date{1577674875});
    EXPECT_EQ(restored.location, (PhotoLocation{47.37, 8.54}));
    const auto resources = library.resources(restored);
    EXPECT_EQ(resources.at(0).originalFilename, "IMG_0003.HEIC");
    EXPECT_EQ(resources.at(1).uniformTypeIdentifier, "com.apple.quicktime-movie");

    // The shortest valid sequence is 0.28, 0.62, one value between 0.62 and 0.87, and a single 1.0
    // at the end. The 1.0 must not appear earlier, because a listener would take it for
    // completion.
    ASSERT_GE(fractions.size(), 4u);
    EXPECT_EQ(fractions[0], 0.28);
    EXPECT_EQ(fractions[1], 0.62);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_EQ(std::count(fractions.begin(), fractions.end(), 1.0), 1);
    // Starts after the two fixed reports and stops before the last one. With four reports, only
    // index 2 is checked.
    for (std::size_t i = 2; i + 1 < fractions.size(); ++i) {
        EXPECT_GT(fractions[i], 0.62);
        EXPECT_LE(fractions[i], 0.87);
    }
}

TEST_F(RoundTrip, DifferentStoredBytesAreReportedWithTheKeptFolder) {
    const std::string id = addLivePhoto();
    const fs::path archive = archiveOf(id);
    // The archive was made through the plain library and is intact. Only the restore goes through
    // the wrapper, so the difference arises when the new asset is read back.
    ScriptedPhotoLibrary altering(library);
    altering.alterType = AssetResourceType::pairedVideo;
    // A mismatch after creation is not thrown: the asset already exists, so the caller gets a
    // result with differing hashes and the folder to inspect.
    const auto result = run([&] { return RoundTripCoordinator::restoreArchive(altering, archive, main, nullptr); });
    EXPECT_EQ(result.originalPhotoSHA256, result.restoredPhotoSHA256);
    EXPECT_NE(result.originalVideoSHA256, result.restoredVideoSHA256);
    ASSERT_TRUE(result.diagnosticsDirectory);
    // The kept folder holds both sides of the comparison: the files extracted from the archive and
    // the copies read back from the library.
    EXPECT_EQ(listTree(*result.diagnosticsDirectory),
              (std::vector<std::string>{"archive-extract", "archive-extract/IMG_0003.HEIC", "archive-extract/IMG_0003.MOV",
                                        "restored-paired-video.payload", "restored-photo.payload"}));
}

TEST_F(RoundTrip, FailedRestoresKeepTheirFolderAndExplainWhy) {
    const std::string id = addLivePhoto("IMG_0005", 1 << 20);
    const fs::path archive = archiveOf(id);
    const std::size_t assetsBefore = library.fetchAllAssets().size();

    // Alter the last byte of the paired video inside the archive.
    const fs::path damaged = roots.root() / "damaged.vessa";
    // The damage goes into a copy, since the intact archive is needed again for the refusing
    // library below.
    fs::copy_file(archive, damaged);
    {
        // The enclosing block closes the stream, so the changed byte is written out before the
        // restore opens the file.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-1, std::ios::end);
        file.put('\x01');
    }
    try {
        run([&] { return RoundTripCoordinator::restoreArchive(library, damaged, main, nullptr); });
        FAIL() << "a damaged archive was restored";
    } catch (const RoundTripCoordinator::RestoreDiagnosticsError& error) {
        const std::string text = error.errorDescription();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The hashes that follow in the message are left out of the comparison.
        EXPECT_EQ(text.rfind("RESOURCE_HASH_MISMATCH: pairedVideo SHA-256 mismatch (expected ", 0), 0u) << text;
        EXPECT_NE(text.find("\nDIAGNOSTICS_RETAINED: " + error.diagnosticsDirectory().string()), std::string::npos);
        EXPECT_TRUE(fs::is_directory(error.diagnosticsDirectory()));
        EXPECT_EQ(error.diagnosticsDirectory().parent_path(), stagingRoot("restore"));
    }
    // The hash is checked before the library is asked to create something, so damaged content adds
    // no asset.
    EXPECT_EQ(library.fetchAllAssets().size(), assetsBefore);

    // A pair that the library does not take as a Live Photo: the created asset stays.
    const std::string mismatched = addLivePhoto("IMG_0006", 4096, std::string("0FD24349-014A-423D-AE8D-35FCE43A24E7"));
    const fs::path notLive = roots.root() / "notlive.vessa";
    {
        StagingDirectory staging("staging");
        const PhotoAsset asset = fetchPhotoAsset(library, mismatched);
        const auto resources = library.resources(asset);
        // The input is put together by hand from the stored files, without archiveLivePhoto. Both
        // resources are intact and hash correctly, so the restore gets past extraction and fails
        // only on the mismatched identifiers.
        VessaArchiveInput input;
        input.photo = {VessaResourceRole::photo, "photo", "IMG_0006.HEIC", "public.heic", resources[0].storedFile};
        input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_0006.MOV", "com.apple.quicktime-movie",
                             resources[1].storedFile};
        run([&] { return RoundTripCoordinator::writeArchive(input, notLive, main, nullptr); });
    }
    // Counted after the mismatched asset was added, so the one extra asset expected below is the
    // one the failed restore created.
    const std::size_t withMismatched = library.fetchAllAssets().size();
    EXPECT_EQ(errorText([&] { run([&] { return RoundTripCoordinator::restoreArchive(library, notLive, main, nullptr); }); })
                  .rfind("RESTORE_FAILED_NOT_LIVE_PHOTO: Photos created an asset, but did not recognize it as a Live Photo.\n"
                         "DIAGNOSTICS_RETAINED: ", 0),
              0u);
    EXPECT_EQ(library.fetchAllAssets().size(), withMismatched + 1);

    ScriptedPhotoLibrary refusing(library);
    refusing.supportsPairs = false;
    EXPECT_EQ(errorText([&] { run([&] { return RoundTripCoordinator::restoreArchive(refusing, archive, main, nullptr); }); })
                  .rfind("UNSUPPORTED_RESTORE_RESOURCE_TYPES: ", 0),
              0u);

    // Kept folders are bounded: the oldest go when new ones are kept.
    for (int i = 0; i < 6; ++i) {
        // Six more failures come on top of the folders kept earlier in this test. The final count
        // has to equal the limit, so pruning may neither leave too many nor remove more than
        // needed.
        EXPECT_NE(errorText([&] { run([&] { return RoundTripCoordinator::restoreArchive(library, damaged, main, nullptr); }); }),
                  "no error");
    }
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(stagingRoot("restore"))) kept += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(kept, RoundTripCoordinator::kRetainedDiagnosticsLimit);
}

TEST_F(RoundTrip, WithoutAccessNothingIsExtractedOrKept) {
    const std::string id = addLivePhoto("IMG_0007", 4096);
    const fs::path archive = archiveOf(id);
    // Access is withdrawn only after the archive exists, because archiving needs it too. The
    // refusal then has to come before the restore creates its folder: unlike other failures, it
    // keeps no diagnostics.
    library.setAuthorizationStatus(PhotoAuthorizationStatus::denied);
    EXPECT_EQ(errorText([&] { run([&] { return RoundTripCoordinator::restoreArchive(library, archive, main, nullptr); }); }),
              "PHOTOS_AUTHORIZATION_DENIED: Kestrune does not have read/write access to Photos.");
    EXPECT_EQ(entries(stagingRoot("restore")), 0u);
}

TEST_F(RoundTrip, CancelledRestoresRemoveTheirFolderAndKeepCreatedAssets) {
    const std::string id = addLivePhoto("IMG_0008", 8 << 20);
    const fs::path archive = archiveOf(id);
    const std::size_t before = library.fetchAllAssets().size();
    const std::string cancelled = "OPERATION_CANCELLED: The operation was cancelled.";
    // During the extraction.
    EXPECT_EQ(errorText([&] { run([&] { return RoundTripCoordinator::restoreArchive(library, archive, main, nullptr); }, true); }),
              cancelled);
    EXPECT_EQ(library.fetchAllAssets().size(), before);
    EXPECT_EQ(entries(stagingRoot("restore")), 0u);

    // Right after the library created the asset.
    ScriptedPhotoLibrary cancelling(library);
    std::stop_source user;
    // The user's cancel arrives while the library finishes its change.
    cancelling.afterCreate = [&] { user.request_stop(); };
    const std::string text = errorText([&] {
        run([&] {
            // Makes the user's token the current one for the restore, so the stop comes from user
            // and not from the task that run created.
            return withStopToken(user.get_token(), [&] {
                return RoundTripCoordinator::restoreArchive(cancelling, archive, main, nullptr);
            });
        });
    });
    EXPECT_EQ(text, cancelled);
    // The created asset stays in the library after the cancellation, while the restore folder is
    // removed.
    EXPECT_EQ(library.fetchAllAssets().size(), before + 1);
    EXPECT_EQ(entries(stagingRoot("restore")), 0u);
}

TEST_F(RoundTrip, ExportsLivePhotosAsArchivesAndOtherItemsAsOriginals) {
    const std::string live = addLivePhoto();
    const fs::path outbox = roots.root() / "outbox";
    std::vector<std::pair<std::string, double>> reports;
    const MessageProgress messages = [&](const std::string& text, double f) { reports.emplace_back(text, f); };

    const auto prepared = run([&] { return PhotoLibraryShareExporter::prepareFile(library, live, outbox, main, messages); });
    EXPECT_TRUE(prepared.convertedLivePhoto);
    EXPECT_EQ(prepared.sourceName, "IMG_0003.HEIC");
    EXPECT_EQ(prepared.url.filename(), "IMG_0003.vessa");
    // Each export lies in its own UUID folder below the outbox, so items with equal names can't
    // overwrite each other.
    EXPECT_EQ(prepared.url.parent_path().parent_path(), outbox);
    EXPECT_TRUE(Uuid::fromString(prepared.url.parent_path().filename().string()));
    EXPECT_EQ(RoundTripCoordinator::verifyArchive(prepared.url).status, "VERIFIED");
    struct stat info {};
    ASSERT_EQ(::stat(prepared.url.c_str(), &info), 0);
    // The archive's modification time is the asset's creation date, not the time of the export.
    EXPECT_EQ(info.st_mtim.tv_sec, 1577674875);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (std::pair<std::string, double>{"Preparing Live Photo…", 0.02}));
    // The last report for a conversion is 0.98, while a plain original below ends at 1.0, so a
    // listener can't rely on 1.0 to mark the end.
    EXPECT_EQ(reports.back(), (std::pair<std::string, double>{"Converting Live Photo → .vessa…", 0.98}));

    // An edited still goes out as its unedited original, under its original name.
    const fs::path camera = roots.root() / "camera2";
    fs::create_directories(camera);
    writeFile(camera / "original.jpg", jpegStill(livePhotoStill(std::nullopt)));
    writeFile(camera / "render.jpg", patternBytes(999, 9));
    AssetCreationRequest edited;
    // The render is listed before the original, so taking the first resource would export the
    // edit. The choice has to go by resource type.
    edited.resources = {{AssetResourceType::fullSizePhoto, camera / "render.jpg", "FullSizeRender.jpg", "public.jpeg"},
                        {AssetResourceType::photo, camera / "original.jpg", "IMG_0002.JPG", "public.jpeg"}};
    const std::string still = library.createAsset(edited);
    // Without clearing, front() would still return the first message of the Live Photo export.
    reports.clear();
    const auto original = run([&] { return PhotoLibraryShareExporter::prepareFile(library, still, outbox, main, messages); });
    EXPECT_FALSE(original.convertedLivePhoto);
    EXPECT_EQ(original.sourceName, "IMG_0002.JPG");
    EXPECT_EQ(readFile(original.url), readFile(camera / "original.jpg"));
    EXPECT_EQ(reports.front(), (std::pair<std::string, double>{"Reading original from Photos…", 0.02}));
    EXPECT_EQ(reports.back(), (std::pair<std::string, double>{"Reading original IMG_0002.JPG…", 1.0}));

    // Names that would leave the work folder or cut the path fall back to "original.bin".
    for (const std::string& bad : std::vector<std::string>{"..", ".", "", std::string("a\0b.jpg", 7)}) {
        // The last of these names contains a null byte and is built with an explicit length of 7.
        // Used as a C path it would end after "a".
        AssetCreationRequest named;
        named.resources = {{AssetResourceType::photo, camera / "original.jpg", bad, "public.jpeg"}};
        const auto file = run([&] {
            return PhotoLibraryShareExporter::prepareFile(library, library.createAsset(named), outbox, main, nullptr);
        });
        EXPECT_EQ(file.url.filename(), "original.bin");
        EXPECT_EQ(file.url.parent_path().parent_path(), outbox);
    }

    // Built by hand and not stored in the library: the media type alone is enough to refuse it.
    PhotoAsset audio;
    audio.localIdentifier = "X";
    audio.mediaType = PhotoMediaType::audio;
    EXPECT_EQ(errorText([&] { PhotoLibraryShareExporter::originalResource(library, audio); }),
              "The selected Photos item is not a supported image or video.");
    AssetCreationRequest videoOnly;
    writeFile(camera / "clip.mp4", livePhotoMovie(std::nullopt, std::nullopt));
    videoOnly.resources = {{AssetResourceType::video, camera / "clip.mp4", "clip.mp4", "public.mpeg-4"}};
    PhotoAsset mislabelled = fetchPhotoAsset(library, library.createAsset(videoOnly));
    mislabelled.mediaType = PhotoMediaType::image;  // an image whose only resource is a video
    EXPECT_EQ(errorText([&] { PhotoLibraryShareExporter::originalResource(library, mislabelled); }),
              "Photos did not expose a byte-preserving original resource for " + mislabelled.localIdentifier + ".");

    // Comes last because the exports and fetches above need access.
    library.setAuthorizationStatus(PhotoAuthorizationStatus::denied);
    EXPECT_EQ(errorText([&] { run([&] { return PhotoLibraryShareExporter::prepareFile(library, live, outbox, main, nullptr); }); }),
              "PHOTOS_AUTHORIZATION_DENIED: Kestrune does not have read/write access to Photos.");
}

TEST(ShareExportNames, ArchiveAndOriginalNames) {
    // The last path component is taken first, then ":" becomes "-" and the last extension is
    // dropped: "a/b:c.HEIC" gives "b:c.HEIC", then "b-c". Names unfit for a file become
    // "original", which is "original.bin" without its extension. An empty name falls in that
    // group, while one that is only white space is emptied by trimming and becomes "LivePhoto".
    const std::vector<std::pair<std::string, std::string>> archives = {
        {"IMG_0001.HEIC", "IMG_0001"}, {"a/b:c.HEIC", "b-c"},      {"   ", "LivePhoto"},
        {".", "original"},             {"..", "original"},         {std::string("x\0y.HEIC", 8), "original"},
        {"", "original"},              {" Trip photo.jpeg ", "Trip photo"}, {"photo.final.heic", "photo.final"},
        // White space and line breaks of every kind are trimmed, other control characters kept.
        {"\u00A0\u2007", "LivePhoto"},  {"\u0085Trip\u202F.heic", "Trip"}, {"\u2028\t", "LivePhoto"},
        {"\x1FTrip.heic", "\x1FTrip"},
    };
    // The row with U+202F just before ".heic" also fixes the order: trimming has to follow the
    // removal of the extension, or that space would remain at the end.
    for (const auto& [display, expected] : archives) {
        EXPECT_EQ(PhotoLibraryShareExporter::archiveFileName(display), expected) << display;
    }
    EXPECT_EQ(PhotoLibraryShareExporter::originalFileName("DCIM/100APPLE/IMG_0002.JPG"), "IMG_0002.JPG");
    // The last component of "../.." is "..", which would lead out of the work folder, so the
    // fallback applies.
    EXPECT_EQ(PhotoLibraryShareExporter::originalFileName("../.."), "original.bin");
}

// An exported file carries the item's creation date as its modification time, when a file time
// can hold that date. A library record may hold any double: one beyond time_t's range (or not
// finite) leaves the file's own time, and is no undefined conversion.
TEST(ShareExportDates, ModificationTimeIsSetOnlyFromARepresentableDate) {
    TemporaryDirectory dir;
    // Fractions round down, not towards zero: -86400.5 becomes -86401, where a plain cast would
    // give -86400.
    const struct {
        double seconds;
        std::optional<std::int64_t> mtime;  // none: unchanged
    } rows[] = {
        {1577674875.25, 1577674875},
        {-86400.5, -86401},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {9223372036854775808.0, std::nullopt},  // 2^63: just past the range
        {-9223372036854777856.0, std::nullopt},  // the first double below -2^63
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    // The largest 64-bit integer, 2^63 - 1, has no exact double and rounds up to 2^63. A range
    // check that allowed equality with that converted value would let the 2^63 row through. NaN
    // compares false with everything, so it has to fail a test for being in range.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        const fs::path file = dir / "file";
        writeFile(file, "x");
        // Taken before the call, so a row without an expected time can be compared with the file's
        // own one.
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        PhotoLibraryShareExporter::setModificationDate(Date{row.seconds}, file);
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, row.mtime.value_or(before.st_mtim.tv_sec));
        // Each row starts with a new file, so no row can pass on a time that an earlier one set.
        fs::remove(file);
    }
}

}  // namespace
}  // namespace kestrune
