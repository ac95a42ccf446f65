// The viewer's media loader against the test server: what each kind of item publishes and asks the
// server for, results of items let go of, the archive's playback, and that the originals and staged
// media it kept go with the item.
#include "viewer/ui/ImmersiveMediaLoader.hpp"

#include "archive/VessaWriter.hpp"
#include "share-model-ui/ShareMediaFixture.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "support/ArchiveFixtures.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneMetadataMediaRoute.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "viewer/ui/ImmersiveStreamDevice.hpp"

#include <QMediaPlayer>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

std::string asString(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Regular files below `root`, at any depth; none when it does not exist.
std::set<fs::path> filesBelow(const fs::path& root) {
    std::set<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file()) files.insert(it->path());
    }
    return files;
}

class MediaLoaderTest : public ShareMediaFixture {
protected:
    MediaLoaderTest() {
        // The signed stream address names no port: send the media host's 443 to the server.
        services.sessionConfiguration.connectTo = {std::string(HttpsTestServer::mediaHost) + ":443:127.0.0.1:" +
                                                   std::to_string(server.http().port())};
    }

    ZorvaneShareItem addPicture(const std::string& id, const std::string& name, const Bytes& bytes,
                                const std::string& mime) {
        return addFile(id, name, asString(bytes), {{"mime", mime}});
    }
    ZorvaneShareItem addArchive(const std::string& id, const std::string& name, const fs::path& archive) {
        return addFile(id, name, asString(readFile(archive)), {{"mime", "application/octet-stream"}});
    }

    static bool loaded(const ImmersiveMediaLoader& loader) { return !loader.isLoading(); }
    static std::set<fs::path> downloadsKept() { return filesBelow(ZorvaneShareClient::downloadDirectory()); }
    static std::set<fs::path> stagedKept() { return filesBelow(ImmersiveMediaFiles::stagingRoot()); }

    // What one loaded page publishes.
    struct Shown {
        bool localURL = false;
        std::optional<QSize> exactImage;
        bool videoPlayer = false;
        bool vessa = false;
        auto operator<=>(const Shown&) const = default;
    };
    static Shown shown(ImmersiveMediaLoader& loader) {
        Shown seen;
        seen.localURL = loader.localURL().has_value();
        if (loader.exactImage()->hasImage()) seen.exactImage = loader.exactImage()->currentImage().size();
        seen.videoPlayer = loader.videoPlayer() != nullptr;
        seen.vessa = loader.hasVessaResources() && loader.vessaStill()->hasImage() && loader.vessaPlayer() != nullptr;
        return seen;
    }

    ZorvaneMetadataMediaRoute media{server.http()};
    std::optional<fs::path> realPairs = sharedFixtures("livephoto-real");
};

fs::path realArchive(const fs::path& pairs, const fs::path& destination) {
    VessaArchiveInput input;
    input.photo = {VessaResourceRole::photo, "photo", "IMG_3582.HEIC", "public.heic", pairs / "oxp-IMG_3582.HEIC"};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_3582.mov", "com.apple.quicktime-movie",
                         pairs / "oxp-IMG_3582.mov"};
    fs::create_directories(destination.parent_path());
    writeVessaArchive(input, destination);
    return destination;
}

// One row per kind of item: what the loader publishes, what it keeps on disk, and which media the
// server was asked for. Nothing but a stream for a video; the archive with one changed byte keeps
// only its original; a folder and a signed-out model ask for nothing.
TEST_F(MediaLoaderTest, EachKindOfItemPublishesItsMediaAndAsksForItsOwnBytes) {
    auto model = connected();
    auto signedOutModel = signedOut();
    const QImage picture = quarteredPicture(QSize(320, 240));
    struct Row {
        std::string name;
        std::function<std::optional<ZorvaneShareItem>()> item;
        Shown expected;
        bool signedOut = false;
        std::size_t originals = 1;
        bool streamed = false;
        bool staged = false;
    };
    const Row rows[] = {
        {"HEIC", [&] { return addPicture("h1", "IMG_1.HEIC", heicPicture(picture), "image/heic"); },
         {true, QSize(320, 240), false, false}},
        {"JPEG", [&] { return addPicture("j1", "IMG_2.JPG", jpegPicture(picture), "image/jpeg"); },
         {true, QSize(320, 240), false, false}},
        {"movie",
         [&]() -> std::optional<ZorvaneShareItem> {
             if (!realPairs) return std::nullopt;
             const std::string bytes = asString(readFile(*realPairs / "oxp-IMG_3582.mov"));
             media.setOriginal("v1", bytes);
             return addFile("v1", "IMG_3582.mov", bytes, {{"mime", "video/quicktime"}});
         },
         {false, std::nullopt, true, false}, false, 0, true},
        {"archive",
         [&]() -> std::optional<ZorvaneShareItem> {
             if (!realPairs) return std::nullopt;
             return addArchive("a1", "IMG_3582.vessa", realArchive(*realPairs, roots.root() / "made" / "a1.vessa"));
         },
         {true, std::nullopt, false, true}, false, 1, false, true},
        {"archive with one changed byte",
         [&] {
             const fs::path archive = writeVerifiedArchive(roots.root() / "sources", roots.root() / "made" / "a2.vessa");
             Bytes bytes = readFile(archive);
             bytes[bytes.size() * 3 / 4] ^= 0x01;
             writeFile(archive, bytes);
             return addArchive("a2", "IMG_0100.VESSA", archive);
         },
         {true, std::nullopt, false, false}},
        {"PDF", [&] { return addFile("d1", "notes.pdf", "%PDF-1.4 not much", {{"mime", "application/pdf"}}); },
         {true, std::nullopt, false, false}},
        {"folder",
         [&] {
             libraries.library("acct-1").addItem("own", {{"id", "f1"}, {"kind", "folder"}, {"name", "Trips"}});
             return ZorvaneShareItem::fromJson({{"id", "f1"}, {"kind", "folder"}, {"name", "Trips"}}, "item");
         },
         {}, false, 0},
        {"signed out", [&] { return addPicture("s1", "IMG_3.JPG", jpegPicture(picture), "image/jpeg"); }, {}, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto item = row.item();
        if (!item) {
            std::printf("[ SKIPPED  ] row \"%s\": the shared Live Photo samples are absent\n", row.name.c_str());
            continue;
        }
        server.http().clearLog();
        ImmersiveMediaLoader loader;
        loader.load(*item, row.signedOut ? *signedOutModel : *model, false);
        EXPECT_EQ(loader.loadedItemID(), item->id);
        ASSERT_TRUE(waitFor([&] { return loaded(loader); }));
        if (row.streamed) {
            EXPECT_EQ(ImmersiveStreamDevice::sourceURL(*item).toString(), "kestrune-stream:v1.mov");
            // A phone's movie comes whole and plays from a memory file holding exactly its bytes.
            ASSERT_TRUE(waitFor([&] { return loader.videoPlayer() && !loader.videoPlayer()->source().isEmpty(); }));
            const QString played = loader.videoPlayer()->source().toLocalFile();
            EXPECT_TRUE(played.startsWith(QStringLiteral("/proc/self/fd/"))) << played.toStdString();
            EXPECT_EQ(readFile(played.toStdString()), readFile(*realPairs / "oxp-IMG_3582.mov"));
            EXPECT_TRUE(loader.videoMuted());
            EXPECT_FALSE(loader.videoPlayer()->audioOutput() == nullptr);
            EXPECT_GT(requestsUnder("/media/view/"), 0u);
        }
        EXPECT_EQ(shown(loader), row.expected);
        if (row.expected.exactImage) {
            EXPECT_EQ(quartersOf(loader.exactImage()->currentImage()),
                      (std::array{Quarter::red, Quarter::green, Quarter::blue, Quarter::yellow}));
        }
        EXPECT_EQ(requestsUnder("/media/original/"), row.originals);
        if (!row.streamed) {
            EXPECT_EQ(requestsUnder("/media/view/"), 0u);
        }
        // What it keeps lies below its own roots: the original, and the archive's staging.
        const auto kept = downloadsKept();
        EXPECT_EQ(kept.size(), row.expected.localURL ? 1u : 0u);
        if (loader.localURL()) {
            EXPECT_EQ(kept, std::set<fs::path>{*loader.localURL()});
            EXPECT_EQ(loader.localURL()->parent_path(), ImmersiveMediaFiles::downloadRoot());
        }
        EXPECT_EQ(stagedKept().size(), row.staged ? 2u : 0u);
        if (row.staged) {
            EXPECT_EQ(stagedKept(), (std::set<fs::path>{loader.vessaResources()->photoURL, loader.vessaResources()->videoURL}));
            EXPECT_EQ(loader.vessaPlayer()->source(),
                      QUrl::fromLocalFile(QString::fromStdString(loader.vessaResources()->videoURL.string())));
            EXPECT_FALSE(loader.isVessaPlaying());
        }
    }
    EXPECT_TRUE(downloadsKept().empty());
    EXPECT_TRUE(stagedKept().empty());
}

// The first item's download, or its stream address, is held at the server while the next photo
// loads: nothing of the first is ever shown, no player is made for it, and its file does not stay.
TEST_F(MediaLoaderTest, AnItemLetGoOfWhileItsRequestRunsShowsNothingAndLeavesNoFile) {
    auto model = connected();
    const auto photo = addPicture("p1", "first.jpg", jpegPicture(quarteredPicture(QSize(300, 200))), "image/jpeg");
    const auto video = addFile("v1", "clip.mov", "movie bytes", {{"mime", "video/quicktime"}});
    media.setOriginal("v1", "movie bytes");
    const auto next = addPicture("p2", "second.jpg", jpegPicture(quarteredPicture(QSize(200, 300))), "image/jpeg");
    for (const ZorvaneShareItem& first : {photo, video}) {
        SCOPED_TRACE(first.id);
        auto gate = server.http().makeGate();
        if (first.id == "p1") {
            downloads.scriptMedia({MediaAnswer::paced(1024, [gate, pieces = std::make_shared<int>(0)] {
                if ((*pieces)++ == 1) gate->pass();
            })});
        } else {
            server.http().script("GET", "/api/items/([^/]+)/view", {TestFault::hold(gate)});
        }
        ImmersiveMediaLoader loader;
        std::vector<QSize> published;
        int players = 0;
        QObject::connect(loader.exactImage(), &ZorvaneSharePreviewImageSource::currentImageChanged, [&] {
            published.push_back(loader.exactImage()->currentImage().size());
        });
        QObject::connect(&loader, &ImmersiveMediaLoader::videoPlayerChanged, [&] { players += loader.videoPlayer() != nullptr; });
        loader.load(first, *model, false);
        ASSERT_TRUE(gate->waitForArrivals(1));
        loader.load(next, *model, false);
        ASSERT_TRUE(waitFor([&] { return loaded(loader); }));
        gate->release();
        ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
        settle();
        EXPECT_EQ(published, std::vector<QSize>{QSize(200, 300)});
        EXPECT_EQ(players, 0);
        EXPECT_EQ(loader.loadedItemID(), "p2");
        ASSERT_TRUE(loader.localURL());
        EXPECT_EQ(downloadsKept(), std::set<fs::path>{*loader.localURL()});
        EXPECT_EQ(media.requests().size(), 0u);
    }
}

// Playing an archive before its player exists does nothing; a load that asks for autoplay plays it
// as soon as the player is there.
TEST_F(MediaLoaderTest, AnArchiveLoadedWithAutoplayPlaysOnceItsPlayerExists) {
    auto model = connected();
    const fs::path archive = writeVerifiedArchive(roots.root() / "sources", roots.root() / "made" / "z.vessa");
    const auto item = addArchive("z", "IMG_Z.vessa", archive);
    ImmersiveMediaLoader loader;
    loader.playVessa();
    EXPECT_FALSE(loader.isVessaPlaying());
    loader.load(item, *model, true);
    loader.playVessa();
    EXPECT_FALSE(loader.isVessaPlaying());
    ASSERT_TRUE(waitFor([&] { return loaded(loader); }));
    ASSERT_TRUE(loader.vessaPlayer());
    EXPECT_TRUE(loader.isVessaPlaying());
    loader.reset();
    EXPECT_FALSE(loader.isVessaPlaying());
    EXPECT_EQ(loader.vessaPlayer(), nullptr);
}

// A reset clears what is shown and removes the original, and keeps the item it was for.
TEST_F(MediaLoaderTest, ResetClearsTheMediaAndKeepsTheLoadedItem) {
    auto model = connected();
    const auto photo = addPicture("p1", "a.jpg", jpegPicture(quarteredPicture(QSize(64, 48))), "image/jpeg");
    ImmersiveMediaLoader loader;
    loader.load(photo, *model, false);
    ASSERT_TRUE(waitFor([&] { return loaded(loader) && loader.exactImage()->hasImage(); }));
    const fs::path original = *loader.localURL();
    loader.reset();
    EXPECT_EQ(shown(loader), Shown{});
    EXPECT_EQ(loader.loadedItemID(), "p1");
    EXPECT_EQ(loader.loadedItemIDText(), "p1");
    EXPECT_TRUE(loader.videoMuted());
    EXPECT_FALSE(loader.isLoading());
    EXPECT_FALSE(fs::exists(original));
}

// The archive's video plays from its start; asked again while it plays, it does not rewind; a stop
// rewinds, and a stop while stopped changes nothing.
TEST_F(MediaLoaderTest, PlayingTheArchiveTwiceDoesNotRewindAndStoppingWhenStoppedDoesNothing) {
    if (!realPairs) GTEST_SKIP() << "the shared Live Photo samples are absent";
    auto model = connected();
    const auto archive = addArchive("a1", "IMG_3582.vessa", realArchive(*realPairs, roots.root() / "made" / "a1.vessa"));
    ImmersiveMediaLoader loader;
    loader.load(archive, *model, false);
    ASSERT_TRUE(waitFor([&] { return loaded(loader) && loader.vessaPlayer(); }));
    QMediaPlayer& player = *loader.vessaPlayer();
    ASSERT_TRUE(waitFor([&] { return player.duration() > 1500; }));
    EXPECT_FALSE(player.audioOutput()->isMuted());

    loader.stopVessa();
    EXPECT_FALSE(loader.isVessaPlaying());
    EXPECT_NE(player.playbackState(), QMediaPlayer::PlayingState);

    loader.playVessa();
    EXPECT_TRUE(loader.isVessaPlaying());
    EXPECT_EQ(player.playbackState(), QMediaPlayer::PlayingState);
    player.setPosition(900);
    ASSERT_TRUE(waitFor([&] { return player.position() >= 900; }));
    loader.playVessa();
    settle();
    EXPECT_GE(player.position(), 900);
    EXPECT_TRUE(loader.isVessaPlaying());

    loader.stopVessa();
    EXPECT_FALSE(loader.isVessaPlaying());
    EXPECT_NE(player.playbackState(), QMediaPlayer::PlayingState);
    ASSERT_TRUE(waitFor([&] { return player.position() < 100; }));

    player.setPosition(700);
    ASSERT_TRUE(waitFor([&] { return player.position() >= 700; }));
    const auto state = player.playbackState();
    loader.stopVessa();
    settle();
    EXPECT_GE(player.position(), 700);
    EXPECT_EQ(player.playbackState(), state);
}

// Paging through five photos and two archives and back keeps only the page on screen's original
// and staging; a file someone holds stays until they let go; nothing stays once the loader goes.
TEST_F(MediaLoaderTest, PagingKeepsOnlyTheCurrentItemsFilesAndHeldOnes) {
    auto model = connected();
    std::vector<ZorvaneShareItem> items;
    for (int i = 0; i < 7; ++i) {
        const std::string id = "i" + std::to_string(i);
        if (i == 2 || i == 5) {
            const fs::path archive = writeVerifiedArchive(roots.root() / "sources", roots.root() / "made" / (id + ".vessa"));
            items.push_back(addArchive(id, "IMG_" + id + ".vessa", archive));
        } else {
            items.push_back(addPicture(id, "IMG_" + id + ".jpg", jpegPicture(quarteredPicture(QSize(80, 60))), "image/jpeg"));
        }
    }
    std::vector<std::size_t> order{0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0};
    std::optional<ImmersiveMediaFiles::Hold> held;
    fs::path heldFile;
    {
        ImmersiveMediaLoader loader;
        for (std::size_t step = 0; step < order.size(); ++step) {
            const ZorvaneShareItem& item = items[order[step]];
            SCOPED_TRACE(item.id);
            loader.load(item, *model, false);
            ASSERT_TRUE(waitFor([&] { return loaded(loader); }));
            ASSERT_TRUE(loader.localURL());
            std::set<fs::path> expected{*loader.localURL()};
            if (held && step < 8) expected.insert(heldFile);
            EXPECT_EQ(downloadsKept(), expected);
            if (item.id == "i2" || item.id == "i5") {
                ASSERT_TRUE(loader.hasVessaResources());
                EXPECT_EQ(stagedKept(), (std::set<fs::path>{loader.vessaResources()->photoURL, loader.vessaResources()->videoURL}));
            } else {
                EXPECT_TRUE(stagedKept().empty());
            }
            // The share sheet takes the archive's original on the first pass and lets go later.
            if (step == 2) {
                heldFile = *loader.localURL();
                held = loader.hold(heldFile);
            }
            if (step == 7) {
                EXPECT_TRUE(fs::exists(heldFile));
                held.reset();
                EXPECT_FALSE(fs::exists(heldFile));
            }
        }
    }
    EXPECT_TRUE(downloadsKept().empty());
    EXPECT_TRUE(stagedKept().empty());
}

// Destroying a loader while its archive is verified and staged joins the work and leaves nothing.
TEST_F(MediaLoaderTest, ALoaderDestroyedMidLoadLeavesNoFiles) {
    auto model = connected();
    const fs::path archive = writeVerifiedArchive(roots.root() / "sources", roots.root() / "made" / "z.vessa");
    const auto item = addArchive("z", "IMG_Z.vessa", archive);
    {
        ImmersiveMediaLoader loader;
        loader.load(item, *model, true);
        ASSERT_TRUE(waitFor([&] { return loader.localURL().has_value(); }));
    }
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    settle();
    EXPECT_TRUE(downloadsKept().empty());
    EXPECT_TRUE(stagedKept().empty());
}

}  // namespace
