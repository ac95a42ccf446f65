/*
 * Loads the archive tab's home page and works it from outside with clicks, drops and file dialogs,
 * then compares what the page shows with the state of the model behind it. Files, stored settings
 * and the Photos status are put in place before the page is loaded, as the page is expected to
 * start from them. Results of a click or a drop arrive through the event loop, so the tests wait
 * for a stage, an error or a closed dialog before they read anything. Where one page serves
 * several rounds, the task is cancelled and its sheet gone before the next click.
 */
#include "VessaViewTestSupport.hpp"

#include "app/ui/SceneWindowModel.hpp"
#include "platform/settings/UserDefaults.hpp"

#include <QDir>
#include <QMimeData>

#include <atomic>

using namespace kestrune;
using namespace kestrune::testing;
using WindowSection = SceneWindowModel::Section;

namespace {

// The page's wording is spelled out here, so a change of it in the page fails the tests. Both
// output lines show this sentence until a folder is chosen.
const QString kOutputPromise = QStringLiteral("You'll choose an output folder when you start.");
const QString kMetadataCaption =
    QStringLiteral("Match the Live Photo content identifiers stored inside the photo and QuickTime movie.");
const QString kFilenameCaption = QStringLiteral("Ignore embedded pairing metadata and require identical base filenames.");
const QString kAccessFooter = QStringLiteral("Photos access is needed to import; you'll be asked before starting.");

// Every control of the three cards.
const QStringList kCardControls = {
    QStringLiteral("vessaHome.chooseFromPhotos"),         QStringLiteral("vessaHome.chooseFolder"),
    QStringLiteral("vessaHome.chooseVessaFiles"),         QStringLiteral("vessaHome.pairingMode.metadata"),
    QStringLiteral("vessaHome.pairingMode.filename"),     QStringLiteral("vessaHome.pairPhotos"),
    QStringLiteral("vessaHome.pairFiles"),                QStringLiteral("vessaHome.pairFolder"),
};

// Adds dropping to the shared view test. Both helpers work in scene coordinates, so a point from
// centreOf can be given to drop as it is.
class HomeView : public VessaViewTest {
protected:
    // Drags `urls` over the window to `point` and drops them there, as a file manager does;
    // returns whether the drop was taken.
    bool drop(QPointF point, const QList<QUrl>& urls) {
        // The drag events keep only a pointer to this object, so it has to outlive the three of
        // them. It can live on the stack because sendEvent returns only after the event was
        // delivered.
        QMimeData data;
        data.setUrls(urls);
        QQuickWindow* window = harness->window();
        const QPoint at = point.toPoint();
        // Enter, move and drop have to come in this order: Qt Quick finds the receiving item
        // during the enter and the move, and hands the drop to an item that took part in them.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
        return dropped.isAccepted();
    }
    QPointF centreOf(const QString& name) const {
        const QQuickItem* found = item(name);
        // The centre is taken in the item's own coordinates and then mapped: an unscaled item of
        // 200 by 100 whose corner lies at (30, 40) in the scene gives (130, 90). A name that is
        // not found gives (0, 0).
        return found ? found->mapToScene(QPointF(found->width() / 2, found->height() / 2)) : QPointF();
    }
};

}  // namespace

// The page is loaded once and the model is changed afterwards, so the later texts can only come
// from the page following the model.
TEST_F(HomeView, ShowsTheThreeCardsAndFollowsTheModel) {
    loadHome();
    EXPECT_EQ(text(QStringLiteral("vessaHome.summary")),
              QStringLiteral("Lossless Live Photo ↔ .vessa. Original photo and video bytes are archived without re-encoding."));
    // The line is compared with the model's own text; only its start is fixed here.
    EXPECT_EQ(text(QStringLiteral("vessaHome.versionLine")), model->versionLine());
    EXPECT_TRUE(text(QStringLiteral("vessaHome.versionLine")).startsWith(QStringLiteral("Linux ")));
    for (const QString& card : {QStringLiteral("vessaHome.livePhotoCard"), QStringLiteral("vessaHome.restoreCard"),
                                QStringLiteral("vessaHome.pairCard")}) {
        EXPECT_TRUE(shown(card)) << card.toStdString();
    }
    for (const QString& control : kCardControls) EXPECT_TRUE(enabled(control)) << control.toStdString();

    // Nothing chosen, selected or failed yet.
    EXPECT_EQ(text(QStringLiteral("vessaHome.livePhotoOutput")), kOutputPromise);
    EXPECT_EQ(text(QStringLiteral("vessaHome.pairOutput")), kOutputPromise);
    // The footer belongs to a status without access, which
    // ChooseFromPhotosOpensThePickerOnlyWithAccess goes through case by case.
    EXPECT_FALSE(shown(QStringLiteral("vessaHome.photosAccessFooter")));
    EXPECT_FALSE(shown(QStringLiteral("vessaHome.selectedLivePhoto")));
    EXPECT_FALSE(shown(QStringLiteral("vessaErrorBanner")));
    EXPECT_FALSE(sheetOpen());

    model->chooseOutputFolder(outputFolder, false);
    ASSERT_TRUE(waitFor([&] { return model->outputFolder().has_value(); }));
    // Just the last name of the folder is shown, not its path.
    EXPECT_EQ(text(QStringLiteral("vessaHome.livePhotoOutput")), QStringLiteral("Output: Out"));
    EXPECT_EQ(text(QStringLiteral("vessaHome.pairOutput")), QStringLiteral("Output: Out"));

    // A file opened from outside that is no archive: the banner appears exactly with the error.
    writeFile(roots.root() / "Holiday.zip", "zip");
    // The file is refused for its extension, and the refusal must leave an error but no task
    // behind.
    model->openExternalArchive(roots.root() / "Holiday.zip");
    ASSERT_TRUE(waitFor([&] { return model->hasLastError(); }));
    EXPECT_TRUE(shown(QStringLiteral("vessaErrorBanner")));
    EXPECT_EQ(text(QStringLiteral("vessaErrorBanner.text")), QStringLiteral("Could not open .vessa: file extension is not .vessa"));
    EXPECT_FALSE(model->hasTask());
}

// The error is raised while the page is too tall for its window, then the banner is checked for
// place, width and painting, and at last closed by its own button.
TEST_F(HomeView, TheTabsErrorShowsInTheBannerWhereverThePageWasScrolledTo) {
    loadHome();
    // A window lower than the page: its end, where the error line used to be, lies below the fold.
    harness->window()->resize(760, 460);
    // The pair card's output line serves as the mark for the lower end of the page.
    QQuickItem* pairOutput = item(QStringLiteral("vessaHome.pairOutput"));
    ASSERT_NE(pairOutput, nullptr);
    // An item scrolled out of the window still counts as visible in Qt Quick, so its place is
    // checked too. In a window 460 high, an item from 440 to 470 is not in view, because its
    // bottom lies past 460.
    const auto inView = [&](const QQuickItem* shownItem) {
        const QRectF area = shownItem->mapRectToScene(shownItem->boundingRect());
        return shownItem->isVisible() && area.top() >= 0 && area.bottom() <= harness->window()->height();
    };
    // The new size takes effect through the event loop. Without this check the test would prove
    // nothing on a page that fits, since the banner would be in view wherever it stood.
    ASSERT_TRUE(waitFor([&] { return !inView(pairOutput); })) << "the page fits the window; nothing to scroll";

    writeFile(roots.root() / "Holiday.zip", "zip");
    model->openExternalArchive(roots.root() / "Holiday.zip");
    ASSERT_TRUE(waitFor([&] { return model->hasLastError(); }));
    QQuickItem* banner = item(QStringLiteral("vessaErrorBanner"));
    ASSERT_TRUE(waitFor([&] { return inView(banner); }));
    // Geometry alone does not tell whether something is painted over the banner, so the picture is
    // checked as well.
    const QImage shot = harness->screenshot(QStringLiteral("vessa-home-error-banner"));
    EXPECT_TRUE(showsItem(shot, banner));
    // Whole: a long error wraps instead of being cut.
    QQuickItem* line = item(QStringLiteral("vessaErrorBanner.text"));
    EXPECT_EQ(line->property("text").toString(), model->lastError());
    EXPECT_LE(line->property("contentWidth").toReal(), line->width());
    // The page starts below the banner: it covers none of the tab.
    EXPECT_GE(item(QStringLiteral("vessaHome"))->mapToScene(QPointF(0, 0)).y(),
              banner->mapToScene(QPointF(0, banner->height())).y());

    // Closed, it is gone and the error with it.
    click(QStringLiteral("vessaErrorBanner.close"));
    // Closing has to clear the error in the model; hiding the banner alone would not do.
    ASSERT_TRUE(waitFor([&] { return !model->hasLastError(); }));
    EXPECT_FALSE(shown(QStringLiteral("vessaErrorBanner")));
}

// First the stored value decides what the page shows, then clicks decide what is stored. The
// fallback is metadata, for a missing value as well as for an unknown one, and the comparison
// minds case: "Filename" is not "filename".
TEST_F(HomeView, PairingModeFollowsTheStoredChoiceAndTheClicks) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        QString caption;
        bool filenameChecked;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, kMetadataCaption, false},
        {"metadata", "metadata", kMetadataCaption, false},
        {"filename", "filename", kFilenameCaption, true},
        {"any other text", "Filename", kMetadataCaption, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is written before loadHome, as the page is expected to start from it. With
        // nothing to store the key is removed, so that a value left from before cannot decide the
        // case.
        if (c.stored) {
            UserDefaults::standard().setString(VessaPageModel::kPairingModeKey, *c.stored);
        } else {
            UserDefaults::standard().remove(VessaPageModel::kPairingModeKey);
        }
        loadHome();
        EXPECT_EQ(text(QStringLiteral("vessaHome.pairingCaption")), c.caption);
        EXPECT_EQ(item(QStringLiteral("vessaHome.pairingMode.filename"))->property("checked").toBool(), c.filenameChecked);
        EXPECT_EQ(item(QStringLiteral("vessaHome.pairingMode.metadata"))->property("checked").toBool(), !c.filenameChecked);
    }

    // The last case left metadata checked and the text "Filename" stored, so this click is a real
    // change in both the page and the settings.
    click(QStringLiteral("vessaHome.pairingMode.filename"));
    ASSERT_TRUE(waitFor([&] { return model->pairingModeRawValue() == QStringLiteral("filename"); }));
    EXPECT_EQ(UserDefaults::standard().string(VessaPageModel::kPairingModeKey), "filename");
    EXPECT_EQ(text(QStringLiteral("vessaHome.pairingCaption")), kFilenameCaption);
    EXPECT_TRUE(item(QStringLiteral("vessaHome.pairingMode.filename"))->property("checked").toBool());
    click(QStringLiteral("vessaHome.pairingMode.metadata"));
    ASSERT_TRUE(waitFor([&] { return model->pairingModeRawValue() == QStringLiteral("metadata"); }));
    EXPECT_EQ(text(QStringLiteral("vessaHome.pairingCaption")), kMetadataCaption);
}

// The status before the click decides the footer, while the status after a possible prompt decides
// whether the picker opens.
TEST_F(HomeView, ChooseFromPhotosOpensThePickerOnlyWithAccess) {
    using S = PhotoAuthorizationStatus;
    struct Case {
        const char* name;
        S status;
        std::optional<S> answer;  // what a prompt answers, when one is shown
        bool opens;
    };
    const std::vector<Case> cases = {
        {"authorized", S::authorized, std::nullopt, true},
        {"limited", S::limited, std::nullopt, true},
        {"asked and granted", S::notDetermined, S::authorized, true},
        {"asked and refused", S::notDetermined, S::denied, false},
        {"denied", S::denied, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folderLibrary.setAuthorizationStatus(c.status);
        if (c.answer) folderLibrary.setPromptAnswer(*c.answer);
        loadHome();
        // This is not the same as c.opens: for "asked and granted" the status is still
        // notDetermined here, so the footer shows, and yet the picker opens after the prompt.
        const bool allowed = c.status == S::authorized || c.status == S::limited;
        EXPECT_EQ(shown(QStringLiteral("vessaHome.photosAccessFooter")), !allowed);
        if (!allowed) {
            EXPECT_EQ(text(QStringLiteral("vessaHome.photosAccessFooter")), kAccessFooter);
        }

        // Looked up in each round, because loadHome has just run again.
        QObject* picker = object(QStringLiteral("vessaHome.livePhotoPicker"));
        ASSERT_NE(picker, nullptr);
        click(QStringLiteral("vessaHome.chooseFromPhotos"));
        if (c.opens) {
            ASSERT_TRUE(waitFor([&] { return picker->property("visible").toBool(); }));
            EXPECT_FALSE(shown(QStringLiteral("vessaErrorBanner")));
            // Closed without a pick: nothing is prepared.
            click(QStringLiteral("pickerCancel"));
            ASSERT_TRUE(waitFor([&] { return !picker->property("visible").toBool(); }));
            EXPECT_FALSE(model->hasTask());
        } else {
            // The refusal shows in the banner and the picker stays closed.
            ASSERT_TRUE(waitFor([&] { return model->hasLastError() && !model->isBusy(); }));
            EXPECT_TRUE(shown(QStringLiteral("vessaErrorBanner")));
            EXPECT_EQ(text(QStringLiteral("vessaErrorBanner.text")), model->lastError());
            // One more turn of the event loop, so that a picker opening late would still be
            // noticed.
            QCoreApplication::processEvents();
            EXPECT_FALSE(picker->property("visible").toBool());
        }
    }
}

// The authorization request is held at a gate, which keeps the model busy for as long as the test
// needs to look at the controls and click again.
TEST_F(HomeView, CardsAreDisabledWhileAccessIsAsked) {
    folderLibrary.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
    folderLibrary.setPromptAnswer(PhotoAuthorizationStatus::authorized);
    TestGate gate;
    // Atomic, because the hook can run on another thread: the test goes on while the request waits
    // at the gate.
    std::atomic<int> requests = 0;
    // The hook has to be set before the click. It counts first and waits second, so a request
    // stuck at the gate is already counted.
    library.beforeAuthorization = [&] {
        ++requests;
        gate.pass();
    };
    loadHome();
    QObject* picker = object(QStringLiteral("vessaHome.livePhotoPicker"));

    click(QStringLiteral("vessaHome.chooseFromPhotos"));
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 1; }));
    ASSERT_TRUE(waitFor([&] { return model->isBusy(); }));
    for (const QString& control : kCardControls) EXPECT_FALSE(enabled(control)) << control.toStdString();
    // A second click reaches nothing while the first request is pending.
    harness->click(item(QStringLiteral("vessaHome.chooseFromPhotos")));
    gate.release();
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    for (const QString& control : kCardControls) EXPECT_TRUE(enabled(control)) << control.toStdString();
    ASSERT_TRUE(waitFor([&] { return picker->property("visible").toBool(); }));
    // Read only once the picker is open and the model idle. A second click that had been queued
    // instead of dropped would make this 2.
    EXPECT_EQ(requests, 1);
}

// Each button is used twice: a cancelled dialog must leave the model untouched, and an answered
// one must start the right kind of task from the chosen place.
TEST_F(HomeView, EachChooserHandsItsAnswerToItsEntry) {
    const fs::path archives = roots.root() / "Archives";
    const fs::path archive = makeArchive(archives / "Trip.vessa");
    const fs::path camera = roots.root() / "Camera";
    const auto [photo, movie] = writePair(camera, "IMG_0007");
    (void)movie;

    struct Case {
        const char* button;
        fs::path chosen;
        bool folder;
        VessaTaskKind kind;
        std::string sourceLabel;
        QStringList filter;  // patterns the file chooser must offer
    };
    const std::vector<Case> cases = {
        {"vessaHome.chooseFolder", archives, true, VessaTaskKind::vessaToPhotos, "Archives", {}},
        {"vessaHome.chooseVessaFiles", archive, false, VessaTaskKind::vessaToPhotos, "Trip.vessa",
         {QStringLiteral("*.vessa"), QStringLiteral("*.VESSA")}},
        {"vessaHome.pairFiles", photo, false, VessaTaskKind::pairToVessa, "Files",
         {QStringLiteral("*.HEIC"), QStringLiteral("*.mov")}},
        {"vessaHome.pairFolder", camera, true, VessaTaskKind::pairToVessa, "Camera", {}},
    };
    loadHome();
    const QString chooserName = QStringLiteral("vessaHome.chooser");
    // One chooser object serves the four buttons, so a title, mode or filter left over from the
    // case before would show up here.
    QObject* chooser = object(chooserName);
    ASSERT_NE(chooser, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);

        // Cancelled: nothing changes.
        click(QString::fromLatin1(c.button));
        QFileDialog* dialog = FileDialogDriver::waitForDialog(chooser);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(FileDialogDriver(dialog).cancel());
        ASSERT_TRUE(waitFor([&] { return !chooser->property("visible").toBool(); }));
        // Gives an answer that was wrongly sent despite the cancel the chance to arrive before the
        // model is checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(model->hasTask());
        EXPECT_FALSE(model->hasLastError());

        click(QString::fromLatin1(c.button));
        // The dialog is fetched anew; the pointer from the cancelled round is not used again.
        dialog = FileDialogDriver::waitForDialog(chooser);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), chooser->property("title").toString());
        if (!c.folder) {
            // Several files at once, filtered by their extensions.
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
            // The patterns may be spread over several filter entries, so these are joined and
            // searched as one text. The search minds case, which is why "*.vessa" and "*.VESSA"
            // are looked for separately.
            const QString filters = dialog->nameFilters().join(QLatin1Char(' '));
            for (const QString& pattern : c.filter) EXPECT_TRUE(filters.contains(pattern)) << filters.toStdString();
            chooseFiles(chooserName, {c.chosen});
        } else {
            EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
            chooseFolder(chooserName, c.chosen);
        }
        ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
        // Kind and label together tell which entry got the answer. A folder is labelled by its
        // name, a single archive by its file name, and a photo chosen for pairing just as "Files".
        EXPECT_EQ(model->currentTask()->kind, c.kind);
        EXPECT_EQ(model->currentTask()->sourceLabel, c.sourceLabel);
        ASSERT_TRUE(waitFor([&] { return sheetOpen(); }));
        click(QStringLiteral("taskSheet.cancel"));
        // Both have to be gone before the next round, or its click would meet the sheet instead of
        // the page.
        ASSERT_TRUE(waitFor([&] { return !model->hasTask() && !sheetOpen(); }));
    }
}

TEST_F(HomeView, TheFileChoosersTakeSeveralFilesAtOnce) {
    const auto [photo, movie] = writePair(roots.root() / "Camera", "IMG_0007");
    const fs::path one = makeArchive(roots.root() / "Trips" / "One.vessa");
    const fs::path two = makeArchive(roots.root() / "Trips" / "Two.vessa");
    loadHome();
    const QString chooserName = QStringLiteral("vessaHome.chooser");

    // A photo and its movie picked together through "Files" make one pair.
    click(QStringLiteral("vessaHome.pairFiles"));
    {
        QFileDialog* dialog = FileDialogDriver::waitForDialog(object(chooserName));
        ASSERT_NE(dialog, nullptr);
        FileDialogDriver driver(dialog);
        // The folder has to be shown first, because select is given bare names and not paths.
        ASSERT_TRUE(driver.goTo(photo.parent_path()));
        ASSERT_TRUE(driver.select({QStringLiteral("IMG_0007.HEIC"), QStringLiteral("IMG_0007.MOV")}));
        EXPECT_FALSE(isBlank(driver.screenshot(QStringLiteral("vessa-home-chooser-two-files"))));
        ASSERT_TRUE(driver.accept());
    }
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    EXPECT_EQ(model->currentTask()->kind, VessaTaskKind::pairToVessa);
    ASSERT_TRUE(model->currentTask()->pairScan.has_value());
    // Two different counts: the photo and the movie are two media files, but they make one item to
    // pack.
    EXPECT_EQ(model->currentTask()->pairScan->mediaFileCount, 2);
    EXPECT_EQ(model->currentTask()->itemCount, 1);
    // The order of the answer is not part of the check. Sorted, IMG_0007.HEIC comes before
    // IMG_0007.MOV, as in the expected list.
    auto picked = model->pendingRoots();
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, (std::vector<fs::path>{photo, movie}));
    click(QStringLiteral("taskSheet.cancel"));
    ASSERT_TRUE(waitFor([&] { return !model->hasTask() && !sheetOpen(); }));

    // Two archives through "Choose .vessa Files" make one restore of both.
    click(QStringLiteral("vessaHome.chooseVessaFiles"));
    chooseFiles(chooserName, {one, two});
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    EXPECT_EQ(model->currentTask()->kind, VessaTaskKind::vessaToPhotos);
    // With several archives the label is "Files"; a single one would give its own file name.
    EXPECT_EQ(model->currentTask()->sourceLabel, "Files");
    EXPECT_EQ(model->currentTask()->itemCount, 2);
    auto files = model->pendingVessaFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{one, two}));
}

TEST_F(HomeView, TheFolderChoosersAnswerWithTheFolderShown) {
    // A folder of archives with a folder inside, and a camera folder without any.
    const fs::path archives = roots.root() / "Archives";
    makeArchive(archives / "Trip.vessa");
    // Gives the dialog a sub-folder to list, so the test shows that the folder on view is taken
    // and not one inside it.
    makeArchive(archives / "Old" / "Older.vessa");
    const fs::path camera = roots.root() / "Camera";
    writePair(camera, "IMG_0007");
    loadHome();
    const QString chooserName = QStringLiteral("vessaHome.chooser");
    struct Case {
        const char* button;
        fs::path folder;
        std::string sourceLabel;
    };
    for (const Case& c : {Case{"vessaHome.chooseFolder", archives, "Archives"},
                          Case{"vessaHome.pairFolder", camera, "Camera"}}) {
        SCOPED_TRACE(c.button);
        click(QString::fromLatin1(c.button));
        QFileDialog* dialog = FileDialogDriver::waitForDialog(object(chooserName));
        ASSERT_NE(dialog, nullptr);
        FileDialogDriver driver(dialog);
        ASSERT_TRUE(driver.goTo(c.folder));
        // Nothing picked inside: Choose takes the folder shown, and it can even without sub-folders.
        ASSERT_NE(driver.acceptButton(), nullptr);
        EXPECT_TRUE(waitFor([&] { return driver.acceptButton()->isEnabled(); }));
        // The folder's name is part of the picture's name, so the second round does not overwrite
        // the picture of the first.
        EXPECT_FALSE(isBlank(driver.screenshot(QStringLiteral("vessa-home-folder-chooser-") +
                                               QString::fromStdString(c.folder.filename().string()))));
        ASSERT_TRUE(driver.accept());
        // Any stage after preparing will do, as only the label and the roots are compared. hasTask
        // comes first because currentTask may be empty.
        ASSERT_TRUE(waitFor([&] { return model->hasTask() && model->currentTask()->stage != VessaTaskStage::preparing; }));
        EXPECT_EQ(model->currentTask()->sourceLabel, c.sourceLabel);
        EXPECT_EQ(model->pendingRoots(), std::vector<fs::path>{c.folder});
        ASSERT_TRUE(waitFor([&] { return sheetOpen(); }));
        click(QStringLiteral("taskSheet.cancel"));
        ASSERT_TRUE(waitFor([&] { return !model->hasTask() && !sheetOpen(); }));
    }
}

TEST_F(HomeView, EachChooserStartsWhereItWasLeftElseInPictures) {
    const fs::path home = roots.root() / "home";
    const fs::path pictures = home / "Pictures";
    fs::create_directories(pictures);
    const fs::path one = makeArchive(roots.root() / "Trips" / "One.vessa");
    loadHome();
    const QString chooserName = QStringLiteral("vessaHome.chooser");
    // Opens the chooser, notes the folder it starts in and cancels. If no dialog comes, the empty
    // path matches none of the expected folders, so the comparison at the caller fails.
    const auto startOf = [&](const char* button) {
        click(QString::fromLatin1(button));
        QFileDialog* dialog = FileDialogDriver::waitForDialog(object(chooserName));
        if (!dialog) return fs::path();
        FileDialogDriver driver(dialog);
        const fs::path start = driver.folder();
        driver.cancel();
        // The chooser has to be closed before the next button is clicked, as the buttons share it.
        waitFor([&] { return !object(chooserName)->property("visible").toBool(); });
        return start;
    };

    // Never the working directory: Pictures the first time.
    ASSERT_NE(QDir::currentPath().toStdString(), pictures.string());
    EXPECT_EQ(startOf("vessaHome.chooseVessaFiles"), pictures);
    EXPECT_EQ(startOf("vessaHome.chooseFolder"), pictures);

    click(QStringLiteral("vessaHome.chooseVessaFiles"));
    chooseFiles(chooserName, {one});
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    // The folder counts as the last answer even though the task made from it is cancelled.
    click(QStringLiteral("taskSheet.cancel"));
    ASSERT_TRUE(waitFor([&] { return !model->hasTask() && !sheetOpen(); }));

    // That chooser starts where its answer was, after a relaunch too; the others do not.
    EXPECT_EQ(startOf("vessaHome.chooseVessaFiles"), one.parent_path());
    loadHome();
    EXPECT_EQ(startOf("vessaHome.chooseVessaFiles"), one.parent_path());
    // This button was never answered, so it still starts in Pictures although another one has
    // moved on.
    EXPECT_EQ(startOf("vessaHome.pairFiles"), pictures);
    // Without a Pictures folder: home.
    fs::remove(pictures);
    // Asked of a chooser without an answer of its own, as a remembered folder would come first.
    // The page is not loaded again in between, so the start is worked out at each opening.
    EXPECT_EQ(startOf("vessaHome.pairFiles"), home);
}

TEST_F(HomeView, DroppedFilesOpenLikeFilesFromOutsideAndFoldersPairOnTheirCard) {
    const fs::path archive = makeArchive(roots.root() / "Dropped" / "Trip.vessa");
    writeFile(roots.root() / "Dropped" / "Holiday.zip", "zip");
    const fs::path folderA = roots.root() / "Dropped" / "A";
    const fs::path folderB = roots.root() / "Dropped" / "B";
    writePair(folderA, "IMG_0001");
    writePair(folderB, "IMG_0002");
    loadHome();
    // The two points stand for the two rules: the summary lies outside the pair card, where files
    // are taken but folders are not.
    const QPointF onSummary = centreOf(QStringLiteral("vessaHome.summary"));
    const QPointF onPairCard = centreOf(QStringLiteral("vessaHome.pairCard"));

    // Folders are refused outside the pair card.
    EXPECT_FALSE(drop(onSummary, {urlOf(folderA)}));
    EXPECT_FALSE(model->hasTask());

    ASSERT_TRUE(drop(onSummary, {urlOf(archive)}));
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    EXPECT_EQ(model->currentTask()->kind, VessaTaskKind::vessaToPhotos);
    EXPECT_EQ(model->currentTask()->sourceLabel, "Trip.vessa");
    EXPECT_EQ(model->currentTask()->itemCount, 1);
    // Opened from outside: a copy in the workspace, not the dropped file itself.
    ASSERT_EQ(model->pendingVessaFiles().size(), 1u);
    EXPECT_NE(model->pendingVessaFiles().front(), archive);
    // One, not two: the folder refused above did not count as an opening.
    EXPECT_EQ(model->externalOpenRevision(), 1);
    click(QStringLiteral("taskSheet.cancel"));
    ASSERT_TRUE(waitFor([&] { return !model->hasTask(); }));

    ASSERT_TRUE(drop(onSummary, {urlOf(roots.root() / "Dropped" / "Holiday.zip")}));
    ASSERT_TRUE(waitFor([&] { return model->hasLastError(); }));
    // The same text as for an archive opened through openExternalArchive, so a dropped file meets
    // the same check.
    EXPECT_EQ(text(QStringLiteral("vessaErrorBanner.text")), QStringLiteral("Could not open .vessa: file extension is not .vessa"));
    EXPECT_FALSE(model->hasTask());

    // Several folders on the pair card are scanned together, as folders.
    ASSERT_TRUE(drop(onPairCard, {urlOf(folderA), urlOf(folderB)}));
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    EXPECT_EQ(model->currentTask()->kind, VessaTaskKind::pairToVessa);
    // The folder names are joined in the order of the drop, and the roots below keep that order
    // too, so they are compared unsorted. Each folder holds one pair, which makes two items.
    EXPECT_EQ(model->currentTask()->sourceLabel, "A, B");
    EXPECT_EQ(model->currentTask()->itemCount, 2);
    EXPECT_EQ(model->pendingRoots(), (std::vector<fs::path>{folderA, folderB}));
    // A task waits for confirmation: a new drop would replace it, so the sheet is what answers.
    ASSERT_TRUE(waitFor([&] { return sheetOpen(); }));
}

TEST_F(HomeView, TheWindowShowsItInItsVessaSectionOnceGivenAWorkspace) {
    model = makeModel();
    // Locals are destroyed in reverse order, so closeWindow below, declared last, takes the
    // harness down while the window model, the intents and this folder still exist. A shared_ptr
    // runs its deleter even when it holds a null pointer.
    TemporaryDirectory restoration;
    KestruneIntentNavigation intents;
    SceneWindowModel window(restoration.path(), &intents);
    // The window goes before the model it shows, however the test ends.
    const std::shared_ptr<void> closeWindow(nullptr, [&](void*) { harness.reset(); });
    harness = std::make_unique<QmlTestHarness>();
    // Installed before the load, so that images the scene asks for while it is built can be found.
    VessaPageModel::installImageProvider(harness->engine());
    ASSERT_NE(harness->load(QStringLiteral("SceneWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue(&window)}}),
              nullptr);
    window.selectSection(WindowSection::Vessa);
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("section.vessa")); }));
    // Without a workspace the page does not exist at all, which is more than being hidden.
    EXPECT_EQ(find(QStringLiteral("vessaHome")), nullptr);

    // The section is already selected, so the page has to appear from this change alone, without
    // another selection.
    harness->root()->setProperty("workspace", QVariant::fromValue(model.get()));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("vessaHome")); }));
    const QImage shot = harness->screenshot(QStringLiteral("scene-window-vessa-home"));
    EXPECT_TRUE(showsItem(shot, item(QStringLiteral("vessaHome.livePhotoCard"))));
}
