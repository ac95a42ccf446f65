// The item metadata sheet offscreen, with the real sharing model against the test server: the
// File section, the server's details without a local file (keyed by what they are for), the
// sections read from a local image, movie, archive or other file off the main thread, a read
// superseded while it is held, and texts from data shown as plain text.
#include "archive/VessaReader.hpp"
#include "archive/VessaWriter.hpp"
#include "share-model-ui/ShareMediaFixture.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TestGate.hpp"
#include "support/ui/ItemModelChecks.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "viewer/ImmersiveMediaFiles.hpp"
#include "viewer/ZorvaneLocalMetadataRead.hpp"
#include "viewer/ui/ImmersiveMediaLoader.hpp"
#include "viewer/ui/ZorvaneShareMetadataModel.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

std::string asString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Visible items named `objectName` at or below `item`, in the order a reader meets them.
void collectShown(QQuickItem* item, const QString& objectName, std::vector<QQuickItem*>& into) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == objectName) into.push_back(item);
    for (QQuickItem* child : item->childItems()) collectShown(child, objectName, into);
}

// An archive of a small Live Photo pair, its photo `width` pixels wide.
fs::path writeArchive(const fs::path& folder, const std::string& name, std::uint16_t width = 8) {
    fs::create_directories(folder);
    StillRecipe still = livePhotoStill("pair-1", "2021:06:01 10:00:00");
    still.width = width;
    writeFile(folder / "IMG_0042.JPG", jpegStill(still));
    writeFile(folder / "IMG_0042.MOV", livePhotoMovie("pair-1", std::nullopt));
    VessaArchiveInput input;
    input.photo = {VessaResourceRole::photo, "photo", "IMG_0042.JPG", "public.jpeg", folder / "IMG_0042.JPG"};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_0042.MOV", "com.apple.quicktime-movie",
                         folder / "IMG_0042.MOV"};
    const fs::path archive = folder / name;
    writeVessaArchive(input, archive);
    return archive;
}

class MetadataSheetTest : public ShareMediaFixture {
protected:
    ~MetadataSheetTest() override { harness.reset(); }

    void SetUp() override {
        model = connected();
        ASSERT_TRUE(model->isConnected());
    }

    // The sheet as an opener makes it: the item, its local file when there is one, the sharing model.
    void open(const ZorvaneShareItem& item, const std::optional<fs::path>& localURL = std::nullopt,
              const std::optional<VessaPlaybackResources>& staged = std::nullopt) {
        harness = std::make_unique<QmlTestHarness>();
        QVariantMap properties{{QStringLiteral("item"), QVariant::fromValue(item)},
                               {QStringLiteral("shareViewModel"), QVariant::fromValue(model.get())}};
        if (localURL) properties.insert(QStringLiteral("localURL"), fileURL(*localURL));
        if (staged) {
            properties.insert(QStringLiteral("vessaPhotoURL"), fileURL(staged->photoURL));
            properties.insert(QStringLiteral("vessaVideoURL"), fileURL(staged->videoURL));
        }
        ASSERT_NE(harness->load(QStringLiteral("ZorvaneShareMetadataView"), properties), nullptr);
        ASSERT_NE(sheet(), nullptr);
        modelChecks.clear();
        modelChecks.watch({sheet()->fileSection(), sheet()->sections()});
        ASSERT_TRUE(harness->waitFor([&] { return shown("metadataSheet.title"); }));
    }
    static QUrl fileURL(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

    ZorvaneShareMetadataModel* sheet() const {
        return qobject_cast<ZorvaneShareMetadataModel*>(harness->root()->property("viewModel").value<QObject*>());
    }
    bool shown(const QString& objectName) const {
        QQuickItem* found = findNamedItem(harness->window()->contentItem(), objectName, true);
        return found && found->isVisible();
    }
    QString textOf(const QString& objectName) const {
        QQuickItem* found = findNamedItem(harness->window()->contentItem(), objectName, true);
        return found ? found->property("text").toString() : QString();
    }
    // The titles of the sections on show, top to bottom.
    std::vector<std::string> titles() const {
        std::vector<QQuickItem*> found;
        collectShown(harness->window()->contentItem(), QStringLiteral("metadata.sectionTitle"), found);
        std::vector<std::string> texts;
        for (QQuickItem* item : found) texts.push_back(item->property("text").toString().toStdString());
        return texts;
    }
    // Label → value of every row on show.
    std::multimap<std::string, std::string> rows() const {
        std::vector<QQuickItem*> found;
        collectShown(harness->window()->contentItem(), QStringLiteral("metadata.row"), found);
        std::multimap<std::string, std::string> values;
        for (QQuickItem* row : found) {
            values.emplace(findNamedItem(row, QStringLiteral("metadata.rowLabel"))->property("text").toString().toStdString(),
                           findNamedItem(row, QStringLiteral("metadata.rowValue"))->property("text").toString().toStdString());
        }
        return values;
    }
    // Archives staged for viewing: one folder each.
    static std::size_t stagings() {
        std::size_t count = 0;
        std::error_code ignored;
        for (fs::directory_iterator it(ImmersiveMediaFiles::stagingRoot(), ignored), end; !ignored && it != end;
             it.increment(ignored)) {
            ++count;
        }
        return count;
    }
    bool localReadEnded() const { return !sheet()->isReadingLocal(); }
    std::string localStatus() const {
        return shown("metadataSheet.localStatusText") ? textOf("metadataSheet.localStatusText").toStdString() : "";
    }

    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<QmlTestHarness> harness;
    ItemModelChecks modelChecks;
    TemporaryDirectory files;
};

TEST_F(MetadataSheetTest, WithoutALocalFileTheFileSectionIsFollowedByTheServersDetailsAndTheirNote) {
    const ZorvaneShareItem item = addFile("p1", "IMG_0001.HEIC", "heic bytes",
                                          {{"mime", "image/heic"}, {"capture_time", 1700000000000}});
    metadataRoute.setFields("p1", {{"camera_make", "Apple"}, {"pixel_width", 4032}, {"duration_seconds", 75.5}});
    open(item);
    // The File section at once; nothing is read locally, so no progress row for it.
    EXPECT_EQ(titles().front(), "File");
    EXPECT_FALSE(shown("metadataSheet.localStatus"));

    ASSERT_TRUE(harness->waitFor([&] { return shown("metadataSheet.remoteNote"); }));
    EXPECT_EQ(titles(), (std::vector<std::string>{"File", "Media"}));
    const auto values = rows();
    EXPECT_EQ(values.find("Name")->second, "IMG_0001.HEIC");
    EXPECT_EQ(values.find("Type")->second, "Image");
    EXPECT_EQ(values.count("Integrity"), 0u);
    EXPECT_EQ(values.find("Camera make")->second, "Apple");
    EXPECT_EQ(values.find("Pixel width")->second, "4032");
    EXPECT_EQ(values.find("Duration")->second, "1:15.50");
    EXPECT_FALSE(shown("metadataSheet.remoteLoading"));
    EXPECT_FALSE(shown("metadataSheet.remoteError"));
    EXPECT_EQ(sheet()->localReadCount(), 0);
    EXPECT_EQ(requestsUnder("/api/items/p1/metadata"), 1u);
    harness->screenshot("metadata-sheet-remote");

    // Done lets the opener close it.
    QSignalSpy dismissed(harness->root(), SIGNAL(dismissed()));
    harness->click(harness->item(QStringLiteral("metadataSheet.done")));
    EXPECT_TRUE(harness->waitFor([&] { return dismissed.count() == 1; }));
}

TEST_F(MetadataSheetTest, AFailedLoadShowsItsTextUnderAdditionalDetailsWithoutSectionsOrNote) {
    const ZorvaneShareItem item = addFile("p1", "IMG_0001.JPG", "jpeg bytes", {{"mime", "image/jpeg"}});
    metadataRoute.script({MetadataEndpointAnswer::bare(403)});
    const auto expected = await<ZorvaneMediaMetadata>([&](auto handler) { model->loadRemoteMetadata(item, handler); });
    ASSERT_TRUE(expected.error);
    metadataRoute.script({MetadataEndpointAnswer::bare(403)});

    open(item);
    ASSERT_TRUE(harness->waitFor([&] { return shown("metadataSheet.remoteError"); }));
    EXPECT_EQ(textOf("metadataSheet.remoteError").toStdString(), errorText(expected.error));
    EXPECT_FALSE(textOf("metadataSheet.remoteError").isEmpty());
    EXPECT_EQ(titles(), std::vector<std::string>{"File"});
    EXPECT_FALSE(shown("metadataSheet.remoteNote"));
    EXPECT_FALSE(shown("metadataSheet.remoteLoading"));
    harness->screenshot("metadata-sheet-remote-error");
}

// What the server's details are for: a change of any part of the identity loads again, even while
// a load is held, and only the newest answer shows; a change of anything else does not.
TEST_F(MetadataSheetTest, TheServersDetailsLoadAgainForANewIdentityAndDropAnswersForAnOlderOne) {
    ZorvaneShareItem item = addFile("p1", "IMG_0001.JPG", "jpeg bytes", {{"mime", "image/jpeg"}});
    item.previewRevision = 3;
    metadataRoute.setFields("p1", {{"camera_make", "Old"}});
    const auto gate = server.http().makeGate();
    server.http().script("GET", ZorvaneMetadataEndpointRoute::pattern, {TestFault::hold(gate)});
    open(item);
    ZorvaneRemoteMetadataDetails* remote = sheet()->remote();
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(shown("metadataSheet.remoteLoading"));
    EXPECT_EQ(remote->identity(), "acct-1|" + std::to_string(model->accountGeneration()) + "|p1|3|10");

    // A new revision while the first load is held: the second answer is the one shown.
    metadataRoute.setFields("p1", {{"camera_make", "New"}});
    item.previewRevision = 4;
    harness->root()->setProperty("item", QVariant::fromValue(item));
    EXPECT_EQ(remote->loadCount(), 2u);
    ASSERT_TRUE(harness->waitFor([&] { return shown("metadataSheet.remoteNote"); }));
    EXPECT_EQ(rows().find("Camera make")->second, "New");
    gate->release();
    ASSERT_TRUE(waitAdvancing([&] { return requestsUnder("/api/items/p1/metadata") == 2u && !model->hasRunningWork(); }));
    settle();
    EXPECT_EQ(rows().find("Camera make")->second, "New");

    struct Row {
        const char* change;
        std::function<void(ZorvaneShareItem&)> edit;
        bool loadsAgain;
    };
    const Row table[] = {
        {"size", [](ZorvaneShareItem& changed) { changed.size = 11; }, true},
        {"item", [](ZorvaneShareItem& changed) { changed.id = "p2"; }, true},
        {"revision gone", [](ZorvaneShareItem& changed) { changed.previewRevision.reset(); }, true},
        {"name only", [](ZorvaneShareItem& changed) { changed.name = "Renamed.jpg"; }, false},
        {"capture time only", [](ZorvaneShareItem& changed) { changed.captureTime = 5; }, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.change);
        const auto before = remote->loadCount();
        row.edit(item);
        harness->root()->setProperty("item", QVariant::fromValue(item));
        EXPECT_EQ(remote->loadCount(), before + (row.loadsAgain ? 1 : 0));
        ASSERT_TRUE(harness->waitFor([&] { return !shown("metadataSheet.remoteLoading"); }));
    }

    // Signing out is a new account generation: a new load, refused as not signed in.
    const auto before = remote->loadCount();
    model->resetToSignedOut();
    ASSERT_TRUE(harness->waitFor([&] { return shown("metadataSheet.remoteError"); }));
    EXPECT_GT(remote->loadCount(), before);
    EXPECT_EQ(textOf("metadataSheet.remoteError").toStdString(), ZorvaneShareError::notAuthenticated().errorDescription());
}

// A local archive is verified, listed from its manifest and its staged photo: staged anew only
// when the opener has no staging to hand on.
TEST_F(MetadataSheetTest, ALocalArchiveListsItsManifestAndItsPhotoStagedOnlyWhenNoneIsHandedOn) {
    const fs::path archive = writeArchive(files.path() / "archives", "IMG_0042.vessa");
    const ZorvaneShareItem item = addFile("v1", "IMG_0042.VESSA", asString(readFile(archive)),
                                          {{"mime", "application/octet-stream"}});
    const std::vector<std::string> expected{"File",          "Vessa Manifest",        "Vessa · photo", "Vessa · pairedVideo",
                                            "Embedded Photo · Image", "Embedded Photo · EXIF", "Embedded Photo · TIFF"};

    // Handed a staging of its own (a photo 24 pixels wide stands for it): nothing is staged.
    const fs::path handedOn = files.path() / "handed-on";
    fs::create_directories(handedOn);
    StillRecipe still = livePhotoStill("pair-1", "2021:06:01 10:00:00");
    still.width = 24;
    writeFile(handedOn / "photo.jpg", jpegStill(still));
    writeFile(handedOn / "video.mov", livePhotoMovie("pair-1", std::nullopt));
    open(item, archive, VessaPlaybackResources{handedOn / "photo.jpg", handedOn / "video.mov"});
    ASSERT_TRUE(harness->waitFor([&] { return localReadEnded(); }));
    EXPECT_EQ(localStatus(), "");
    EXPECT_EQ(titles(), expected);
    EXPECT_EQ(stagings(), 0u);
    EXPECT_EQ(rows().find("Pixel width")->second, "24");
    EXPECT_EQ(rows().find("Type")->second, "Vessa archive");
    EXPECT_EQ(rows().find("Integrity")->second, "Original SHA-256 and byte count verified before viewing");
    EXPECT_FALSE(shown("metadataSheet.remote"));
    harness->screenshot("metadata-sheet-archive");

    // Without one, the archive is staged for its photo.
    harness.reset();
    open(item, archive);
    ASSERT_TRUE(harness->waitFor([&] { return localReadEnded(); }));
    EXPECT_EQ(titles(), expected);
    EXPECT_EQ(stagings(), 1u);
    EXPECT_EQ(rows().find("Pixel width")->second, "8");
    EXPECT_EQ(requestsUnder("/api/items/v1/metadata"), 0u);
}

TEST_F(MetadataSheetTest, AnArchiveWithOneChangedByteShowsTheFileSectionThenTheVerificationError) {
    const fs::path archive = writeArchive(files.path() / "archives", "IMG_0042.vessa");
    Bytes bytes = readFile(archive);
    bytes[bytes.size() - 10] ^= 0x01;
    writeFile(archive, bytes);
    const ZorvaneShareItem item = addFile("v1", "IMG_0042.vessa", asString(bytes));
    std::string expectedError;
    try {
        VessaReader(archive).verify();
    } catch (const std::exception& error) {
        expectedError = error.what();
    }
    ASSERT_FALSE(expectedError.empty());

    open(item, archive);
    ASSERT_TRUE(harness->waitFor([&] { return localReadEnded(); }));
    EXPECT_EQ(titles(), std::vector<std::string>{"File"});
    EXPECT_EQ(localStatus(), expectedError);
    EXPECT_EQ(stagings(), 0u);
}

// Opened from the viewer, the sheet holds the local original and the archive's staging against
// the loader's clean-up until it goes.
TEST_F(MetadataSheetTest, TheFilesTheViewerHandsOnAreHeldWhileTheSheetLives) {
    // First: a loader sweeps what earlier processes left in its folders.
    ImmersiveMediaLoader loader;
    const fs::path archive = writeArchive(files.path() / "archives", "IMG_0042.vessa");
    const fs::path original = ImmersiveMediaFiles::downloadRoot() / "IMG_0042.vessa";
    fs::create_directories(original.parent_path());
    fs::copy_file(archive, original);
    const VessaPlaybackResources staged = VessaPlaybackExtractor::extract(original);
    const ZorvaneShareItem item = addFile("v1", "IMG_0042.vessa", asString(readFile(archive)));
    const auto& registry = ImmersiveMediaFiles::shared();

    harness = std::make_unique<QmlTestHarness>();
    ASSERT_NE(harness->load(QStringLiteral("ZorvaneShareMetadataView"),
                            {{QStringLiteral("item"), QVariant::fromValue(item)},
                             {QStringLiteral("localURL"), fileURL(original)},
                             {QStringLiteral("vessaPhotoURL"), fileURL(staged.photoURL)},
                             {QStringLiteral("vessaVideoURL"), fileURL(staged.videoURL)},
                             {QStringLiteral("mediaLoader"), QVariant::fromValue(&loader)}}),
              nullptr);
    EXPECT_TRUE(registry->isHeld(original));
    EXPECT_TRUE(registry->isHeld(staged.photoURL.parent_path()));
    // The viewer lets go of its files meanwhile: they stay while the sheet reads them.
    registry->discard(original);
    registry->discard(staged.photoURL.parent_path());
    ASSERT_TRUE(harness->waitFor([&] { return localReadEnded(); }));
    EXPECT_EQ(localStatus(), "");
    EXPECT_TRUE(fs::exists(original));

    harness.reset();
    EXPECT_FALSE(registry->isHeld(original));
    EXPECT_FALSE(fs::exists(original));
    EXPECT_FALSE(fs::exists(staged.photoURL.parent_path()));
}

// A movie's duration, zero included; a file that is neither image, movie nor archive has nothing more to say.
TEST_F(MetadataSheetTest, AMovieShowsItsDurationAndAnotherFileTheEmptyText) {
    MovieRecipe recipe;
    recipe.movieHeaderDuration = 0;
    writeFile(files.path() / "clip.mov", quickTimeMovie(recipe));
    const ZorvaneShareItem movie = addFile("m1", "clip.mov", "x", {{"mime", "video/quicktime"}});
    open(movie, files.path() / "clip.mov");
    ASSERT_TRUE(harness->waitFor([&] { return localReadEnded(); }));
    EXPECT_EQ(titles(), (std::vector<std::string>{"File", "Media"}));
    EXPECT_EQ(rows().find("Duration")->second, "0:00.00");
    EXPECT_EQ(rows().find("Type")->second, "Video");
    EXPECT_EQ(localStatus(), "");

    writeFile(files.path() / "paper.pdf", std::string("%PDF-1.4\n%%EOF\n"));
    const ZorvaneShareItem pdf = addFile("d1", "paper.pdf", "x", {{"mime", "application/pdf"}});
    harness.reset();
    open(pdf, files.path() / "paper.pdf");
    ASSERT_TRUE(harness->waitFor([&] { return localReadEnded(); }));
    EXPECT_EQ(titles(), std::vector<std::string>{"File"});
    EXPECT_EQ(localStatus(), ZorvaneShareMetadataModel::emptyText);
    EXPECT_FALSE(shown("metadataSheet.remote"));
}

// A new local file while the read of the last one is held: the older read ending (its answer
// dropped) leaves the progress row, which stays until the new read ends.
TEST_F(MetadataSheetTest, AReadSupersededWhileHeldChangesNothingAndTheNewOneSaysWhatShows) {
    writeFile(files.path() / "first.jpg", jpegStill(livePhotoStill(std::nullopt)));
    StillRecipe wide = livePhotoStill(std::nullopt);
    wide.width = 40;
    writeFile(files.path() / "second.jpg", jpegStill(wide));
    const ZorvaneShareItem item = addFile("p1", "IMG_0001.JPG", "x", {{"mime", "image/jpeg"}});
    std::map<fs::path, std::shared_ptr<TestGate>> gates{{files.path() / "first.jpg", server.http().makeGate()},
                                                       {files.path() / "second.jpg", server.http().makeGate()}};

    harness = std::make_unique<QmlTestHarness>();
    ASSERT_NE(harness->loadView(QStringLiteral("ZorvaneShareMetadataView"),
                                {{QStringLiteral("item"), QVariant::fromValue(item)},
                                 {QStringLiteral("shareViewModel"), QVariant::fromValue(model.get())}},
                                {560, 720}),
              nullptr);
    sheet()->setLocalReader([gates](const ZorvaneShareItem& read, const fs::path& url,
                                    const std::optional<VessaPlaybackResources>& staged) {
        gates.at(url)->pass();
        return readLocalMetadataSections(read, url, staged);
    });
    harness->root()->setProperty("localURL", fileURL(files.path() / "first.jpg"));
    ASSERT_TRUE(gates.at(files.path() / "first.jpg")->waitForArrivals(1));
    harness->root()->setProperty("localURL", fileURL(files.path() / "second.jpg"));
    ASSERT_TRUE(gates.at(files.path() / "second.jpg")->waitForArrivals(1));

    gates.at(files.path() / "first.jpg")->release();
    ASSERT_TRUE(harness->waitFor([&] { return gates.at(files.path() / "first.jpg")->waiting() == 0; }));
    // Whatever the older read posts has arrived by the time it is no longer running.
    ASSERT_TRUE(harness->waitFor([&] { return sheet()->localReadCount() == 2 && sheet()->isReadingLocal(); }));
    settle();
    settle();
    EXPECT_TRUE(sheet()->isReadingLocal());
    EXPECT_EQ(localStatus(), ZorvaneShareMetadataModel::readingText);
    EXPECT_EQ(titles(), std::vector<std::string>{"File"});

    gates.at(files.path() / "second.jpg")->release();
    ASSERT_TRUE(harness->waitFor([&] { return localReadEnded(); }));
    EXPECT_EQ(localStatus(), "");
    EXPECT_EQ(rows().find("Pixel width")->second, "40");
}

// Texts from data are plain text: a name and an EXIF description holding markup show literally,
// values are read-only selectable text, and the host the markup names is never asked.
TEST_F(MetadataSheetTest, NamesAndMetadataHoldingMarkupShowLiterallyAndFetchNothing) {
    const std::string markup = std::string("<img src=\"https://") + std::string(HttpsTestServer::elsewhereHost) +
                               ":" + std::to_string(server.http().port()) + "/x.png\">";
    const fs::path picture = files.path() / "described.jpg";
    writeFile(picture, jpegPicture(quarteredPicture(QSize(64, 48))));
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        auto image = Exiv2::ImageFactory::open(picture.string());
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        exif["Exif.Image.ImageDescription"] = markup;
        image->setExifData(exif);
        image->writeMetadata();
#pragma GCC diagnostic pop
    }
    const ZorvaneShareItem item = addFile("p1", markup, "x", {{"mime", "image/jpeg"}});
    open(item, picture);
    ASSERT_TRUE(harness->waitFor([&] { return localReadEnded(); }));
    harness->screenshot("metadata-sheet-markup");

    std::vector<QQuickItem*> values;
    collectShown(harness->window()->contentItem(), QStringLiteral("metadata.rowValue"), values);
    std::size_t literal = 0;
    for (QQuickItem* value : values) {
        EXPECT_TRUE(value->property("readOnly").toBool());
        EXPECT_EQ(value->property("textFormat").toInt(), 0);  // TextEdit.PlainText
        literal += value->property("text").toString().toStdString() == markup;
    }
    EXPECT_EQ(literal, 2u);  // the name and the description
    EXPECT_EQ(rows().find("Name")->second, markup);

    // The server's details too.
    const ZorvaneShareItem remote = addFile("p2", "IMG_0002.JPG", "x", {{"mime", "image/jpeg"}});
    metadataRoute.setFields("p2", {{"camera_model", markup}});
    harness.reset();
    open(remote);
    ASSERT_TRUE(harness->waitFor([&] { return shown("metadataSheet.remoteNote"); }));
    EXPECT_EQ(rows().find("Camera model")->second, markup);
    for (const auto& request : server.http().requests()) EXPECT_NE(request.host, HttpsTestServer::elsewhereHost);
}

// The real HEIC from the shared fixtures, read from its local copy as the viewer hands it on.
TEST_F(MetadataSheetTest, ARealHeicListsItsImageAndExifSections) {
    const auto real = sharedFixtures("livephoto-real");
    if (!real || !fs::exists(*real / "oxp-IMG_3582.HEIC")) GTEST_SKIP() << "the shared fixtures are not here";
    const fs::path heic = *real / "oxp-IMG_3582.HEIC";
    const ZorvaneShareItem item = addFile("h1", "IMG_3582.HEIC", "x", {{"mime", "image/heic"}});
    open(item, heic);
    ASSERT_TRUE(harness->waitFor([&] { return localReadEnded(); }));
    const auto shownTitles = titles();
    ASSERT_GE(shownTitles.size(), 3u);
    EXPECT_EQ(shownTitles[0], "File");
    EXPECT_EQ(shownTitles[1], "Image");
    EXPECT_EQ(shownTitles[2], "EXIF");
    EXPECT_EQ(rows().find("DateTimeOriginal")->second, "2025:05:26 09:27:06");
    harness->screenshot("metadata-sheet-heic");
}

}  // namespace
