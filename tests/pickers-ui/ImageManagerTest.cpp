// The library's image requests: real stills in a real folder library, decoded by the real
// manager's workers, with gates placed around the library where a step must be held open.
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "platform/ui/LibraryImageManager.hpp"
#include "pickers-ui/GatedPhotoLibrary.hpp"
#include "support/HangGuard.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestGate.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "app/ui/UniformImage.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

// What the handlers of the requests made through it delivered, and on which threads.
class Deliveries {
public:
    PhotoImageManager::ResultHandler handler(int key) {
        return [this, key](const QImage& image) {
            std::lock_guard lock(mutex_);
            images_[key].push_back(image);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    // Waits until `key` has `count` images; false on a hang.
    bool waitFor(int key, std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return images_[key].size() >= count; });
    }
    std::vector<QImage> of(int key) {
        std::lock_guard lock(mutex_);
        return images_[key];
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::vector<QImage>> images_;
    std::vector<std::thread::id> threads_;
};

class ImageRequests : public ::testing::Test {
protected:
    ImageRequests() : library(dir / "library"), gated(library) {}

    // An image asset whose only resource is `bytes`, named `name`.
    PhotoAsset addStill(const Bytes& bytes, const std::string& name, const std::string& type) {
        const fs::path file = dir / "camera" / (std::to_string(++added) + "-" + name);
        fs::create_directories(file.parent_path());
        writeFile(file, bytes);
        AssetCreationRequest request;
        request.resources = {{AssetResourceType::photo, file, name, type}};
        return library.fetchAssets({library.createAsset(request)}).at(0);
    }
    PhotoAsset addVideo() {
        const fs::path file = dir / "camera" / "clip.mov";
        fs::create_directories(file.parent_path());
        writeFile(file, livePhotoMovie(std::nullopt, std::nullopt));
        AssetCreationRequest request;
        request.resources = {{AssetResourceType::video, file, "clip.mov", "com.apple.quicktime-movie"}};
        return library.fetchAssets({library.createAsset(request)}).at(0);
    }
    // With one worker requests end in the order they were made: once this one has been
    // delivered, every earlier request has ended.
    void finishEarlierRequests(PhotoImageManager& manager) {
        static int sentinel = -1000;
        const int key = --sentinel;
        manager.requestImage(sentinelAsset(), QSize(8, 8), deliveries.handler(key));
        ASSERT_TRUE(deliveries.waitFor(key, 1)) << "the manager stopped working";
    }
    PhotoAsset sentinelAsset() {
        if (!sentinel_) sentinel_ = addStill(pngPicture(quarteredPicture({16, 16})), "sentinel.png", "public.png");
        return *sentinel_;
    }

    TemporaryDirectory dir;
    FolderPhotoLibrary library;
    GatedPhotoLibrary gated;
    Deliveries deliveries;
    int added = 0;
    std::optional<PhotoAsset> sentinel_;
};

constexpr Quarter R = Quarter::red, G = Quarter::green, B = Quarter::blue, Y = Quarter::yellow;

// The quarters as shown for each EXIF orientation of the stored red | green / blue | yellow.
const std::array<std::array<Quarter, 4>, 9> kShown = {{
    {},
    {R, G, B, Y},  // 1 as stored
    {G, R, Y, B},  // 2 mirrored left to right
    {Y, B, G, R},  // 3 half a turn
    {B, Y, R, G},  // 4 mirrored top to bottom
    {R, B, G, Y},  // 5 transposed
    {B, R, Y, G},  // 6 a quarter turn clockwise
    {Y, G, B, R},  // 7 transposed the other way
    {G, Y, R, B},  // 8 a quarter turn anticlockwise
}};

TEST_F(ImageRequests, StillsAreTurnedAsTheirFilesSayAndFittedWithoutEnlarging) {
    const QImage stored = quarteredPicture({96, 64});
    struct Case {
        std::string what;
        Bytes bytes;
        std::string name;
        std::string type;
        int orientation;
        QSize target;
        QSize expected;
    };
    std::vector<Case> cases;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QSize shown = orientation >= 5 ? QSize(32, 48) : QSize(48, 32);
        cases.push_back({"JPEG", jpegPicture(stored, orientation), "IMG.JPG", "public.jpeg", orientation, {48, 48}, shown});
        cases.push_back({"HEIC", heicPicture(stored, orientation), "IMG.HEIC", "public.heic", orientation, {48, 48}, shown});
    }
    cases.push_back({"PNG", pngPicture(stored), "IMG.PNG", "public.png", 1, {48, 48}, {48, 32}});
    // Fitted by the narrower side, rounded; never larger than stored; no area asks for all of it.
    cases.push_back({"PNG tall", pngPicture(quarteredPicture({40, 200})), "T.PNG", "public.png", 1, {100, 100}, {20, 100}});
    cases.push_back({"JPEG small", jpegPicture(stored, 6), "S.JPG", "public.jpeg", 6, {1400, 1400}, {64, 96}});
    cases.push_back({"HEIC small", heicPicture(stored, 1), "S.HEIC", "public.heic", 1, {1400, 1400}, {96, 64}});
    cases.push_back({"PNG whole", pngPicture(stored), "W.PNG", "public.png", 1, {0, 0}, {96, 64}});

    LibraryImageManager manager(library, 3);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        manager.requestImage(addStill(cases[i].bytes, cases[i].name, cases[i].type), cases[i].target,
                             deliveries.handler(int(i)));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const std::string label = c.what + " orientation " + std::to_string(c.orientation);
        ASSERT_TRUE(deliveries.waitFor(int(i), 1)) << label;
        const auto images = deliveries.of(int(i));
        ASSERT_EQ(images.size(), 1u) << label;
        EXPECT_EQ(images[0].size(), c.expected) << label;
        EXPECT_EQ(quartersOf(images[0]), kShown[std::size_t(c.orientation)]) << label;
    }
    for (const auto thread : deliveries.threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

// Real camera files: each shows whole and upright. The portrait HEICs of older phones are stored
// lying down with a turn in the file, the JPEGs with an EXIF turn, and the HEICs of current phones
// link their gain map in a way this libheif refuses unless the decoder sets it aside.
TEST_F(ImageRequests, RealCameraStillsShowUprightAndWhole) {
    const auto folder = sharedFixtures("livephoto-real");
    if (!folder) GTEST_SKIP() << "the shared sample folder is absent";
    const struct {
        const char* file;
        const char* type;
        QSize shown;
    } samples[] = {
        {"mde-IMG_1034.heic", "public.heic", {400, 300}},
        {"mde-Issue_263_dotnet.heic", "public.heic", {300, 400}},  // stored 4032 × 3024, turned
        {"mde-Issue_437_dotnet.heic", "public.heic", {400, 185}},
        {"mde-exif-at-eof.heic", "public.heic", {300, 400}},
        {"mde-IMG_2927.HEIC", "public.heic", {300, 400}},
        {"ml-test2.heic", "public.heic", {400, 300}},
        {"oxp-IMG_1853.HEIC", "public.heic", {300, 400}},  // stored 4032 × 3024, turned
        {"oxp-IMG_3582.HEIC", "public.heic", {300, 400}},  // gain map
        {"oxp-IMG_3582_edited.heic", "public.heic", {300, 400}},
        {"oxp-IMG_4580.HEIC", "public.heic", {300, 400}},
        {"pg-IMG_7943.HEIC", "public.heic", {100, 133}},  // smaller than asked: as it is
        {"mde-Samsung_GT-I9000_Galaxy_S.jpg", "public.jpeg", {300, 400}},  // stored 640 × 480, EXIF turn
        {"oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE.jpeg", "public.jpeg", {300, 400}},
    };
    LibraryImageManager manager(library, 1);
    int key = 0;
    for (const auto& sample : samples) {
        manager.requestImage(addStill(readFile(*folder / sample.file), sample.file, sample.type), QSize(400, 400),
                             deliveries.handler(key++));
    }
    finishEarlierRequests(manager);
    key = 0;
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.file);
        const auto images = deliveries.of(key++);
        ASSERT_FALSE(images.empty());
        // A quick thumbnail may come first; the last image is the whole picture.
        EXPECT_EQ(images.back().size(), sample.shown);
        EXPECT_FALSE(isUniform(images.back()));
    }
}

// A camera's HEIC carries a small rendering of itself: a small request is served from it alone,
// a large one shows it first and the full picture after it.
TEST_F(ImageRequests, AnEmbeddedThumbnailServesSmallRequestsAndGoesFirstForLargeOnes) {
    // The thumbnail is drawn from another picture (mirrored), so the test sees which one it got.
    const QImage picture = quarteredPicture({640, 480});
    const QImage other = picture.mirrored(true, false);
    const PhotoAsset asset = addStill(heicPicture(picture, 1, 160, other), "IMG_0001.HEIC", "public.heic");

    LibraryImageManager manager(library, 1);
    manager.requestImage(asset, QSize(100, 100), deliveries.handler(1));
    manager.requestImage(asset, QSize(1400, 1400), deliveries.handler(2));
    finishEarlierRequests(manager);

    const auto small = deliveries.of(1);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].size(), QSize(100, 75));
    EXPECT_EQ(quartersOf(small[0]), kShown[2]);

    const auto large = deliveries.of(2);
    ASSERT_EQ(large.size(), 2u);
    EXPECT_EQ(large[0].size(), QSize(160, 120));
    EXPECT_EQ(quartersOf(large[0]), kShown[2]);
    EXPECT_EQ(large[1].size(), QSize(640, 480));
    EXPECT_EQ(quartersOf(large[1]), kShown[1]);
}

TEST_F(ImageRequests, StillsThatCannotBeShownGiveNoImageAndStopNothing) {
    const Bytes heic = heicPicture(quarteredPicture({96, 64}));
    const Bytes truncated(heic.begin(), heic.begin() + static_cast<std::ptrdiff_t>(heic.size() / 2));
    const Bytes heicHeaderOnly(heic.begin(), heic.begin() + 40);
    Bytes noise(4096);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 131 % 251);
    // A PNG whose header was damaged.
    Bytes hugePng = pngPicture(quarteredPicture({8, 8}));
    hugePng[16] = 0x7F;
    hugePng[20] = 0x7F;

    const PhotoAsset missing = addStill(jpegPicture(quarteredPicture({32, 32})), "GONE.JPG", "public.jpeg");
    fs::remove(library.resources(missing).at(0).storedFile);
    const std::vector<std::pair<std::string, PhotoAsset>> cases = {
        {"a HEIC cut in half", addStill(truncated, "CUT.HEIC", "public.heic")},
        {"a HEIC that is only its header", addStill(heicHeaderOnly, "HEAD.HEIC", "public.heic")},
        {"noise named .jpg", addStill(noise, "NOISE.JPG", "public.jpeg")},
        {"an empty file", addStill({}, "EMPTY.JPG", "public.jpeg")},
        {"a PNG with a damaged header", addStill(hugePng, "HUGE.PNG", "public.png")},
        {"a still whose file went missing", missing},
        {"a video", addVideo()},
    };

    LibraryImageManager manager(library, 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        manager.requestImage(cases[i].second, QSize(64, 64), deliveries.handler(int(i)));
    }
    finishEarlierRequests(manager);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(deliveries.of(int(i)).empty()) << cases[i].first;
}

TEST_F(ImageRequests, NoHandlerRunsAfterItsRequestWasCancelled) {
    const PhotoAsset plain = addStill(jpegPicture(quarteredPicture({64, 48})), "A.JPG", "public.jpeg");
    // Two deliveries when asked for more than its thumbnail holds.
    const PhotoAsset twice = addStill(heicPicture(quarteredPicture({640, 480}), 1, 160), "B.HEIC", "public.heic");

    LibraryImageManager manager(gated, 1);

    // Held while its still is read: one request waits behind it, and both are cancelled.
    gated.gated = true;
    const auto held = manager.requestImage(plain, QSize(32, 32), deliveries.handler(1));
    const auto queued = manager.requestImage(plain, QSize(32, 32), deliveries.handler(2));
    ASSERT_TRUE(gated.gate.waitForArrivals(1));
    manager.cancelImageRequest(held);
    manager.cancelImageRequest(queued);
    gated.gated = false;
    gated.gate.release();
    finishEarlierRequests(manager);
    EXPECT_TRUE(deliveries.of(1).empty());
    EXPECT_TRUE(deliveries.of(2).empty());

    // Cancelled while its handler runs on the worker: the cancel returns only after the handler
    // did, and the full picture that would follow the quick one never comes.
    TestGate inHandler;
    std::atomic<bool> handlerEnded = false;
    const auto running = manager.requestImage(twice, QSize(1400, 1400), [&](const QImage& image) {
        deliveries.handler(3)(image);
        inHandler.pass();
        handlerEnded = true;
    });
    ASSERT_TRUE(inHandler.waitForArrivals(1));
    std::atomic<bool> cancelling = false;
    bool handlerEndedFirst = false;
    std::thread canceller([&] {
        cancelling = true;
        manager.cancelImageRequest(running);
        handlerEndedFirst = handlerEnded;
    });
    while (!cancelling) std::this_thread::yield();
    inHandler.release();
    canceller.join();
    EXPECT_TRUE(handlerEndedFirst);
    finishEarlierRequests(manager);
    EXPECT_EQ(deliveries.of(3).size(), 1u);

    // Cancelled by its own handler: the cancel returns at once instead of waiting for the handler
    // that calls it, and nothing follows.
    std::atomic<PhotoImageManager::RequestID> self = 0;
    self = manager.requestImage(twice, QSize(1400, 1400), [&](const QImage& image) {
        deliveries.handler(4)(image);
        PhotoImageManager::RequestID id = 0;
        while ((id = self.load()) == 0) std::this_thread::yield();
        manager.cancelImageRequest(id);
    });
    finishEarlierRequests(manager);
    EXPECT_EQ(deliveries.of(4).size(), 1u);
}

}  // namespace
}  // namespace kestrune
