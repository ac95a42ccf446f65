/*
 * Exercises a photo library kept in a folder: creating assets from resource files, fetching them,
 * writing their data out, and the authorization that governs both. The fixture supplies a
 * temporary directory, a library inside it and a ready request for a still and its paired movie.
 * Tests usually create an asset, keep the returned identifier, fetch by it and go on to its
 * resources. Several open further library objects on the same root, because assets, status and
 * selection must be shared through the folder and not through one object. The last two do so from
 * concurrent threads.
 */
#include "platform/concurrency/CancellationError.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

const std::string kId = "9B539AB8-A668-4FA6-9207-EB653A5E7E3C";

class PhotoLibraryFolder : public ::testing::Test {
protected:
    // The library root is a subfolder, so input and output files written directly into dir do not
    // mix with the library's own content.
    PhotoLibraryFolder() : library(dir / "library") {}

    fs::path file(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir / name;
        writeFile(path, bytes);
        return path;
    }
    // Both halves are written under fixed names, so a second call targets the same two paths as
    // the first. Compare stored data with the request's files before building another request with
    // different identifiers.
    AssetCreationRequest livePhotoRequest(const std::string& stillId, const std::string& movieId) {
        AssetCreationRequest request;
        request.creationDate = Date{1700000000.5};
        request.location = PhotoLocation{48.85, 2.35};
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
        // fs::is_empty throws when the path does not exist, so the staging folder itself has to be
        // there even if no creation ever succeeded.
        EXPECT_TRUE(fs::is_empty(library.root() / ".staging"));
        std::size_t found = 0;
        // Counts direct children only, so one entry in the assets folder stands for one asset.
        for (const auto& entry : fs::directory_iterator(library.root() / "assets")) {
            (void)entry;
            ++found;
        }
        EXPECT_EQ(found, count);
    }

    // Declared before library because members are constructed in this order and the library's root
    // is built from dir. Destruction runs the other way, so the library goes before its folder
    // does.
    TemporaryDirectory dir;
    FolderPhotoLibrary library;
};

TEST_F(PhotoLibraryFolder, CreatesALivePhotoOnlyWhenBothHalvesShareTheIdentifier) {
    const auto request = livePhotoRequest(kId, kId);
    const std::string id = library.createAsset(request);
    // An identifier is 36 characters followed by this suffix, 43 in all; the authorization test
    // cuts the suffix off with the same 36.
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
        // The progress values are collected to show that they never fall and that the last one is
        // exactly 1.0, not merely close to it.
        library.writeResourceData(resources[i], out, [&](double f) { fractions.push_back(f); });
        // Compares whole contents with the input file, so the stored copy and the written one must
        // both be byte for byte the same.
        EXPECT_EQ(readFile(out), readFile(request.resources[i].fileURL));
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_EQ(fractions.back(), 1.0);
    }
    // The inputs were copied, not moved.
    EXPECT_TRUE(fs::exists(request.resources[0].fileURL));

    // Differing identifiers do not make the creation fail. The asset is stored, but it counts as a
    // plain image and not as a Live Photo.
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
    // The video request set neither date nor location, and both must come back as absent instead
    // of as some default value.
    EXPECT_EQ(clip[0].creationDate, std::nullopt);
    EXPECT_EQ(clip[0].location, std::nullopt);

    // Another instance on the same folder sees the same library.
    FolderPhotoLibrary reopened(library.root());
    // Three creations came before: the Live Photo, the mismatched pair and the clip.
    EXPECT_EQ(reopened.fetchAllAssets().size(), 3u);
}

TEST_F(PhotoLibraryFolder, RefusedOrStoppedCreationsLeaveNothing) {
    const fs::path still = file("a.heic", heicStill(livePhotoStill(kId)));
    const fs::path movie = file("a.mov", livePhotoMovie(kId, std::nullopt));
    // A named pipe exists but is no regular file, and an ordinary open for reading would wait for
    // a writer. The library has to refuse it without getting stuck there.
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    // The first four lists are wrong in their combination of types. The last two have a valid
    // combination and a good still, and fail only on the file behind the second resource.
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
    stopped.request_stop();
    // This request is valid, so the stop alone can end it, and it must surface as a cancellation
    // and not as a library error.
    EXPECT_THROW(library.createAsset(livePhotoRequest(kId, kId), stopped.get_token()), CancellationError);
    // One check after all the attempts is enough: a leftover from any of them would still be in
    // the staging or the assets folder.
    expectOnlyAssets(0);
}

TEST_F(PhotoLibraryFolder, WritingResourcesHonoursStopAndNeverOverwrites) {
    const auto id = library.createAsset(livePhotoRequest(kId, kId));
    const auto resources = library.resources(library.fetchAssets({id}).at(0));
    const auto& video = resources.at(1);

    std::stop_source stop;
    const fs::path out = dir / "video.out";
    // The stop is requested from inside the progress callback, so the write is already under way
    // when it has to notice the token and take its output away again.
    EXPECT_THROW(library.writeResourceData(video, out, [&](double) { stop.request_stop(); }, stop.get_token()),
                 CancellationError);
    EXPECT_FALSE(fs::exists(out));

    // The path is free again after the stopped write, so the file that blocks the next attempt is
    // this one.
    writeFile(out, std::string("keep me"));
    try {
        // A null callback is accepted, so progress is optional.
        library.writeResourceData(video, out, nullptr);
        FAIL() << "an existing file was overwritten";
    } catch (const PhotoLibraryError& error) {
        EXPECT_EQ(error.code(), PhotoLibraryError::Code::destinationExists);
    }
    EXPECT_EQ(readFile(out), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));

    // A stored file that went missing is a read failure, and no partial output stays behind.
    fs::remove(video.storedFile);
    EXPECT_THROW(library.writeResourceData(video, dir / "missing.out", nullptr), PhotoLibraryError);
    EXPECT_FALSE(fs::exists(dir / "missing.out"));
}

TEST_F(PhotoLibraryFolder, AuthorizationDecidesWhatIsVisibleAndWritable) {
    const auto first = library.createAsset(livePhotoRequest(kId, kId));
    EXPECT_EQ(library.authorizationStatus(), PhotoAuthorizationStatus::authorized);

    // The order matters: notDetermined comes last and is the state that the request for
    // authorization after the loop starts from. In each of the three states fetching yields an
    // empty list, while creating throws.
    for (auto status : {PhotoAuthorizationStatus::denied, PhotoAuthorizationStatus::restricted,
                        PhotoAuthorizationStatus::notDetermined}) {
        library.setAuthorizationStatus(status);
        EXPECT_EQ(library.authorizationStatus(), status);
        EXPECT_TRUE(library.fetchAssets({first}).empty());
        EXPECT_THROW(library.createAsset(livePhotoRequest(kId, kId)), PhotoLibraryError);
    }

    // Asking when nothing was decided yet gives the prompt's answer; asking again changes nothing.
    library.setPromptAnswer(PhotoAuthorizationStatus::limited);
    EXPECT_EQ(library.requestAuthorization(), PhotoAuthorizationStatus::limited);
    library.setPromptAnswer(PhotoAuthorizationStatus::denied);
    // The first request settled the status as limited, so the changed prompt answer no longer has
    // any effect.
    EXPECT_EQ(library.requestAuthorization(), PhotoAuthorizationStatus::limited);

    // Limited: only the selection is visible; what this app creates joins it.
    EXPECT_TRUE(library.fetchAssets({first}).empty());
    const auto created = library.createAsset(livePhotoRequest(kId, kId));
    // Two identifiers are asked for and one asset comes back: the one created in limited mode,
    // since the older asset was never selected.
    EXPECT_EQ(library.fetchAssets({first, created}).size(), 1u);
    library.setLimitedSelection({first, created});
    EXPECT_EQ(library.fetchAssets({first, created}).size(), 2u);

    // Malformed identifiers must match nothing and must not throw: an empty one, one that would
    // climb out of the folder if used as a path, one without its suffix and one in lower case.
    for (const std::string& bad : std::vector<std::string>{"", "../../etc/L0/001", first.substr(0, 36),
                                                          "9b539ab8-a668-4fa6-9207-eb653a5e7e3c/L0/001"}) {
        EXPECT_TRUE(library.fetchAssets({bad}).empty()) << bad;
    }
}

TEST_F(PhotoLibraryFolder, ConcurrentWritersOfOneFolderLoseNoSettingChange) {
    // Two library objects on one folder stand for two processes; in limited mode each creation
    // adds its asset to the stored selection, and no addition may overwrite another.
    library.setAuthorizationStatus(PhotoAuthorizationStatus::limited);
    AssetCreationRequest request;
    request.resources = {{AssetResourceType::photo, file("tiny.jpg", jpegStill(livePhotoStill(std::nullopt))),
                          "tiny.jpg", "public.jpeg"}};
    constexpr int kPerWriter = 25;
    // Each writer fills its own vector, so the threads share the library folder but no container.
    std::vector<std::string> created[2];
    {
        // The inner block ends the life of the threads: std::jthread joins in its destructor, so
        // both vectors are complete and at rest when they are read below.
        std::vector<std::jthread> writers;
        for (int w = 0; w < 2; ++w) {
            writers.emplace_back([&, w] {
                // Each thread opens its own library and never sets a status, so it works in
                // limited mode only because the mode set above is read from the folder.
                FolderPhotoLibrary own(library.root());
                for (int i = 0; i < kPerWriter; ++i) created[w].push_back(own.createAsset(request));
            });
        }
    }
    const auto selection = library.limitedSelection();
    for (const auto& ids : created) {
        for (const auto& id : ids) EXPECT_EQ(selection.count(id), 1u) << id;
    }
    // The loop shows that no identifier is missing; the size, 2 times 25 or 50, shows that there
    // are no others and that no two creations got the same one.
    EXPECT_EQ(selection.size(), 2u * kPerWriter);
}

TEST_F(PhotoLibraryFolder, ReadersNeverSeeAHalfCreatedAsset) {
    const auto request = livePhotoRequest(kId, kId);
    std::atomic<bool> done{false};
    // Readers only count what they find, and the main thread judges the total after they have
    // ended.
    std::atomic<int> problems{0};
    std::vector<std::jthread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            FolderPhotoLibrary view(library.root());
            int round = 0;
            while (!done.load()) {
                for (const auto& asset : view.fetchAllAssets()) {
                    const auto resources = view.resources(asset);
                    if (resources.size() != 2 || !asset.isLivePhoto()) ++problems;
                    // Reader number and round make the name unique among the threads, which is
                    // necessary because writing refuses an existing destination.
                    const fs::path out = dir / ("r" + std::to_string(r) + "-" + std::to_string(round++));
                    view.writeResourceData(resources.at(0), out, nullptr);
                    // The size on disk must equal the size the library announced, so a still that
                    // was only partly stored would be counted.
                    if (fs::file_size(out) != resources[0].byteCount) ++problems;
                    fs::remove(out);
                }
            }
        });
    }
    // The same request can be used twelve times because creation copies its input files and leaves
    // them in place.
    for (int i = 0; i < 12; ++i) library.createAsset(request);
    done = true;
    // Clearing the vector joins the readers, and they loop until done is set. In the opposite
    // order this line would wait forever.
    readers.clear();
    EXPECT_EQ(problems.load(), 0);
    expectOnlyAssets(12);
}

}  // namespace
}  // namespace kestrune
