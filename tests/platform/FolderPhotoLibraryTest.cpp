/*
 * Tests a photo library kept in a folder: assets/<UUID> holds asset.json and a resources folder,
 * .staging holds creations in progress, and settings.json holds the access status and the limited
 * selection, with settings.lock beside it. A test usually creates an asset, looks it up with
 * fetchAssets, passes the result to resources, and hands one of those to writeResourceData or
 * readResourceData. Other tests change the folder behind the library's back with links, FIFOs,
 * leftovers or damaged records. They expect a PhotoLibraryError or an entry left out, with foreign
 * files untouched and no partial output. Several library objects on one folder stand in for
 * several processes.
 */
#include "platform/concurrency/CancellationError.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/FifoHangGuard.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

// The identifier put into a still and its movie to pair them. It is not an asset's identifier;
// createAsset returns that.
const std::string kId = "9B539AB8-A668-4FA6-9207-EB653A5E7E3C";
// Names of the shape the library gives its staging folders.
const std::string kStagingName = "0C1D5E2A-7E53-4A36-9E0B-6A8F3D1C2B4E.5F6A7B8C-9D0E-4F1A-8B2C-3D4E5F6A7B8C";
// Same shape as the name above, but its folder is never made old, so the sweep has to leave it.
const std::string kYoungStagingName = "1C1D5E2A-7E53-4A36-9E0B-6A8F3D1C2B4E.5F6A7B8C-9D0E-4F1A-8B2C-3D4E5F6A7B8C";
// Used for a link in the staging folder, to see that the link goes and its target stays.
const std::string kLinkedStagingName = "2C1D5E2A-7E53-4A36-9E0B-6A8F3D1C2B4E.5F6A7B8C-9D0E-4F1A-8B2C-3D4E5F6A7B8C";
// In upper case, which is part of the shape the sweeps look for; one test uses the same UUID in
// lower case and expects that file to stay.
const std::string kTemporaryUuid = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
// The hidden name a killed settings write leaves beside settings.json.
const std::string kSettingsLeftover = ".settings.json." + kTemporaryUuid + ".tmp";

// Three days old, older than any sweep waits; links get the date themselves.
void makeOld(const fs::path& path) {
    // Leaves the access time alone and sets the modification time 259200 seconds back.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3 * 24 * 60 * 60, 0}};
    // A failing ASSERT leaves only this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Someone's files, old enough for any sweep and partly named like the library's own.
std::vector<std::string> plantForeignFiles(const fs::path& folder) {
    // Returns the listing, so a test can compare it with a later one and see whether a sweep
    // reached these files.
    fs::create_directories(folder / kStagingName);
    writeFile(folder / "Document.txt", "mine");
    writeFile(folder / kSettingsLeftover, "mine as well");
    writeFile(folder / kStagingName / "payload", "mine too");
    makeOld(folder / "Document.txt");
    makeOld(folder / kSettingsLeftover);
    makeOld(folder / kStagingName / "payload");
    // The folder comes last, because writing the payload into it renewed its modification time.
    makeOld(folder / kStagingName);
    return listTree(folder);
}

// Identifiers as long as real ones.
std::set<std::string> fakeIdentifiers(std::size_t count) {
    std::set<std::string> ids;
    char text[64];
    for (std::size_t i = 0; i < count; ++i) {
        // 36 characters of UUID and 7 of suffix make 43, which fits the buffer. The padded
        // hexadecimal counter keeps the entries distinct, so the set holds exactly count of them;
        // 255 gives "000000FF-0000-4000-8000-000000000000/L0/001".
        std::snprintf(text, sizeof text, "%08zX-0000-4000-8000-000000000000/L0/001", i);
        ids.insert(text);
    }
    return ids;
}

// Gives each test a fresh library in a temporary folder. Input files lie beside the library folder
// and not in it, so they never count as part of its content.
class PhotoLibraryFolder : public ::testing::Test {
protected:
    PhotoLibraryFolder() : library(dir / "library") {}

    fs::path file(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir / name;
        writeFile(path, bytes);
        return path;
    }
    // Builds a complete, valid request that tests then use or spoil. Equal identifiers make a Live
    // Photo, different ones a plain image. Each call writes the same two file names again, so do
    // not count on an earlier request's files staying as they were.
    AssetCreationRequest livePhotoRequest(const std::string& stillId, const std::string& movieId) {
        AssetCreationRequest request;
        // The half second shows whether fractions survive being stored and read back.
        request.creationDate = Date{1700000000.5};
        request.location = PhotoLocation{48.85, 2.35};
        // The still comes first and the movie second. Tests rely on that order when they take
        // resources 0 and 1, and the killed-writer test needs the movie to be longer than one
        // chunk.
        request.resources = {
            {AssetResourceType::photo, file("IMG_7943.HEIC", heicStill(livePhotoStill(stillId))), "IMG_7943.HEIC",
             "public.heic"},
            {AssetResourceType::pairedVideo, file("IMG_7943.MOV", livePhotoMovie(movieId, std::nullopt, 3 << 20)),
             "IMG_7943.MOV", "com.apple.quicktime-movie"},
        };
        return request;
    }
    // Nothing but committed assets may exist: no staging leftovers.
    void expectOnlyAssets(std::size_t count) {
        EXPECT_TRUE(fs::is_empty(library.root() / ".staging"));
        std::size_t found = 0;
        // Counts folder entries directly and not through fetchAllAssets, which could leave out a
        // broken asset and so hide it.
        for (const auto& entry : fs::directory_iterator(library.root() / "assets")) {
            (void)entry;
            ++found;
        }
        EXPECT_EQ(found, count);
    }

    // Declared before the library, whose constructor needs the path. Destruction runs the other
    // way round, so the library goes before its folder does.
    TemporaryDirectory dir;
    FolderPhotoLibrary library;
};

TEST_F(PhotoLibraryFolder, CreatesALivePhotoOnlyWhenBothHalvesShareTheIdentifier) {
    const auto request = livePhotoRequest(kId, kId);
    const std::string id = library.createAsset(request);
    // The first 36 characters are the UUID that also names the asset's folder below assets; other
    // tests cut it out with substr(0, 36).
    EXPECT_EQ(id.substr(36), "/L0/001");
    const auto assets = library.fetchAssets({id});
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_TRUE(assets[0].isLivePhoto());
    EXPECT_EQ(assets[0].creationDate, Date{1700000000.5});
    EXPECT_EQ(assets[0].location, (PhotoLocation{48.85, 2.35}));

    const auto resources = library.resources(assets[0]);
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].type, AssetResourceType::photo);
    EXPECT_EQ(resources[0].originalFilename, "IMG_7943.HEIC");
    EXPECT_EQ(resources[0].uniformTypeIdentifier, "public.heic");
    EXPECT_EQ(resources[1].type, AssetResourceType::pairedVideo);
    for (std::size_t i = 0; i < 2; ++i) {
        std::vector<double> fractions;
        const fs::path out = dir / ("out" + std::to_string(i));
        // The fractions are collected to check the progress contract: at least one report, never
        // going back, and exactly 1.0 at the end.
        library.writeResourceData(resources[i], out, [&](double f) { fractions.push_back(f); });
        EXPECT_EQ(readFile(out), readFile(request.resources[i].fileURL));
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_EQ(fractions.back(), 1.0);
    }
    // The inputs were copied, not moved.
    EXPECT_TRUE(fs::exists(request.resources[0].fileURL));

    // A mismatch is no error: the asset is created, but counts as a plain image.
    const std::string other = library.createAsset(livePhotoRequest(kId, "0FD24349-014A-423D-AE8D-35FCE43A24E7"));
    const auto mismatched = library.fetchAssets({other});
    ASSERT_EQ(mismatched.size(), 1u);
    EXPECT_EQ(mismatched[0].mediaType, PhotoMediaType::image);
    EXPECT_FALSE(mismatched[0].isLivePhoto());

    AssetCreationRequest video;
    video.resources = {{AssetResourceType::video, file("clip.mp4", livePhotoMovie(std::nullopt, std::nullopt)),
                        "clip.mp4", "public.mpeg-4"}};
    const auto clip = library.fetchAssets({library.createAsset(video)});
    ASSERT_EQ(clip.size(), 1u);
    EXPECT_EQ(clip[0].mediaType, PhotoMediaType::video);
    // The request set neither date nor place, and both have to come back unset and not as zero.
    EXPECT_EQ(clip[0].creationDate, std::nullopt);
    EXPECT_EQ(clip[0].location, std::nullopt);

    // Another instance on the same folder sees the same library.
    FolderPhotoLibrary reopened(library.root());
    // The Live Photo, the mismatched pair and the clip make three.
    EXPECT_EQ(reopened.fetchAllAssets().size(), 3u);
}

TEST_F(PhotoLibraryFolder, RefusedOrStoppedCreationsLeaveNothing) {
    const fs::path still = file("a.heic", heicStill(livePhotoStill(kId)));
    const fs::path movie = file("a.mov", livePhotoMovie(kId, std::nullopt));
    // Nobody writes to this pipe, so a creation that opened it in blocking mode would hang the
    // test.
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    // The last two rows begin with a good still and fail on the second resource, so whatever was
    // staged for the first has to be cleaned up as well.
    const std::vector<std::pair<std::string, std::vector<ResourceCreation>>> cases = {
        {"nothing", {}},
        {"paired video alone", {{AssetResourceType::pairedVideo, movie, "a.mov", "com.apple.quicktime-movie"}}},
        {"two photos", {{AssetResourceType::photo, still, "a", "public.heic"}, {AssetResourceType::photo, still, "b", "public.heic"}}},
        {"photo and video", {{AssetResourceType::photo, still, "a", "public.heic"}, {AssetResourceType::video, movie, "b", "public.mpeg-4"}}},
        {"missing file", {{AssetResourceType::photo, still, "a", "public.heic"}, {AssetResourceType::pairedVideo, dir / "gone.mov", "b", "x"}}},
        {"a pipe", {{AssetResourceType::photo, still, "a", "public.heic"}, {AssetResourceType::pairedVideo, dir / "pipe.mov", "b", "x"}}},
    };
    for (const auto& [name, resources] : cases) {
        AssetCreationRequest request;
        request.resources = resources;
        EXPECT_THROW(library.createAsset(request), PhotoLibraryError) << name;
    }
    std::stop_source stopped;
    // The stop is requested before the call, so even a creation that has not begun must report
    // cancellation, and not as a PhotoLibraryError.
    stopped.request_stop();
    EXPECT_THROW(library.createAsset(livePhotoRequest(kId, kId), stopped.get_token()), CancellationError);
    // One check after all the cases: a leftover from any of them would show here.
    expectOnlyAssets(0);
}

TEST_F(PhotoLibraryFolder, WritingResourcesHonoursStopAndNeverOverwrites) {
    const auto id = library.createAsset(livePhotoRequest(kId, kId));
    const auto resources = library.resources(library.fetchAssets({id}).at(0));
    const auto& video = resources.at(1);

    std::stop_source stop;
    const fs::path out = dir / "video.out";
    // The stop is requested from within the progress callback, so the write is already under way
    // when it arrives. The destination must still not appear.
    EXPECT_THROW(library.writeResourceData(video, out, [&](double) { stop.request_stop(); }, stop.get_token()),
                 CancellationError);
    EXPECT_FALSE(fs::exists(out));

    writeFile(out, std::string("keep me"));
    try {
        library.writeResourceData(video, out, nullptr);
        FAIL() << "an existing file was overwritten";
    } catch (const PhotoLibraryError& error) {
        // The separate code lets a caller tell a taken name from a failed read.
        EXPECT_EQ(error.code(), PhotoLibraryError::Code::destinationExists);
    }
    EXPECT_EQ(readFile(out), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));

    // A stored file that went missing is a read failure, and no partial output stays behind.
    fs::remove(video.storedFile);
    EXPECT_THROW(library.writeResourceData(video, dir / "missing.out", nullptr), PhotoLibraryError);
    EXPECT_FALSE(fs::exists(dir / "missing.out"));
}

// The whole-resource read hands over exactly what was stored, and nothing else: not more than the
// caller's bound, not a record that lies about its size or place, not without access.
TEST_F(PhotoLibraryFolder, ReadingAResourceWholeIsBoundedAndChecked) {
    const auto request = livePhotoRequest(kId, kId);
    const auto id = library.createAsset(request);
    const auto photo = library.resources(library.fetchAssets({id}).at(0)).at(0);
    // The bound is inclusive: exactly byteCount is enough, and the first refusal below shows that
    // one byte less is not.
    EXPECT_EQ(library.readResourceData(photo, photo.byteCount), readFile(request.resources[0].fileURL));

    // Resource records are plain values a caller can alter, so the library has to check them again
    // when reading. Each copy here changes one field.
    AssetResource grown = photo;
    grown.byteCount += 1;
    AssetResource elsewhere = photo;
    // This file holds the same bytes as the stored one, so its place is the one thing that can
    // give it away.
    elsewhere.storedFile = request.resources[0].fileURL;
    AssetResource otherAsset = photo;
    // Used as a path, this identifier would climb out of the assets folder.
    otherAsset.assetLocalIdentifier = "../" + id;
    const struct {
        std::string what;
        AssetResource resource;
        std::uint64_t maxBytes;
    } refusals[] = {
        {"one byte over the bound", photo, photo.byteCount - 1},
        {"a record whose size is not the file's", grown, 1 << 20},
        {"a stored file outside the library", elsewhere, 1 << 20},
        {"an identifier that is no asset's", otherAsset, 1 << 20},
    };
    for (const auto& refusal : refusals) {
        try {
            library.readResourceData(refusal.resource, refusal.maxBytes);
            ADD_FAILURE() << "read " << refusal.what;
        } catch (const PhotoLibraryError& error) {
            EXPECT_EQ(error.code(), PhotoLibraryError::Code::readFailed) << refusal.what;
        }
    }

    // The record was fetched while access was granted. Holding it does not keep the right to read.
    library.setAuthorizationStatus(PhotoAuthorizationStatus::denied);
    try {
        library.readResourceData(photo, 1 << 20);
        ADD_FAILURE() << "read without access";
    } catch (const PhotoLibraryError& error) {
        EXPECT_EQ(error.code(), PhotoLibraryError::Code::accessDenied);
    }
    // Access has to be back first, or the refusal below would come from the status and not from
    // the missing file.
    library.setAuthorizationStatus(PhotoAuthorizationStatus::authorized);
    fs::remove(photo.storedFile);
    EXPECT_THROW(library.readResourceData(photo, 1 << 20), PhotoLibraryError);
}

TEST_F(PhotoLibraryFolder, AuthorizationDecidesWhatIsVisibleAndWritable) {
    const auto first = library.createAsset(livePhotoRequest(kId, kId));
    EXPECT_EQ(library.authorizationStatus(), PhotoAuthorizationStatus::authorized);

    // notDetermined has to stay last: the loop leaves it in place, and requestAuthorization below
    // takes the prompt's answer only while nothing is decided.
    for (auto status : {PhotoAuthorizationStatus::denied, PhotoAuthorizationStatus::restricted,
                        PhotoAuthorizationStatus::notDetermined}) {
        library.setAuthorizationStatus(status);
        EXPECT_EQ(library.authorizationStatus(), status);
        // Without access a fetch gives an empty list, while a creation throws.
        EXPECT_TRUE(library.fetchAssets({first}).empty());
        EXPECT_THROW(library.createAsset(livePhotoRequest(kId, kId)), PhotoLibraryError);
    }

    // Asking when nothing was decided yet gives the prompt's answer; asking again changes nothing.
    library.setPromptAnswer(PhotoAuthorizationStatus::limited);
    EXPECT_EQ(library.requestAuthorization(), PhotoAuthorizationStatus::limited);
    library.setPromptAnswer(PhotoAuthorizationStatus::denied);
    // The prompt would now say denied, but the decision already stored wins.
    EXPECT_EQ(library.requestAuthorization(), PhotoAuthorizationStatus::limited);

    // Limited: only the selection is visible; what this app creates joins it.
    EXPECT_TRUE(library.fetchAssets({first}).empty());
    const auto created = library.createAsset(livePhotoRequest(kId, kId));
    // The first asset was made under full access and never joined the selection, so one of the two
    // is visible until the selection names both.
    EXPECT_EQ(library.fetchAssets({first, created}).size(), 1u);
    library.setLimitedSelection({first, created});
    EXPECT_EQ(library.fetchAssets({first, created}).size(), 2u);

    // Malformed identifiers are answered with an empty list: an empty text, a path that climbs, a
    // UUID without its suffix and one in lower case.
    for (const std::string& bad : std::vector<std::string>{"", "../../etc/L0/001", first.substr(0, 36),
                                                          "9b539ab8-a668-4fa6-9207-eb653a5e7e3c/L0/001"}) {
        EXPECT_TRUE(library.fetchAssets({bad}).empty()) << bad;
    }
}

TEST_F(PhotoLibraryFolder, ConcurrentWritersOfOneFolderLoseNoSettingChange) {
    // Two library objects on one folder stand for two processes; in limited mode each creation
    // adds its asset to the stored selection, and no addition may overwrite another.
    library.setAuthorizationStatus(PhotoAuthorizationStatus::limited);
    // One request and one input file serve both threads. They are ready before the threads start
    // and are only read from then on.
    AssetCreationRequest request;
    request.resources = {{AssetResourceType::photo, file("tiny.jpg", jpegStill(livePhotoStill(std::nullopt))),
                          "tiny.jpg", "public.jpeg"}};
    constexpr int kPerWriter = 25;
    // One list per writer, so the threads need no lock for their results.
    std::vector<std::string> created[2];
    {
        // A jthread joins when destroyed, so leaving this block waits for both writers before the
        // selection is read.
        std::vector<std::jthread> writers;
        for (int w = 0; w < 2; ++w) {
            writers.emplace_back([&, w] {
                // With an object of its own, each thread shares no library state in memory with
                // the other; the changes have to be ordered through the folder.
                FolderPhotoLibrary own(library.root());
                for (int i = 0; i < kPerWriter; ++i) created[w].push_back(own.createAsset(request));
            });
        }
    }
    const auto selection = library.limitedSelection();
    for (const auto& ids : created) {
        for (const auto& id : ids) EXPECT_EQ(selection.count(id), 1u) << id;
    }
    // 2 times 25 makes 50. Together with the lookups above this rules out lost entries as well as
    // extra ones.
    EXPECT_EQ(selection.size(), 2u * kPerWriter);
}

// Three readers list and export without pause while twelve assets are created. An asset must not
// appear in a listing before its record and both resources are complete.
TEST_F(PhotoLibraryFolder, ReadersNeverSeeAHalfCreatedAsset) {
    const auto request = livePhotoRequest(kId, kId);
    std::atomic<bool> done{false};
    std::atomic<int> problems{0};
    std::vector<std::jthread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            FolderPhotoLibrary view(library.root());
            int round = 0;
            while (!done.load()) {
                for (const auto& asset : view.fetchAllAssets()) {
                    const auto resources = view.resources(asset);
                    // Counted and not asserted on the spot, so the main thread can judge the total
                    // once the readers have ended.
                    if (resources.size() != 2 || !asset.isLivePhoto()) ++problems;
                    // The reader's number and a running count make each name new, since
                    // writeResourceData refuses a destination that exists.
                    const fs::path out = dir / ("r" + std::to_string(r) + "-" + std::to_string(round++));
                    view.writeResourceData(resources.at(0), out, nullptr);
                    if (fs::file_size(out) != resources[0].byteCount) ++problems;
                    fs::remove(out);
                }
            }
        });
    }
    for (int i = 0; i < 12; ++i) library.createAsset(request);
    done = true;
    // Destroying the jthreads joins them, so the count is final before it is checked.
    readers.clear();
    EXPECT_EQ(problems.load(), 0);
    expectOnlyAssets(12);
}

TEST_F(PhotoLibraryFolder, OpeningRefusesPlantedLinksAndSweepsOnlyItsOwnLeftovers) {
    // A link in place of the root or one of its folders: the library is refused, and whatever
    // the link points at is left as it was.
    for (const std::string planted : {"", "assets", ".staging"}) {
        const fs::path root = dir / ("linked" + planted);
        const fs::path outside = dir / ("outside" + planted);
        // The planted files are old and partly named like leftovers, so a sweep that went through
        // the link would remove some and change the listing.
        const auto before = plantForeignFiles(outside);
        // The empty name stands for the root itself being a link. Otherwise the root is a real
        // folder and the link lies inside it.
        const fs::path link = planted.empty() ? root : root / planted;
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(outside, link);
        try {
            FolderPhotoLibrary opened(root);
            ADD_FAILURE() << "opened with a link at " << link;
        } catch (const PhotoLibraryError& error) {
            // The message has to name the link itself and not its target.
            EXPECT_NE(error.description().find(link.string() + " is a link or not a folder"), std::string::npos)
                << error.description();
        }
        EXPECT_EQ(listTree(outside), before) << planted;
    }

    // A staging folder of another user's is refused too (only root can plant one here).
    if (::getuid() == 0) {
        const fs::path root = dir / "foreign";
        { FolderPhotoLibrary created(root); }
        const auto before = plantForeignFiles(root / ".staging");
        // The folder is real and not a link, so this refusal rests on its owner alone. The files
        // inside are old and shaped like leftovers, and must survive it.
        ASSERT_EQ(::chown((root / ".staging").c_str(), 4242, 4242), 0);
        try {
            FolderPhotoLibrary opened(root);
            ADD_FAILURE() << "opened with a staging folder of another user";
        } catch (const PhotoLibraryError& error) {
            EXPECT_NE(error.description().find("belongs to another user"), std::string::npos) << error.description();
        }
        EXPECT_EQ(listTree(root / ".staging"), before);
    }

    // In its own staging folder only old leftovers of its own shape go, a link by itself.
    const fs::path staging = library.root() / ".staging";
    fs::create_directories(staging / kStagingName / "resources");
    writeFile(staging / kStagingName / "resources" / "0", "half a copy");
    // Only the outer folder is made old. The resources folder inside keeps its new date, so the
    // sweep has to go by the age of the staging folder itself.
    makeOld(staging / kStagingName);
    // Its fresh date may belong to a creation still in progress, so it has to stay.
    fs::create_directories(staging / kYoungStagingName);
    writeFile(staging / "notes.txt", "not a staging folder");
    // Old enough to go, but its name is not that of a staging folder.
    makeOld(staging / "notes.txt");
    const auto foreign = plantForeignFiles(dir / "pointed-at");
    fs::create_directory_symlink(dir / "pointed-at", staging / kLinkedStagingName);
    // Dates the link itself; its target was made old on its own when it was planted.
    makeOld(staging / kLinkedStagingName);
    // In the root only old leftovers of its own records' writes go.
    const fs::path root = library.root();
    // Differs from kSettingsLeftover in its UUID and is not made old, so age is what keeps it.
    const std::string youngLeftover = ".settings.json.2B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp";
    // Has the shape of a leftover, but of a file that is not one of the library's records.
    const std::string otherLeftover = ".notes.json." + kTemporaryUuid + ".tmp";
    for (const auto& name : {kSettingsLeftover, youngLeftover, otherLeftover}) writeFile(root / name, "leftover");
    makeOld(root / kSettingsLeftover);
    makeOld(root / otherLeftover);
    // Opening is what starts the sweep. The fixture's own object was opened before anything was
    // planted.
    FolderPhotoLibrary reopened(library.root());
    EXPECT_EQ(listTree(staging), (std::vector<std::string>{kYoungStagingName, "notes.txt"}));
    EXPECT_EQ(listTree(dir / "pointed-at"), foreign);
    EXPECT_FALSE(fs::exists(root / kSettingsLeftover));
    EXPECT_TRUE(fs::exists(root / youngLeftover));
    EXPECT_TRUE(fs::exists(root / otherLeftover));
}

TEST_F(PhotoLibraryFolder, AFifoInTheLibraryNeverBlocksIt) {
    const auto first = library.createAsset(livePhotoRequest(kId, kId));
    const auto second = library.createAsset(livePhotoRequest(kId, kId));
    const auto resources = library.resources(library.fetchAssets({first}).at(0));
    const fs::path settings = library.root() / "settings.json";
    // The record is taken from the second asset and the stored file from the first, so a failed
    // lookup and a failed read can be told apart.
    const fs::path record = library.root() / "assets" / second.substr(0, 36) / "asset.json";
    const fs::path stored = resources.at(0).storedFile;
    for (const auto& path : {settings, record, stored}) {
        std::error_code ignored;
        fs::remove(path, ignored);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    }

    runUnblockingFifos({settings, record, stored}, [&] {
        // Settings that cannot be read mean denied, and not the authorized status a library
        // without settings starts with.
        EXPECT_EQ(library.authorizationStatus(), PhotoAuthorizationStatus::denied);
        EXPECT_EQ(library.requestAuthorization(), PhotoAuthorizationStatus::denied);
        EXPECT_THROW(library.setAuthorizationStatus(PhotoAuthorizationStatus::authorized), PhotoLibraryError);
    });
    // The setter must not put a new file in place of something it could not read.
    EXPECT_TRUE(fs::is_fifo(settings));

    // Without a settings file the status is authorized again. Otherwise the calls below would stop
    // at the access check and never reach the other two FIFOs.
    fs::remove(settings);
    runUnblockingFifos({settings, record, stored}, [&] {
        // An asset whose record cannot be read is left out of the result; the fetch itself does
        // not fail.
        EXPECT_TRUE(library.fetchAssets({second}).empty());
        try {
            library.writeResourceData(resources[0], dir / "out.heic", nullptr);
            ADD_FAILURE() << "a FIFO was exported";
        } catch (const PhotoLibraryError& error) {
            EXPECT_EQ(error.code(), PhotoLibraryError::Code::readFailed);
        }
        try {
            library.readResourceData(resources[0], 1 << 20);
            ADD_FAILURE() << "a FIFO was read";
        } catch (const PhotoLibraryError& error) {
            EXPECT_EQ(error.code(), PhotoLibraryError::Code::readFailed);
        }
    });
    // The failed export must not leave an empty or partial file.
    EXPECT_FALSE(fs::exists(dir / "out.heic"));

    // Without its lock file the library answers from what is stored and changes nothing.
    library.setAuthorizationStatus(PhotoAuthorizationStatus::denied);
    const fs::path lock = library.root() / "settings.lock";
    fs::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    runUnblockingFifos({lock}, [&] {
        EXPECT_EQ(library.requestAuthorization(), PhotoAuthorizationStatus::denied);
        EXPECT_THROW(library.setAuthorizationStatus(PhotoAuthorizationStatus::authorized), PhotoLibraryError);
    });
    EXPECT_EQ(library.authorizationStatus(), PhotoAuthorizationStatus::denied);
}

TEST_F(PhotoLibraryFolder, RecordsTheReaderWouldRefuseAreNeverWritten) {
    // Creations whose record could not be read back are refused before anything is stored.
    const std::string huge(1 << 20, 'x');
    // Each entry spoils one field of a valid request. 1e300 and -1e19 are finite, but a signed
    // 64-bit count of seconds ends near 9.22e18 on either side.
    const std::vector<std::pair<std::string, std::function<void(AssetCreationRequest&)>>> spoilers = {
        {"NaN date", [](auto& r) { r.creationDate = Date{std::nan("")}; }},
        {"infinite date", [](auto& r) { r.creationDate = Date{std::numeric_limits<double>::infinity()}; }},
        {"minus infinite date", [](auto& r) { r.creationDate = Date{-std::numeric_limits<double>::infinity()}; }},
        {"date beyond any time", [](auto& r) { r.creationDate = Date{1e300}; }},
        {"date before any time", [](auto& r) { r.creationDate = Date{-1e19}; }},
        {"huge file name", [&](auto& r) { r.resources[0].originalFilename = huge; }},
        {"huge type identifier", [&](auto& r) { r.resources[1].uniformTypeIdentifier = huge; }},
    };
    for (const auto& [what, spoil] : spoilers) {
        // Built anew for each case, so that no earlier change carries over.
        auto request = livePhotoRequest(kId, kId);
        spoil(request);
        try {
            library.createAsset(request);
            ADD_FAILURE() << what << " was stored";
        } catch (const PhotoLibraryError& error) {
            // The code says that the request was at fault, not that storing it went wrong.
            EXPECT_EQ(error.code(), PhotoLibraryError::Code::invalidRequest) << what;
        }
    }
    expectOnlyAssets(0);

    // A selection too large to read back is refused, and the stored settings stay readable.
    library.setAuthorizationStatus(PhotoAuthorizationStatus::limited);
    library.setLimitedSelection({"kept"});
    // 30000 identifiers of 43 characters make 1290000 bytes before any punctuation.
    EXPECT_THROW(library.setLimitedSelection(fakeIdentifiers(30000)), PhotoLibraryError);
    EXPECT_EQ(library.authorizationStatus(), PhotoAuthorizationStatus::limited);
    // The refused call must leave the earlier selection whole, not emptied or cut short.
    EXPECT_EQ(library.limitedSelection(), std::set<std::string>{"kept"});

    // Settings that cannot be read are left alone: every setter fails instead of writing.
    const fs::path settings = library.root() / "settings.json";
    // JSON that breaks off in the middle of a key, as a half-written file would.
    writeFile(settings, "{\"authorizationStatus\": \"limited\", \"limitedSel");
    const auto damaged = readFile(settings);
    const std::vector<std::pair<std::string, std::function<void()>>> setters = {
        {"status", [&] { library.setAuthorizationStatus(PhotoAuthorizationStatus::authorized); }},
        {"prompt answer", [&] { library.setPromptAnswer(PhotoAuthorizationStatus::authorized); }},
        {"selection", [&] { library.setLimitedSelection({}); }},
    };
    for (const auto& [what, set] : setters) EXPECT_THROW(set(), PhotoLibraryError) << what;
    // With settings that cannot be read, asking for access does not lead to a prompt answer being
    // stored; it reports denied.
    EXPECT_EQ(library.requestAuthorization(), PhotoAuthorizationStatus::denied);
    EXPECT_EQ(library.authorizationStatus(), PhotoAuthorizationStatus::denied);
    // Compared byte by byte, since what is left may still be of use and no setter may replace it.
    EXPECT_EQ(readFile(settings), damaged);
}

TEST_F(PhotoLibraryFolder, ALimitedCreationJoinsTheSelectionOrDoesNotHappen) {
    library.setAuthorizationStatus(PhotoAuthorizationStatus::limited);
    // The largest selection the settings file can hold, found through the library itself.
    std::size_t fits = 0;
    // An upper bound for the search, checked by the next line. If the settings file could hold
    // more, this number would have to grow.
    std::size_t refused = 40000;
    ASSERT_THROW(library.setLimitedSelection(fakeIdentifiers(refused)), PhotoLibraryError);
    // Binary search: fits is always a size that may be stored and refused one that may not. The
    // first middle is (0 + 40000) / 2 = 20000. The loop ends when the two are neighbours, so fits
    // is the largest size that works.
    while (refused - fits > 1) {
        const std::size_t middle = (fits + refused) / 2;
        try {
            library.setLimitedSelection(fakeIdentifiers(middle));
            fits = middle;
        } catch (const PhotoLibraryError&) {
            refused = middle;
        }
    }
    // Stores that size once more, so the state below does not depend on how the search went.
    library.setLimitedSelection(fakeIdentifiers(fits));

    // No room for one more identifier: the asset would be out of sight for good, so it is not made.
    EXPECT_THROW(library.createAsset(livePhotoRequest(kId, kId)), PhotoLibraryError);
    expectOnlyAssets(0);
    // The selection is unchanged too: the creation fails as a whole, with no asset and no entry
    // for one.
    EXPECT_EQ(library.limitedSelection().size(), fits);

    library.setLimitedSelection({});
    const auto id = library.createAsset(livePhotoRequest(kId, kId));
    // The set holds exactly the new identifier, so nothing of the refused creation turned up
    // later.
    EXPECT_EQ(library.limitedSelection(), std::set<std::string>{id});
}

TEST_F(PhotoLibraryFolder, LinksInsideTheLibraryNeverLeadOutOfIt) {
    const auto id = library.createAsset(livePhotoRequest(kId, kId));
    const auto photo = library.resources(library.fetchAssets({id}).at(0)).at(0);
    const fs::path asset = library.root() / "assets" / id.substr(0, 36);
    // Outside: a copy of the asset whose photo holds other bytes of the same length.
    const fs::path outside = dir / "outside";
    fs::copy(asset, outside, fs::copy_options::recursive);
    // Same length as the real photo, so comparing sizes would not notice the swap.
    const auto foreign = patternBytes(static_cast<std::size_t>(photo.byteCount), 7);
    writeFile(outside / "resources" / photo.storedFile.filename(), foreign);

    struct Planting {
        std::string what;
        // The entry that is moved aside and replaced by a link for one round.
        fs::path real;
        fs::path target;
        // True if the link also stands in the way of asset.json. That file lies in the asset
        // folder, beside resources, so linking the resources leaves the asset listed.
        bool hidesAsset;
    };
    const std::vector<Planting> plantings = {
        {"asset folder", asset, outside, true},
        {"resources folder", asset / "resources", outside / "resources", false},
        {"resource file", photo.storedFile, outside / "resources" / photo.storedFile.filename(), false},
    };
    for (const auto& planting : plantings) {
        // Appends ".real" to the full path, which keeps the original in the same folder to be
        // renamed back at the end of the round.
        fs::path aside = planting.real;
        aside += ".real";
        fs::rename(planting.real, aside);
        fs::create_symlink(planting.target, planting.real);
        EXPECT_EQ(library.fetchAssets({id}).empty(), planting.hidesAsset) << planting.what;
        // The position in the vector gives each round its own output name: out-0, out-1, out-2.
        const fs::path out = dir / ("out-" + std::to_string(&planting - plantings.data()));
        try {
            // Uses the record fetched before the link was planted, so the library cannot rely on
            // the earlier lookup and has to check the way to the file again.
            library.writeResourceData(photo, out, nullptr);
            ADD_FAILURE() << "exported through a linked " << planting.what;
        } catch (const PhotoLibraryError& error) {
            EXPECT_EQ(error.code(), PhotoLibraryError::Code::readFailed) << planting.what;
        }
        try {
            library.readResourceData(photo, 1 << 20);
            ADD_FAILURE() << "read through a linked " << planting.what;
        } catch (const PhotoLibraryError& error) {
            EXPECT_EQ(error.code(), PhotoLibraryError::Code::readFailed) << planting.what;
        }
        EXPECT_FALSE(fs::exists(out)) << planting.what;
        // Removes the link, not what it points at, so the original can take its name back.
        fs::remove(planting.real);
        fs::rename(aside, planting.real);
    }
    // With the originals back the same record works again, so the refusals above came from the
    // links.
    library.writeResourceData(photo, dir / "out.heic", nullptr);
    EXPECT_EQ(fs::file_size(dir / "out.heic"), photo.byteCount);
}

// Killed after the first chunk, as a process is at any moment: where the file system can write
// a file without a name (it can here) nothing at all stays, and the next write is not hindered.
TEST_F(PhotoLibraryFolder, AWriterKilledMidwayLeavesNothingUnderAnyName) {
    const auto id = library.createAsset(livePhotoRequest(kId, kId));
    const auto video = library.resources(library.fetchAssets({id}).at(0)).at(1);
    // With one chunk or less, the first progress report would come when the data is already
    // complete, and the kill would not be midway.
    ASSERT_GT(video.byteCount, FolderPhotoLibrary::kChunkSize);
    const fs::path exports = dir / "exports";
    fs::create_directory(exports);
    const fs::path out = exports / "exported.MOV";
    // The killed writer has to be a process of its own, as SIGKILL ends a process whole.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No exception may get past this block, or the child would run on through the rest of the
        // test. The _exit below also skips destructors, which would remove the folder the parent
        // still uses.
        try {
            // SIGKILL cannot be caught, so no cleanup code runs in the child, neither destructors
            // nor catch blocks.
            library.writeResourceData(video, out, [](double) { ::kill(::getpid(), SIGKILL); });
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write failed before it was killed";
    EXPECT_EQ(listTree(exports), std::vector<std::string>{});
    // The same destination again: had the dead writer left the name behind, this would be refused.
    library.writeResourceData(video, out, nullptr);
    EXPECT_EQ(fs::file_size(out), video.byteCount);
    EXPECT_EQ(listTree(exports), std::vector<std::string>{"exported.MOV"});
}

// Where a write needs a temporary name, a killed one leaves a hidden file beside its destination.
// A day-old one of exactly our shape is swept by the next write into that folder; anything
// younger, of another shape, or not a regular file stays.
TEST_F(PhotoLibraryFolder, StaleTemporariesOfKilledWritesAreSwept) {
    const auto id = library.createAsset(livePhotoRequest(kId, kId));
    const auto photo = library.resources(library.fetchAssets({id}).at(0)).at(0);
    const fs::path exports = dir / "exports";
    fs::create_directory(exports);
    const std::string u = kTemporaryUuid;
    // The first and third rows share one name and differ only in age, so the date alone decides
    // between them. The second row's name is swept although the destination here has a short name.
    const struct {
        const char* what;
        std::string name;
        // Whether the file is dated three days back before the write.
        bool old;
        // Whether it must still be there after the write.
        bool kept;
    } rows[] = {
        {"leftover of this destination", ".IMG_7943.HEIC." + u + ".tmp", true, false},
        {"leftover of a long name", ".photo-library-resource." + u + ".tmp", true, false},
        {"a write that may be in progress", ".IMG_7943.HEIC." + u + ".tmp", false, true},
        {"leftover of another file", ".IMG_0001.HEIC." + u + ".tmp", true, true},
        {"not our UUID form", ".IMG_7943.HEIC.1b4e28ba-2fa1-11d2-883f-0016d3cca427.tmp", true, true},
        {"not hidden", "IMG_7943.HEIC." + u + ".tmp", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(exports / row.name, "leftover");
        if (row.old) makeOld(exports / row.name);
        // This write is what triggers the sweep. It needs its destination free, which is why each
        // round ends by removing it.
        library.writeResourceData(photo, exports / "IMG_7943.HEIC", nullptr);
        EXPECT_EQ(fs::exists(exports / row.name), row.kept);
        // Does nothing if the sweep already took the file; fs::remove reports a missing file as
        // false and does not throw.
        fs::remove(exports / row.name);
        fs::remove(exports / "IMG_7943.HEIC");
    }
    // A folder or a link of that shape is not ours, nor what the link points at.
    const fs::path shaped = exports / (".IMG_7943.HEIC." + u + ".tmp");
    fs::create_directory(shaped);
    // Old and rightly named, so being a folder is the one thing that keeps it.
    makeOld(shaped);
    library.writeResourceData(photo, exports / "IMG_7943.HEIC", nullptr);
    EXPECT_TRUE(fs::is_directory(shaped));
    fs::remove(shaped);
    fs::remove(exports / "IMG_7943.HEIC");
    writeFile(dir / "elsewhere", "elsewhere");
    makeOld(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", shaped);
    // Target and link are both old, so neither is spared because of its age.
    makeOld(shaped);
    library.writeResourceData(photo, exports / "IMG_7943.HEIC", nullptr);
    EXPECT_TRUE(fs::is_symlink(shaped));
    EXPECT_TRUE(fs::exists(dir / "elsewhere"));
}

// A record's creation date may be any number. One whose seconds no time can hold reads as no
// date rather than as an asset that cannot be read: the asset is still listed and exported.
TEST_F(PhotoLibraryFolder, ACreationDateNoTimeCanHoldReadsAsNoDate) {
    // The asset is written by hand, since createAsset refuses such dates. The folder's name has to
    // be the UUID part of the identifier.
    const std::string uuid = "3D2C1B0A-7E53-4A36-9E0B-6A8F3D1C2B4E";
    const std::string id = uuid + "/L0/001";
    const fs::path asset = library.root() / "assets" / uuid;
    fs::create_directories(asset / "resources");
    // 11 bytes, the byteCount given in the record below.
    writeFile(asset / "resources" / "0", "photo bytes");
    // 9223372036854775808 is 2 to the power of 63, one more than a signed 64-bit number can hold,
    // and -9.3e18 lies just below the lowest, about -9.22e18. The date before 1970 is valid and
    // must be kept.
    const struct {
        const char* text;
        std::optional<Date> read;
    } rows[] = {
        {"1700000000.5", Date{1700000000.5}},
        {"-86400", Date{-86400}},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9.3e18", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Replaces the record of the same asset each round, so the library has to read it anew on
        // every fetch. The date goes in without quotes, as a JSON number.
        writeFile(asset / "asset.json", std::string(R"({"localIdentifier": ")") + id +
                                            R"(", "mediaType": 1, "mediaSubtypes": 0, "creationDate": )" +
                                            row.text +
                                            R"(, "resources": [{"type": 1, "originalFilename": "IMG_0001.HEIC",
                                            "uniformTypeIdentifier": "public.heic", "byteCount": 11, "file": "0"}]})");
        const auto assets = library.fetchAssets({id});
        ASSERT_EQ(assets.size(), 1u);
        EXPECT_EQ(assets[0].creationDate, row.read);
        // Listing everything must not drop the asset either.
        EXPECT_EQ(library.fetchAllAssets().size(), 1u);
        const auto resources = library.resources(assets[0]);
        ASSERT_EQ(resources.size(), 1u);
        const fs::path out = dir / "IMG_0001.HEIC";
        library.writeResourceData(resources[0], out, nullptr);
        EXPECT_EQ(readFile(out), readFile(asset / "resources" / "0"));
        // The next round exports to the same name, which has to be free by then.
        fs::remove(out);
    }
}

}  // namespace
}  // namespace kestrune
