// The library's photo pickers driven like a user drives them: the real dialog offscreen over the
// real picker model, a real folder library filled with decodable pictures, thumbnails from the
// real image manager.
#include "pickers-ui/GatedPhotoLibrary.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "platform/ui/LibraryPhotoAssetPicker.hpp"
#include "platform/ui/LibraryImageManager.hpp"
#include "platform/ui/LibraryPickerModel.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "vessa/PhotoVideoPairStaging.hpp"
#include "vessa/LibraryPairItemProvider.hpp"

#include <QAbstractItemModelTester>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

// LibraryPickerModel is a required property, so loading this window fails unless the model comes
// in with it. show() passes it under the same name, "picker".
const QByteArray kScaffold = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Ui

ApplicationWindow {
    id: window
    required property LibraryPickerModel picker
    width: 900
    height: 700
    LibraryPickerDialog { viewModel: window.picker }
}
)";

// A photo that looks like one: sky, a sun and ground, in a colour of its own.
QImage samplePicture(int index) {
    // RGB32 has no alpha channel, so the picture is opaque whether it is later encoded as JPEG or
    // as PNG.
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    // 47 shares no factor with 360, so hues repeat only after 360 indexes. Index 8 gives 376 % 360
    // = 16.
    const int hue = (index * 47) % 360;
    painter.fillRect(image.rect(), QColor::fromHsv(hue, 90, 235));
    painter.fillRect(0, 160, 320, 80, QColor::fromHsv((hue + 120) % 360, 160, 140));
    painter.setBrush(QColor::fromHsv((hue + 40) % 360, 200, 255));
    painter.setPen(Qt::NoPen);
    // The centre runs from x = 80 to 239, so with a radius of 36 the sun stays inside the 320 px
    // width. Index 5 gives 80 + 185 % 160 = 105. At y = 80 it ends well above the ground at 160.
    painter.drawEllipse(QPoint(80 + (index * 37) % 160, 80), 36, 36);
    return image;
}

// The child of `item` named `name`, searched depth first.
QQuickItem* childNamed(QQuickItem* item, const QString& name) {
    // A null item gives null back, so the result of tile() can be passed straight in even when
    // that tile does not exist.
    if (!item) return nullptr;
    // This walks the visual children, not the QObject children. A child's own name is tested
    // before its descendants, and the first match ends the search.
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = childNamed(child, name)) return found;
    }
    return nullptr;
}

// Each test fills the folder library first, then builds a picker model over it, shows it and
// clicks tiles by row. Assets have to exist before present(), which is what the tests wait on for
// loading. The helpers read the state back from the QML items, so an expectation covers the dialog
// as well as the model.
class LibraryPicker : public ::testing::Test {
protected:
    // The image manager reads through the library, and the library lives in a folder of the
    // temporary directory. The members are therefore declared in the order dir, library, images,
    // since C++ constructs them in that order and destroys them in reverse.
    LibraryPicker() : library(dir / "library"), images(library, 2) {}

    // A Live Photo: a decodable JPEG still and a movie with one content identifier.
    std::string addLivePhoto(int number) {
        // One fresh identifier goes into both the still and the movie; that shared value is what
        // marks the two files as a pair.
        const std::string id = Uuid::random().toString();
        const std::string name = "IMG_" + fourDigits(number);
        return create(number, {{AssetResourceType::photo, name + ".JPG", "public.jpeg",
                                jpegPicture(samplePicture(number), 1, id)},
                               {AssetResourceType::pairedVideo, name + ".MOV", "com.apple.quicktime-movie",
                                livePhotoMovie(id, std::nullopt)}});
    }
    std::string addImage(int number) {
        return create(number, {{AssetResourceType::photo, "DSC_" + fourDigits(number) + ".PNG", "public.png",
                                pngPicture(samplePicture(number))}});
    }
    // The movie is a plain video: its resource type is video instead of pairedVideo, and it is
    // made without a content identifier.
    std::string addVideo(int number) {
        return create(number, {{AssetResourceType::video, "MOV_" + fourDigits(number) + ".MOV",
                                "com.apple.quicktime-movie", livePhotoMovie(std::nullopt, std::nullopt, 2048)}});
    }

    // One file of an asset to be made. create() writes the bytes to disk under `name`, then hands
    // the library the path along with the type and identifier.
    struct Resource {
        AssetResourceType type;
        std::string name;
        std::string identifier;
        Bytes bytes;
    };
    // Assets are made one second apart in `number` order: the picker shows the highest first.
    std::string create(int number, const std::vector<Resource>& resources) {
        AssetCreationRequest request;
        // Number 7 is dated 1700000007, six seconds after number 1. With assets 1 to N in the
        // picker, number n therefore stands at row N - n, which is how the tests know what to
        // expect at a row.
        request.creationDate = Date{1700000000.0 + number};
        // A folder per asset keeps the source files apart and at a known path, so a test can later
        // compare staged files with them byte for byte.
        const fs::path folder = dir / "camera" / std::to_string(number);
        fs::create_directories(folder);
        for (const auto& resource : resources) {
            writeFile(folder / resource.name, resource.bytes);
            request.resources.push_back({resource.type, folder / resource.name, resource.name, resource.identifier});
        }
        // The returned string is the local identifier, the same value the model gives under
        // LocalIdentifierRole.
        return library.createAsset(request);
    }
    static std::string fourDigits(int number) {
        // Seven digits and the terminator fit. 7 becomes "0007", and a number above 9999 simply
        // gets longer.
        char text[8];
        std::snprintf(text, sizeof text, "%04d", number);
        return text;
    }

    // Shows the picker in a window and waits until its grid shows the listed assets.
    void show(LibraryPickerModel& model) {
        // The tester is attached before the model loads, so it also checks the changes that
        // loading makes. In Fatal mode an inconsistent model aborts the run.
        tester = std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // ASSERT macros return from the function they stand in, which is why show() and present()
        // return void.
        ASSERT_TRUE(harness.loadSource(kScaffold, {{"picker", QVariant::fromValue(&model)}}));
        present(model);
    }
    void present(LibraryPickerModel& model) {
        model.present();
        // Both conditions are needed: the dialog may open while the assets are still loading, and
        // the row count means nothing until loading is over.
        ASSERT_TRUE(harness.waitFor([&] { return !model.loading() && dialogShown(); }));
        // An empty picker has no tile 0, so waiting for one would run into the timeout. The denied
        // and empty-selection cases depend on this check.
        if (model.rowCount() > 0) {
            ASSERT_TRUE(harness.waitFor([&] { return tile(0) != nullptr; }));
        }
    }
    // Gives null for a row whose tile has not been created. The grid makes tiles as they come near
    // the view, so a far row has to be scrolled to first.
    QQuickItem* tile(int row) { return harness.find("pickerTile." + QString::number(row)); }
    QString identifierAt(const LibraryPickerModel& model, int row) {
        return model.data(model.index(row), LibraryPickerModel::LocalIdentifierRole).toString();
    }
    int numberShown(int row) {
        QQuickItem* badge = childNamed(tile(row), "tileNumber");
        // Zero stands for "not picked" and also for a missing tile. Pick numbers start at 1, so it
        // can't be confused with a real one.
        if (!badge || !badge->isVisible()) return 0;
        // The number is the text of the badge's first visual child, so this lookup depends on how
        // the badge is built.
        return badge->childItems().at(0)->property("text").toInt();
    }
    bool thumbnailShown(int row) {
        QQuickItem* thumbnail = childNamed(tile(row), "tileThumbnail");
        return thumbnail && thumbnail->property("loaded").toBool();
    }
    QString text(const char* name) { return harness.item(name)->property("text").toString(); }
    // The dialog is a popup: an object of the window, not an item.
    bool dialogShown() {
        // "opened" is true only when no enter or exit transition is running. It can therefore turn
        // false while the dialog is still fading out.
        QObject* dialog = harness.root() ? harness.root()->findChild<QObject*>("libraryPicker") : nullptr;
        return dialog && dialog->property("opened").toBool();
    }
    void press(Qt::Key key) { QTest::keyClick(harness.window(), key); }

    // Declared first and so destroyed last: the folder outlives the library and the image manager
    // that use it.
    TemporaryDirectory dir;
    FolderPhotoLibrary library;
    LibraryImageManager images;
    QmlTestHarness harness;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(LibraryPicker, LivePhotosArePickedInClickOrderAndHandedOverOnlyWhenAdded) {
    std::vector<std::string> live;
    for (int number = 1; number <= 7; ++number) live.push_back(addLivePhoto(number));
    // The image and the video are newer than the Live Photos, so they would take rows 0 and 1 if
    // the picker's kind did not filter them out.
    addImage(8);
    addVideo(9);

    LibraryPickerModel picker(LibraryPickerModel::Kind::livePhotos, library, images);
    QSignalSpy picked(&picker, &LibraryPickerModel::picked);
    show(picker);

    // Only the Live Photos, newest first, each with its decoded thumbnail.
    ASSERT_EQ(picker.rowCount(), 7);
    for (int row = 0; row < 7; ++row) {
        // live[i] holds number i + 1, so row 0 is live[6], number 7, and row 6 is live[0], number
        // 1.
        EXPECT_EQ(identifierAt(picker, row).toStdString(), live[std::size_t(6 - row)]);
        ASSERT_TRUE(harness.waitFor([&] { return thumbnailShown(row); })) << "row " << row;
    }
    EXPECT_EQ(text("pickerTitle"), "Live Photos");
    EXPECT_EQ(text("pickerSelection"), "Select up to 100 Live Photos.");
    EXPECT_FALSE(harness.item("pickerConfirm")->isEnabled());

    // The rows are clicked out of order on purpose: numbering by row would give row 0 the 1, while
    // numbering by click gives it the 2.
    for (int row : {2, 0, 5}) harness.click(tile(row));
    EXPECT_EQ(numberShown(2), 1);
    EXPECT_EQ(numberShown(0), 2);
    EXPECT_EQ(numberShown(5), 3);
    EXPECT_EQ(numberShown(1), 0);
    EXPECT_EQ(text("pickerSelection"), "3 of 100 selected");
    // Unpicking the first moves the later picks up a number.
    harness.click(tile(2));
    EXPECT_EQ(numberShown(2), 0);
    EXPECT_EQ(numberShown(0), 1);
    EXPECT_EQ(numberShown(5), 2);
    // Rows 0 and 5 are left as picks 1 and 2, so row 3 becomes pick 3. The confirmed list must
    // then read 0, 5, 3.
    harness.click(tile(3));

    const QImage shot = harness.screenshot("live-photo-picker");
    EXPECT_FALSE(isBlank(shot));
    EXPECT_TRUE(showsItem(shot, childNamed(tile(0), "tileThumbnail")));
    EXPECT_TRUE(showsItem(shot, childNamed(tile(0), "tileNumber")));
    // Four picks and one unpick have happened by now, and none of them may have emitted the
    // signal.
    EXPECT_TRUE(picked.isEmpty());

    harness.click(harness.item("pickerConfirm"));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.at(0).at(0).toStringList(),
              (QStringList{identifierAt(picker, 0), identifierAt(picker, 5), identifierAt(picker, 3)}));
    ASSERT_TRUE(harness.waitFor([&] { return !dialogShown(); }));

    // Shown again it starts with nothing picked. Escape and Cancel give nothing; Enter adds.
    present(picker);
    EXPECT_EQ(numberShown(0), 0);
    harness.click(tile(1));
    press(Qt::Key_Escape);
    ASSERT_TRUE(harness.waitFor([&] { return !dialogShown(); }));
    present(picker);
    harness.click(tile(1));
    harness.click(harness.item("pickerCancel"));
    ASSERT_TRUE(harness.waitFor([&] { return !dialogShown(); }));
    // Still the one emission from the first confirmation: neither Escape nor Cancel handed over
    // the pick made before it.
    EXPECT_EQ(picked.size(), 1);
    // By keyboard alone: arrows move through the grid, Space picks, Enter adds.
    present(picker);
    press(Qt::Key_Return);  // nothing picked: nothing to add
    EXPECT_TRUE(dialogShown());
    // The first Right moves from row 0 to row 1, and the three after it lead on to row 4.
    press(Qt::Key_Right);
    press(Qt::Key_Space);
    for (int step = 0; step < 3; ++step) press(Qt::Key_Right);
    press(Qt::Key_Space);
    EXPECT_EQ(numberShown(1), 1);
    EXPECT_EQ(numberShown(4), 2);
    press(Qt::Key_Return);
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked.at(1).at(0).toStringList(), (QStringList{identifierAt(picker, 1), identifierAt(picker, 4)}));
    ASSERT_TRUE(harness.waitFor([&] { return !dialogShown(); }));
}

TEST_F(LibraryPicker, TheHundredAndFirstLivePhotoIsRefused) {
    for (int number = 1; number <= 101; ++number) addLivePhoto(number);
    LibraryPickerModel picker(LibraryPickerModel::Kind::livePhotos, library, images);
    show(picker);
    ASSERT_EQ(picker.rowCount(), 101);
    // Toggled through the model, because clicking needs tiles and most of these rows have none
    // yet. Row 0 gets number 1 and row 99 gets number 100.
    for (int row = 0; row < 100; ++row) picker.toggle(row);
    EXPECT_EQ(text("pickerSelection"), "100 of 100 selected");

    auto* grid = harness.item("pickerGrid");
    // Row 100 is the last of 101, far below the first view, so its tile exists only after the grid
    // has scrolled there.
    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    ASSERT_TRUE(harness.waitFor([&] { return tile(100) != nullptr; }));
    harness.click(tile(100));
    EXPECT_EQ(numberShown(100), 0);
    EXPECT_EQ(picker.selectedCount(), 100);
    EXPECT_TRUE(harness.item("pickerNotice")->isVisible());
    EXPECT_EQ(text("pickerNotice"), "You can select up to 100 items.");
    harness.screenshot("live-photo-picker-limit");

    // With one unpicked, the last one goes in as number 100 and the notice goes.
    harness.click(tile(99));
    harness.click(tile(100));
    EXPECT_EQ(numberShown(100), 100);
    EXPECT_FALSE(harness.item("pickerNotice")->isVisible());
}

// The images-and-videos picker takes a limit of its caller's, refused as the Live Photos' is.
TEST_F(LibraryPicker, TheImagesAndVideosPickerRefusesThePickPastItsLimit) {
    const std::string image = addImage(1);
    const std::string video = addVideo(2);
    addImage(3);
    LibraryPickerModel picker(LibraryPickerModel::Kind::imagesAndVideos, library, images);
    QSignalSpy picked(&picker, &LibraryPickerModel::picked);
    picker.setSelectionLimit(2);
    show(picker);
    ASSERT_EQ(picker.rowCount(), 3);
    EXPECT_EQ(text("pickerSelection"), "Select up to 2 photos and videos.");

    // Row 2 is the image and row 1 the video, as numbers 1 and 2. The pick of row 0 is then the
    // one over the limit.
    harness.click(tile(2));
    harness.click(tile(1));
    EXPECT_EQ(text("pickerSelection"), "2 of 2 selected");
    harness.click(tile(0));
    EXPECT_EQ(numberShown(0), 0);
    EXPECT_EQ(picker.selectedCount(), 2);
    EXPECT_TRUE(harness.item("pickerNotice")->isVisible());
    EXPECT_EQ(text("pickerNotice"), "You can select up to 2 items.");
    EXPECT_TRUE(showsItem(harness.screenshot("pair-picker-limit"), harness.item("pickerNotice")));

    // Unpicking makes room again; what is handed over stays within the limit, in click order.
    harness.click(tile(2));
    harness.click(tile(0));
    EXPECT_EQ(numberShown(0), 2);
    EXPECT_FALSE(harness.item("pickerNotice")->isVisible());
    harness.click(harness.item("pickerConfirm"));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.at(0).at(0).toStringList(),
              (QStringList{QString::fromStdString(video), identifierAt(picker, 0)}));
    EXPECT_EQ(identifierAt(picker, 1).toStdString(), video);
    EXPECT_EQ(identifierAt(picker, 2).toStdString(), image);
}

TEST_F(LibraryPicker, OnlyWhatTheLibraryLetsTheAppSeeIsOffered) {
    const std::string first = addLivePhoto(1);
    addLivePhoto(2);
    const std::string third = addLivePhoto(3);
    LibraryPickerModel picker(LibraryPickerModel::Kind::livePhotos, library, images);

    library.setAuthorizationStatus(PhotoAuthorizationStatus::limited);
    // Only the first and third are granted, so the second must be missing from the middle of the
    // list and not merely from an end.
    library.setLimitedSelection({first, third});
    show(picker);
    ASSERT_EQ(picker.rowCount(), 2);
    EXPECT_EQ(identifierAt(picker, 0).toStdString(), third);
    EXPECT_EQ(identifierAt(picker, 1).toStdString(), first);
    EXPECT_FALSE(harness.item("pickerEmpty")->isVisible());
    // Closes this showing, so that the next present() loads again under the changed authorization.
    picker.cancel();

    library.setAuthorizationStatus(PhotoAuthorizationStatus::denied);
    present(picker);
    EXPECT_EQ(picker.rowCount(), 0);
    EXPECT_TRUE(harness.item("pickerEmpty")->isVisible());
    EXPECT_EQ(text("pickerEmpty"), "Kestrune has no access to the photo library.");
    picker.cancel();

    library.setAuthorizationStatus(PhotoAuthorizationStatus::limited);
    // Access is granted here but covers nothing, so the text must speak of an empty library and
    // not of missing access as above.
    library.setLimitedSelection({});
    present(picker);
    EXPECT_EQ(text("pickerEmpty"), "There are no Live Photos in the library.");
}

TEST_F(LibraryPicker, PairPickerHandsOverImagesAndVideosAsStagedFiles) {
    const std::string live = addLivePhoto(1);
    const std::string image = addImage(2);
    const std::string video = addVideo(3);

    LibraryPickerModel picker(LibraryPickerModel::Kind::imagesAndVideos, library, images);
    QSignalSpy picked(&picker, &LibraryPickerModel::picked);
    show(picker);
    ASSERT_EQ(picker.rowCount(), 3);
    EXPECT_EQ(text("pickerTitle"), "Photos and Videos");
    // The video shows its name; the stills their pictures.
    EXPECT_EQ(identifierAt(picker, 0).toStdString(), video);
    ASSERT_TRUE(harness.waitFor([&] { return thumbnailShown(1) && thumbnailShown(2); }));
    // Checked after both stills have loaded, so the video's missing thumbnail is not just one that
    // is still on its way.
    EXPECT_FALSE(thumbnailShown(0));
    EXPECT_EQ(childNamed(tile(0), "tileTitle")->property("text").toString(), "MOV_0003.MOV");

    harness.click(tile(0));
    harness.click(tile(2));
    harness.click(tile(1));
    // No selection limit was set on this picker, so the text counts the picks without a total.
    EXPECT_EQ(text("pickerSelection"), "3 selected");
    const QImage shot = harness.screenshot("pair-picker");
    EXPECT_FALSE(isBlank(shot));
    harness.click(harness.item("pickerConfirm"));
    ASSERT_EQ(picked.size(), 1);
    const QStringList identifiers = picked.at(0).at(0).toStringList();
    EXPECT_EQ(identifiers, (QStringList{QString::fromStdString(video), QString::fromStdString(live),
                                        QString::fromStdString(image)}));

    // The workspace makes the items of what was picked.
    std::vector<std::string> picks;
    for (const QString& identifier : identifiers) picks.push_back(identifier.toStdString());
    const auto providers = LibraryPairItemProvider::providers(library, picks);
    ASSERT_EQ(providers.size(), 3u);
    // Files are staged in the order of the picks, each in a folder named after its position: the
    // video picked first lands in "0". The Live Photo yields one file, its still.
    const auto staged = PhotoVideoPairStaging::loadPairFiles(providers, dir / "staging");
    EXPECT_TRUE(staged.issues.empty());
    ASSERT_EQ(staged.files.size(), 3u);
    // The base name is kept while the extension changes: .MOV becomes .mov here, and .JPG becomes
    // .jpeg below.
    EXPECT_EQ(staged.files[0], dir / "staging" / "0" / "MOV_0003.mov");
    EXPECT_EQ(staged.files[1], dir / "staging" / "1" / "IMG_0001.jpeg");
    EXPECT_EQ(staged.files[2], dir / "staging" / "2" / "DSC_0002.png");
    EXPECT_EQ(readFile(staged.files[0]), readFile(dir / "camera" / "3" / "MOV_0003.MOV"));
    EXPECT_EQ(readFile(staged.files[1]), readFile(dir / "camera" / "1" / "IMG_0001.JPG"));
    EXPECT_EQ(readFile(staged.files[2]), readFile(dir / "camera" / "2" / "DSC_0002.PNG"));
}

// A tile scrolled away before its thumbnail was decoded gives the decode up: the still is never
// even read.
TEST_F(LibraryPicker, AThumbnailNobodyShowsAnyMoreIsNeverDecoded) {
    const std::string held = addLivePhoto(1);
    const std::string dropped = addLivePhoto(2);
    const std::string wanted = addLivePhoto(3);
    GatedPhotoLibrary gated(library);
    // A single worker means that one read held at the gate keeps all other decodes waiting.
    LibraryImageManager oneWorker(gated, 1);
    LibraryPickerModel picker(LibraryPickerModel::Kind::livePhotos, gated, oneWorker);
    // No dialog is shown here. The test itself calls retainThumbnail and releaseThumbnail, so
    // their order is exact.
    picker.present();
    ASSERT_TRUE(harness.waitFor([&] { return !picker.loading(); }));

    // The gate is switched on only after the asset list has loaded, so the first read it stops is
    // the thumbnail's.
    gated.gated = true;
    picker.retainThumbnail(QString::fromStdString(held));
    // Waits until the worker is really stuck on the first still. Without this, the dropped one
    // might be released before it was certain that the worker was busy.
    ASSERT_TRUE(gated.gate.waitForArrivals(1));
    picker.retainThumbnail(QString::fromStdString(dropped));
    picker.releaseThumbnail(QString::fromStdString(dropped));
    picker.retainThumbnail(QString::fromStdString(wanted));
    // Gating goes off before the held read is let go, so the reads that follow pass straight
    // through.
    gated.gated = false;
    gated.gate.release();
    ASSERT_TRUE(harness.waitFor([&] { return !picker.thumbnail(QString::fromStdString(wanted)).isNull(); }));
    EXPECT_EQ(gated.reads(dropped), 0);
    EXPECT_TRUE(picker.thumbnail(QString::fromStdString(dropped)).isNull());
    // The held still was already being read and was never released, so it must arrive as usual.
    EXPECT_FALSE(picker.thumbnail(QString::fromStdString(held)).isNull());
}

// The upload screens' picker: a Live Photo is one asset among the images and videos, and each
// showing the user ends is answered once, a turn after the dialog closed; a dismissal by its
// owner is not answered.
TEST_F(LibraryPicker, ThePhotoAssetPickerAnswersOnceTheDialogIsGone) {
    const std::string live = addLivePhoto(1);
    addImage(2);
    const std::string video = addVideo(3);

    // Each pair is a requested limit and the one expected: 0 and -3 are raised to 1, while 1 and
    // 200 stay as they are.
    for (const auto& [requested, allowed] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {-3, 1}, {200, 200}}) {
        LibraryPhotoAssetPicker limited(requested, library, {});
        EXPECT_EQ(limited.selectionLimit(), allowed) << requested;
    }

    // One call of the picker's callback, along with whether the dialog was still visible at that
    // moment.
    struct Answer {
        std::vector<std::string> identifiers;
        std::int64_t missing;
        bool dialogVisible;
    };
    std::vector<Answer> answers;
    const auto dialogVisible = [&] {
        QObject* dialog = harness.root()->findChild<QObject*>("libraryPicker");
        // Reads "visible" where dialogShown() reads "opened": it stays true through a closing
        // transition, so false means that the dialog is gone from the screen.
        return dialog && dialog->property("visible").toBool();
    };
    LibraryPhotoAssetPicker picker(200, library, [&](const std::vector<std::string>& identifiers,
                                                        std::int64_t missing) {
        // Visibility is sampled inside the callback. Checked later by the test, it would be false
        // even if the answer had come too early.
        answers.push_back({identifiers, missing, dialogVisible()});
    });
    show(*picker.model());
    ASSERT_EQ(picker.model()->rowCount(), 3);
    EXPECT_EQ(text("pickerSelection"), "Select up to 200 photos and videos.");
    // The Live Photo shows as one tile, by its still.
    ASSERT_TRUE(harness.waitFor([&] { return thumbnailShown(1) && thumbnailShown(2); }));

    // Cancel with a pick made: nothing.
    harness.click(tile(0));
    EXPECT_TRUE(showsItem(harness.screenshot("photo-asset-picker"), childNamed(tile(0), "tileNumber")));
    harness.click(harness.item("pickerCancel"));
    ASSERT_TRUE(harness.waitFor([&] { return !answers.empty(); }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].identifiers.empty());
    EXPECT_EQ(answers[0].missing, 0);
    EXPECT_FALSE(answers[0].dialogVisible);

    // Add: the picks in click order.
    present(*picker.model());
    harness.click(tile(2));
    harness.click(tile(0));
    harness.click(harness.item("pickerConfirm"));
    ASSERT_TRUE(harness.waitFor([&] { return answers.size() == 2; }));
    // Row 2 is the Live Photo and row 0 the video, so click order puts the oldest asset first.
    EXPECT_EQ(answers[1].identifiers, (std::vector<std::string>{live, video}));
    EXPECT_EQ(answers[1].missing, 0);
    EXPECT_FALSE(answers[1].dialogVisible);

    // The answer never comes inside the call that closed the picker, but on a later turn.
    present(*picker.model());
    picker.model()->cancel();
    // Read straight after cancel(), before any event is processed: an answer given inside the call
    // would already make this 3.
    EXPECT_EQ(answers.size(), 2u);
    ASSERT_TRUE(harness.waitFor([&] { return answers.size() == 3; }));
    EXPECT_TRUE(answers[2].identifiers.empty());
    EXPECT_FALSE(answers[2].dialogVisible);

    // Taken away by its owner, as on a sign-out: closed, and no answer follows.
    present(*picker.model());
    harness.click(tile(1));
    picker.dismiss();
    ASSERT_TRUE(harness.waitFor([&] { return !dialogVisible(); }));
    // Gives an answer queued for a later turn the chance to arrive; without it the count of 3
    // would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 3u);
}

}  // namespace
}  // namespace kestrune
