// What the archive tab's share buttons hand out: the archives as the user has them in the output
// folder, which outlast the next run, clicked through in the real window.
#include "VessaViewTestSupport.hpp"

#include "platform/ui/ActivitySheetModel.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// An ASSERT in one of these void helpers returns from the helper alone, and the test body then
// goes on. The failure is still recorded, so read the first one reported when a test fails several
// times.
class OutputSharing : public VessaViewTest {
protected:
    // Gives null when the dialog is not found and also when its viewModel property holds another
    // type, so callers check the pointer before they use it.
    ActivitySheetModel* shareSheet() const {
        QObject* dialog = object(QStringLiteral("activitySheet"));
        return dialog ? dialog->property("viewModel").value<ActivitySheetModel*>() : nullptr;
    }
    void closeShareSheet() {
        QObject* dialog = object(QStringLiteral("activitySheet"));
        // close is called by name through the meta-object, so a renamed method would show at run
        // time and not when compiling. The wait below keeps the closing sheet from covering the
        // next click.
        QMetaObject::invokeMethod(dialog, "close");
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    }
    // A pair folder packed through the tab and its task sheet, which is then closed.
    void packThroughTheSheet(const fs::path& folder) {
        // Needs an output folder chosen beforehand: without one the start button opens a folder
        // chooser, which nothing here answers. It returns with the task sheet still open on its
        // done stage, so the caller can share first and then press Done.
        click(QStringLiteral("vessaHome.pairFolder"));
        chooseFolder(QStringLiteral("vessaHome.chooser"), folder);
        ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
        ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.start")); }));
        click(QStringLiteral("taskSheet.start"));
        ASSERT_TRUE(waitForStage(VessaTaskStage::done));
        ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.shareAll")); }));
    }
    static std::vector<fs::path> clipboardFiles() {
        std::vector<fs::path> files;
        // The order of the URLs is kept, so comparing the result with the sheet's items checks
        // order as well as content. A clipboard without data or URLs gives an empty list.
        if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
            for (const QUrl& url : data->urls()) files.emplace_back(url.toLocalFile().toStdString());
        }
        return files;
    }
};

}  // namespace

TEST_F(OutputSharing, ShareAllOffersTheArchivesInTheOutputFolderAndTheyOutlastTheNextRun) {
    // Home sorts before Trip but holds the higher number, so the order 0001, 0002 expected in the
    // share sheet follows the archive names and not the folders.
    const fs::path camera = roots.root() / "Camera";
    writePair(camera / "Home", "IMG_0002");
    writePair(camera / "Trip", "IMG_0001");
    loadHome();
    model->chooseOutputFolder(outputFolder, false);
    packThroughTheSheet(camera);

    click(QStringLiteral("taskSheet.shareAll"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("activitySheet.summary")); }));
    EXPECT_EQ(text(QStringLiteral("activitySheet.summary")), QStringLiteral("2 files"));
    ActivitySheetModel* sheet = shareSheet();
    ASSERT_NE(sheet, nullptr);
    const std::vector<fs::path> offered = sheet->items();
    ASSERT_EQ(offered.size(), 2u);
    for (const fs::path& file : offered) {
        // The parent folder tells the user's archives from the copy the app keeps elsewhere, which
        // would verify just as well.
        EXPECT_EQ(file.parent_path(), outputFolder) << file;
        expectVerifies(file);
    }
    EXPECT_EQ(sheet->itemNames(), QStringList({QStringLiteral("IMG_0001.vessa"), QStringLiteral("IMG_0002.vessa")}));
    click(QStringLiteral("activitySheet.copy"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("activitySheet.status")); }));
    EXPECT_EQ(clipboardFiles(), offered);
    const QImage shot = harness->screenshot(QStringLiteral("share-all-output-folder"));
    EXPECT_TRUE(showsItem(shot, item(QStringLiteral("activitySheet.items"))));
    closeShareSheet();
    click(QStringLiteral("taskSheet.doneButton"));
    ASSERT_TRUE(waitFor([&] { return !model->hasTask() && !sheetOpen(); }));

    // The next run keeps what the user was handed: a later paste still finds every file.
    packThroughTheSheet(camera);
    EXPECT_EQ(model->currentTask()->succeeded, 2);
    // Nothing was copied since the first run, so the clipboard still names that run's two files.
    // They must verify after the second run has written beside them.
    for (const fs::path& file : clipboardFiles()) expectVerifies(file);
    // The second run finds both names taken and adds -2 to each. In this sorted list IMG_0001-2
    // comes before IMG_0001.vessa because '-' (45) sorts before '.' (46).
    EXPECT_EQ(names(outputFolder), (std::vector<std::string>{"IMG_0001-2.vessa", "IMG_0001.vessa", "IMG_0002-2.vessa",
                                                             "IMG_0002.vessa"}));
}

TEST_F(OutputSharing, TheArchiveRowOffersTheUsersCopyElseTheKeptOneUnderTheSameName) {
    const std::string id = addLivePhoto("IMG_0042.JPG");
    loadHome();
    model->bindBrowsingStore(std::string("scene-share"), std::nullopt);
    model->chooseOutputFolder(outputFolder, false);
    click(QStringLiteral("vessaHome.chooseFromPhotos"));
    pickInPicker(QStringLiteral("vessaHome.livePhotoPicker"), {id});
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.start")); }));
    click(QStringLiteral("taskSheet.start"));
    ASSERT_TRUE(waitForStage(VessaTaskStage::done));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.doneButton")); }));
    click(QStringLiteral("taskSheet.doneButton"));
    // The archive row lies in the tab under the sheet, so the sheet has to be gone, as well as the
    // row shown, before the row can be clicked.
    ASSERT_TRUE(waitFor([&] { return !sheetOpen() && shown(QStringLiteral("kestrune.verifiedArchive")); }));
    ASSERT_TRUE(model->archivePath());
    const fs::path kept = *model->archivePath();
    const fs::path usersCopy = outputFolder / "IMG_0042.vessa";

    click(QStringLiteral("kestrune.verifiedArchive"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("activitySheet.summary")); }));
    ActivitySheetModel* sheet = shareSheet();
    ASSERT_NE(sheet, nullptr);
    // Both copies exist at this point, and the one in the output folder wins.
    EXPECT_EQ(sheet->items(), std::vector<fs::path>{usersCopy});
    EXPECT_EQ(sheet->itemNames(), QStringList{QStringLiteral("IMG_0042.vessa")});
    const QImage shot = harness->screenshot(QStringLiteral("archive-row-share"));
    EXPECT_TRUE(showsItem(shot, item(QStringLiteral("activitySheet.items"))));
    closeShareSheet();

    // The user moved their copy away: the kept one is offered, under the name the user knows.
    fs::remove(usersCopy);
    click(QStringLiteral("kestrune.verifiedArchive"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("activitySheet.summary")); }));
    // The model pointer was read at the first opening and is used again here, so the test relies
    // on the dialog keeping one view model across openings.
    EXPECT_EQ(sheet->items(), std::vector<fs::path>{kept});
    EXPECT_EQ(sheet->itemNames(), QStringList{QStringLiteral("IMG_0042.vessa")});
    expectVerifies(kept);
}
