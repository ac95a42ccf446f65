// Items picked in the library's pair picker, as the pair staging sees them: real assets of a real
// folder library, staged by the real staging.
#include "platform/concurrency/CancellationError.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/FaultTesting.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"
#include "vessa/PhotoVideoPairStaging.hpp"
#include "vessa/LibraryPairItemProvider.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// Embedded in the still and in its movie, so the Live Photo case holds two files that really
// belong together.
const std::string kId = "4E1A1B89-CE70-4FF8-873B-E4470B839314";

// Gives each test its own folder library and turns assets into pair items. Bytes are written below
// camera, enter the library through createAsset, pass through picked when an item delivers them,
// and end up in staging when the test stages them.
class PairItems : public ::testing::Test {
protected:
    PairItems() : library(dir / "library") {}

    // One resource of an asset to be created. The name is only what the library is told; the
    // source file on disk is named otherwise.
    struct Resource {
        AssetResourceType type;
        std::string name;
        std::string identifier;
        Bytes bytes;
    };
    // Creates the asset and fetches it back, so tests work with what the library reports. If the
    // fetch finds nothing, at(0) throws and the test fails there.
    PhotoAsset add(const std::vector<Resource>& resources) {
        // The counter goes up before use, giving camera/1, camera/2 and so on, so one call does
        // not overwrite the source files of another.
        const fs::path folder = dir / "camera" / std::to_string(++added);
        fs::create_directories(folder);
        AssetCreationRequest request;
        for (const auto& resource : resources) {
            // Files are named by position because resource names here may be empty or contain a
            // slash. The size is read again in the push_back argument, before the vector grows, so
            // both places give the same path: 0 for the first resource, 1 for the second.
            writeFile(folder / std::to_string(request.resources.size()), resource.bytes);
            request.resources.push_back(
                {resource.type, folder / std::to_string(request.resources.size()), resource.name, resource.identifier});
        }
        return library.fetchAssets({library.createAsset(request)}).at(0);
    }
    // Picks the asset's current resource and wraps it in a provider that delivers by way of the
    // picked folder. Returns null if the asset has no current resource, so callers that are not
    // sure must check.
    std::shared_ptr<LibraryPairItemProvider> item(const PhotoAsset& asset) {
        const auto resource = currentResource(asset, library.resources(asset));
        if (!resource) return nullptr;
        return std::make_shared<LibraryPairItemProvider>(library, *resource, dir / "picked");
    }

    // Must stay declared before library. Members are built in this order and destroyed in reverse,
    // so the directory is there for the library's whole life.
    TemporaryDirectory dir;
    FolderPhotoLibrary library;
    int added = 0;
};

TEST_F(PairItems, EachItemDeliversItsCurrentResourceUnderItsOwnName) {
    // The six contents all differ, so comparing bytes later shows which resource of an asset was
    // delivered, for example the edit and not the original.
    const Bytes still = heicStill(livePhotoStill(kId));
    const Bytes movie = livePhotoMovie(kId, std::nullopt, 3 << 20);
    const Bytes edit = jpegStill(livePhotoStill(std::nullopt));
    const Bytes clip = livePhotoMovie(std::nullopt, std::nullopt, 4096);
    const Bytes png = patternBytes(700, 3);
    const Bytes recut = patternBytes(900, 4);
    // name is what the item suggests, staged is the file name after staging. They differ where
    // staging adds the extension or replaces characters: "a/b" is suggested and "a-b.heic" is
    // staged. The add calls run while the array is filled, so all assets exist before the first
    // item is made.
    const struct {
        std::string what;
        PhotoAsset asset;
        std::optional<std::string> name;
        std::vector<std::string> types;
        Bytes bytes;
        std::string staged;
    } cases[] = {
        {"a photo", add({{AssetResourceType::photo, "IMG_0001.HEIC", "public.heic", still}}), "IMG_0001",
         {"public.heic"}, still, "IMG_0001.heic"},
        // The type's extension replaces the name's own spelling of it, so a still and its movie keep
        // one base name.
        {"a JPEG", add({{AssetResourceType::photo, "IMG_0003.JPG", "public.jpeg", edit}}), "IMG_0003",
         {"public.jpeg"}, edit, "IMG_0003.jpeg"},
        // A Live Photo is its still here; the paired video stays with it.
        {"a Live Photo",
         add({{AssetResourceType::photo, "IMG_4580.HEIC", "public.heic", still},
              {AssetResourceType::pairedVideo, "IMG_4580.MOV", "com.apple.quicktime-movie", movie}}),
         "IMG_4580", {"public.heic"}, still, "IMG_4580.heic"},
        // The latest edit is what the library shows, and what is picked.
        {"an edited photo",
         add({{AssetResourceType::photo, "IMG_0002.HEIC", "public.heic", still},
              {AssetResourceType::fullSizePhoto, "FullSizeRender.jpeg", "public.jpeg", edit}}),
         "FullSizeRender", {"public.jpeg"}, edit, "FullSizeRender.jpeg"},
        {"a video", add({{AssetResourceType::video, "IMG_0003.MOV", "com.apple.quicktime-movie", clip}}), "IMG_0003",
         {"com.apple.quicktime-movie"}, clip, "IMG_0003.mov"},
        {"an edited video",
         add({{AssetResourceType::video, "clip.mov", "com.apple.quicktime-movie", clip},
              {AssetResourceType::fullSizeVideo, "clip-cut.mp4", "public.mpeg-4", recut}}),
         "clip-cut", {"public.mpeg-4"}, recut, "clip-cut.mp4"},
        // A stored type the table does not know: the name's extension tells.
        {"an unknown stored type", add({{AssetResourceType::photo, "scan.png", "com.example.scan", png}}), "scan",
         {"public.png"}, png, "scan.png"},
        // No name: the staging names it after the delivered file, which carries the type's extension.
        {"a nameless photo", add({{AssetResourceType::photo, "", "public.heic", still}}), std::nullopt,
         {"public.heic"}, still, "Untitled.heic"},
        {"a name with a slash", add({{AssetResourceType::photo, "a/b.HEIC", "public.heic", still}}), "a/b",
         {"public.heic"}, still, "a-b.heic"},
        {"a name that is only a dot and extension", add({{AssetResourceType::photo, ".HEIC", "public.heic", still}}),
         ".HEIC", {"public.heic"}, still, ".HEIC.heic"},
    };
    std::vector<std::shared_ptr<PairItemProvider>> providers;
    for (const auto& c : cases) {
        const auto provider = item(c.asset);
        // ASSERT, because the next lines dereference the provider.
        ASSERT_TRUE(provider) << c.what;
        EXPECT_EQ(provider->suggestedName(), c.name) << c.what;
        EXPECT_EQ(provider->registeredContentTypes(), c.types) << c.what;
        providers.push_back(provider);
    }

    const auto result = PhotoVideoPairStaging::loadPairFiles(providers, dir / "staging");
    // The streamed front() is evaluated only if the check fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(result.issues.empty()) << result.issues.front();
    // Has to stop the test on a mismatch, since the loop below uses the case index for
    // result.files as well.
    ASSERT_EQ(result.files.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each item is staged in a folder named after its position, which keeps equal base names
        // apart: the JPEG goes to staging/1/IMG_0003.jpeg and the video to staging/4/IMG_0003.mov.
        EXPECT_EQ(result.files[i], dir / "staging" / std::to_string(i) / cases[i].staged) << cases[i].what;
        EXPECT_EQ(readFile(result.files[i]), cases[i].bytes) << cases[i].what;
    }
    // Every delivered file is gone again.
    EXPECT_TRUE(listTree(dir / "picked").empty());
}

TEST_F(PairItems, AFailedDeliveryIsTheItemsIssueAndLeavesNothingBehind) {
    const Bytes still = heicStill(livePhotoStill(kId));
    const PhotoAsset kept = add({{AssetResourceType::photo, "IMG_0001.HEIC", "public.heic", still}});
    const PhotoAsset lost = add({{AssetResourceType::photo, "IMG_0002.HEIC", "public.heic", still}});
    // The bytes are those of a still; only the name and the stored type say audio. The refusal
    // below therefore does not come from the content.
    const PhotoAsset audio = add({{AssetResourceType::photo, "memo.m4a", "com.apple.m4a-audio", still}});
    const auto keptItem = item(kept);
    const auto lostItem = item(lost);
    const auto audioItem = item(audio);
    // Removed only after lostItem was made, so the item exists and the failure comes at delivery.
    fs::remove(library.resources(lost).at(0).storedFile);

    // The good item is last, so its success shows that the two failures before it did not end the
    // staging.
    const auto result = PhotoVideoPairStaging::loadPairFiles({lostItem, audioItem, keptItem}, dir / "staging");
    // The folder number is the position among the picked items, not among the results: keptItem is
    // third, so its file is in staging/2 although it is the only one.
    EXPECT_EQ(result.files, std::vector<fs::path>{dir / "staging" / "2" / "IMG_0001.heic"});
    EXPECT_EQ(result.issues,
              (std::vector<std::string>{
                  "IMG_0002: The resource IMG_0002.HEIC is not available.",
                  "memo: FINDER_PAIR_SELECTION_INVALID: memo is neither an image nor a movie."}));

    // A type the item does not offer delivers nothing; a receiver that throws, a stop, or a
    // library without access leave no delivered file either.
    bool received = false;
    // The item offers public.heic only. Asking for another type returns normally, without an
    // exception and without calling the receiver.
    keptItem->loadFileRepresentation("com.apple.quicktime-movie", [&](const fs::path&) { received = true; });
    EXPECT_FALSE(received);
    // The receiver's own exception has to reach the caller, and the file handed to it must be gone
    // by then, which the last check confirms.
    EXPECT_THROW(keptItem->loadFileRepresentation("public.heic",
                                                  [](const fs::path&) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    EXPECT_THROW(asCancelledTask([&] { keptItem->loadFileRepresentation("public.heic", [](const fs::path&) {}); }),
                 CancellationError);
    // Access is withdrawn after keptItem has already delivered, so it must be checked at delivery
    // and not just when the item is made. This comes last because later deliveries would fail too.
    library.setAuthorizationStatus(PhotoAuthorizationStatus::denied);
    EXPECT_THROW(keptItem->loadFileRepresentation("public.heic", [](const fs::path&) {}), PhotoLibraryError);
    // Covers both the staged deliveries and the direct ones, failed or not.
    EXPECT_TRUE(listTree(dir / "picked").empty());
}

}  // namespace
