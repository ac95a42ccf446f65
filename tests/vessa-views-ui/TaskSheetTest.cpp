/*
 * Drives the task sheet in a real window through its confirm, running and done stages and compares
 * what it shows with the task the model holds. Some tests pack or restore real files, started by
 * clicks on the home tab or straight through the model; others put a handmade task on the model to
 * reach one exact state. loadHome() has to come before the model or window is used, while library
 * hooks and access answers are set before it. A wait for the model's stage is usually followed by
 * a wait for the item that shows it, because the sheet may follow a moment later. Gates hold a run
 * at a known item so that its running stage can be examined.
 */
#include "VessaViewTestSupport.hpp"

#include <QColor>
#include <QImage>
#include <QMetaEnum>
#include <QPointer>

#include <QtMath>

#include <cmath>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Object names of the lines several tests read: the counter belongs to the running stage, the
// outcome to the done stage, and the tally appears in both.
const QString kCounter = QStringLiteral("taskSheet.counter");
const QString kTally = QStringLiteral("taskSheet.tally");
const QString kOutcome = QStringLiteral("taskSheet.outcome");

// Every button of the task sheet a user could reach: shown and enabled.
QStringList reachableButtons(QQuickItem* item) {
    // Walks the item tree depth first, parent before children, so the result has a fixed order.
    // Tests compare the whole list, which proves both that the expected buttons are there and that
    // no other one is.
    QStringList names;
    // isVisible() is also false when a parent is hidden, so a stage that is not shown drops out
    // with its whole subtree. A null item gives an empty list.
    if (!item || !item->isVisible()) return names;
    // inherits() compares class names at run time, which spares including Qt's private button
    // header. A button without an object name adds an empty string and so breaks the exact
    // comparison instead of going unnoticed.
    if (item->inherits("QQuickAbstractButton") && item->isEnabled()) names.append(item->objectName());
    for (QQuickItem* child : item->childItems()) names.append(reachableButtons(child));
    return names;
}

// The part of `bar` drawn in `fill`, measured along its middle row in a grab of its window.
double filledFraction(const QImage& shot, const QQuickItem* bar, const QColor& fill) {
    // Item geometry is in logical units but the grab is in device pixels. At a ratio of 2, a bar
    // from 20 to 220 is sampled from column 40 up to, but not including, 440: 400 columns, of
    // which 160 in the fill colour give 0.4.
    const qreal scale = bar->window()->effectiveDevicePixelRatio();
    const QRectF area = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    const int y = qRound(area.center().y() * scale);
    const int left = qRound(area.left() * scale);
    const int right = qRound(area.right() * scale);
    int filled = 0;
    for (int x = left; x < right; ++x) {
        const QColor seen = shot.pixelColor(x, y);
        // The three channel differences are added up, so a slightly blended pixel still counts:
        // differences of 10, 10 and 19 make 39 and match, while 10, 10 and 20 make 40 and do not.
        if (std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green()) +
                std::abs(seen.blue() - fill.blue()) < 40) {
            ++filled;
        }
    }
    // A bar without width gives 0 instead of a division by zero.
    return right > left ? double(filled) / double(right - left) : 0;
}

class TaskSheet : public VessaViewTest {
protected:
    // The sheet is looked up as a plain QObject, so the walk over buttons starts from its content
    // item. Null when there is no sheet, which reachableButtons() turns into an empty list.
    QQuickItem* sheetContent() const {
        QObject* sheet = object(QStringLiteral("taskSheet"));
        return sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
    }
    // Presses Escape in the window, where the open sheet has the focus.
    void pressEscape() { QTest::keyClick(harness->window(), Qt::Key_Escape); }
    // A click on the dimmed tab beside the sheet.
    void clickOutside() { QTest::mouseClick(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4)); }
    // Meant for a group that is still collapsed: the click goes to its toggle, and the wait is for
    // the group to report itself expanded. Rows can be read with rows() once this returns without
    // a failure.
    void expand(const QString& group) {
        click(group + QStringLiteral(".toggle"));
        ASSERT_TRUE(waitFor([&] { return item(group)->property("expanded").toBool(); }));
    }
    // Reads the rows numbered from 0 until the first one that is missing or hidden. A collapsed
    // group therefore gives an empty list, and a visible row behind a gap would not be counted.
    QStringList rows(const QString& group) const {
        QStringList texts;
        for (int index = 0;; ++index) {
            const QQuickItem* row = find(group + QStringLiteral(".row.") + QString::number(index));
            if (!row || !row->isVisible()) break;
            texts.append(row->property("text").toString());
        }
        return texts;
    }
};

}  // namespace

TEST_F(TaskSheet, PairFoldersArePackedEndToEndThroughTheSheet) {
    const fs::path camera = roots.root() / "Camera";
    // Both folders hold a pair of the same base name, so the two archives compete for one name in
    // the output folder; the check of the written names at the end depends on that.
    writePair(camera / "Trip", "IMG_0001");
    writePair(camera / "Home", "IMG_0001");
    loadHome();

    click(QStringLiteral("vessaHome.pairFolder"));
    chooseFolder(QStringLiteral("vessaHome.chooser"), camera);
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    ASSERT_TRUE(waitFor([&] { return sheetOpen() && shown(QStringLiteral("taskSheet.stage.confirm")); }));
    QObject* sheet = object(QStringLiteral("taskSheet"));
    EXPECT_EQ(sheet->property("title").toString(), QStringLiteral("Photo + Video → .vessa"));
    EXPECT_EQ(text(QStringLiteral("taskSheet.source.value")), QStringLiteral("Camera"));
    // Two pairs of a photo and a video each make the four media files.
    EXPECT_EQ(text(QStringLiteral("taskSheet.items.value")), QStringLiteral("4 media file(s) · 2 pair(s) ready · 0 skipped"));
    EXPECT_EQ(text(QStringLiteral("taskSheet.output")), QStringLiteral("Not chosen yet"));
    EXPECT_TRUE(shown(QStringLiteral("taskSheet.changeOutput")));
    EXPECT_EQ(text(QStringLiteral("taskSheet.confirmFooter")),
              QStringLiteral("Each matched Live Photo pair will be written as one verified .vessa archive."));
    EXPECT_TRUE(shown(QStringLiteral("taskSheet.matchedPairsSection")));
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.issuesSection")));
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.skippedSection")));
    EXPECT_EQ(item(QStringLiteral("taskSheet.matchedPairs"))->property("title").toString(), QStringLiteral("Matched pairs (2)"));
    EXPECT_TRUE(rows(QStringLiteral("taskSheet.matchedPairs")).isEmpty());  // collapsed at first
    expand(QStringLiteral("taskSheet.matchedPairs"));
    // The two rows read alike because a row shows file names without their folders.
    EXPECT_EQ(rows(QStringLiteral("taskSheet.matchedPairs")),
              QStringList({QStringLiteral("IMG_0001.HEIC + IMG_0001.MOV"), QStringLiteral("IMG_0001.HEIC + IMG_0001.MOV")}));
    EXPECT_EQ(label(QStringLiteral("taskSheet.start")), QStringLiteral("Choose Output Folder & Start"));
    // The exact list also proves that neither Stop nor Done can be reached before the run has
    // started.
    EXPECT_EQ(reachableButtons(sheetContent()),
              QStringList({QStringLiteral("taskSheet.changeOutput"), QStringLiteral("taskSheet.matchedPairs.toggle"),
                           QStringLiteral("taskSheet.start"), QStringLiteral("taskSheet.cancel")}));
    const QImage confirmShot = harness->screenshot(QStringLiteral("task-sheet-confirm"));
    EXPECT_FALSE(isBlank(confirmShot));
    EXPECT_TRUE(showsItem(confirmShot, item(QStringLiteral("taskSheet.start"))));

    // What the running stage shows at each step of the run, read from the sheet as it changes.
    QStringList counters;
    // Filled by the slot below and compared after the run, to show the steps in between and not
    // just the end state.
    QStringList tallies;
    // The window's root object is the context of the connection, so Qt drops the connection when
    // that object goes. The task, its stage and the counter item are checked first because the
    // signal also fires outside the running stage.
    QObject::connect(model->task(), &VessaTaskModel::changed, harness->root(), [&] {
        if (model->currentTask() && model->currentTask()->stage == VessaTaskStage::running && find(kCounter)) {
            // Text equal to the last entry is dropped, so the lists hold changes and not the
            // number of signals.
            if (counters.isEmpty() || counters.last() != text(kCounter)) counters.append(text(kCounter));
            if (tallies.isEmpty() || tallies.last() != text(kTally)) tallies.append(text(kTally));
        }
    });

    click(QStringLiteral("taskSheet.start"));
    // No folder was chosen before, so the start button opens the chooser, and accepting a folder
    // there both sets it and starts the run without a second click.
    chooseFolder(QStringLiteral("taskSheet.outputChooser"), outputFolder);
    ASSERT_TRUE(waitForStage(VessaTaskStage::done));
    // The counter names the item in hand, one more than those finished, but never more than the
    // total. With 0, 1 and 2 items finished it reads 1 / 2, 2 / 2 and again 2 / 2, so two texts
    // stand against three tallies.
    EXPECT_EQ(counters, QStringList({QStringLiteral("1 / 2"), QStringLiteral("2 / 2")}));
    EXPECT_EQ(tallies, QStringList({QStringLiteral("Succeeded 0 · Failed 0 · Skipped 0"),
                                    QStringLiteral("Succeeded 1 · Failed 0 · Skipped 0"),
                                    QStringLiteral("Succeeded 2 · Failed 0 · Skipped 0")}));

    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.stage.done")); }));
    EXPECT_EQ(text(kOutcome), QStringLiteral("Finished"));
    EXPECT_EQ(text(kTally), QStringLiteral("Succeeded 2 · Failed 0 · Skipped 0"));
    EXPECT_EQ(text(QStringLiteral("taskSheet.resultLine")), QStringLiteral("Saved to Out"));
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.error")));
    // The details list is for items that went wrong, and both pairs succeeded.
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.detailsSection")));
    EXPECT_EQ(reachableButtons(sheetContent()),
              QStringList({QStringLiteral("taskSheet.shareAll"), QStringLiteral("taskSheet.doneButton")}));
    const QImage doneShot = harness->screenshot(QStringLiteral("task-sheet-done"));
    EXPECT_TRUE(showsItem(doneShot, item(kOutcome)));

    // Two photos of one base name: the second archive takes the next free name.
    EXPECT_EQ(names(outputFolder), (std::vector<std::string>{"IMG_0001-2.vessa", "IMG_0001.vessa"}));
    for (const auto& name : names(outputFolder)) expectVerifies(outputFolder / name);
    // The home view now names the folder it wrote to.
    EXPECT_EQ(text(QStringLiteral("vessaHome.pairOutput")), QStringLiteral("Output: Out"));

    click(QStringLiteral("taskSheet.shareAll"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("activitySheet.summary")); }));
    EXPECT_EQ(text(QStringLiteral("activitySheet.summary")), QStringLiteral("2 files"));
    harness->screenshot(QStringLiteral("task-sheet-share-all"));
    QObject* share = object(QStringLiteral("activitySheet"));
    // The share sheet lies over the task sheet, so it has to be closed, and seen to be closed,
    // before Done is clicked.
    QMetaObject::invokeMethod(share, "close");
    ASSERT_TRUE(waitFor([&] { return !share->property("visible").toBool(); }));

    click(QStringLiteral("taskSheet.doneButton"));
    ASSERT_TRUE(waitFor([&] { return !model->hasTask() && !sheetOpen(); }));
}

TEST_F(TaskSheet, WhileARunIsBusyOnlyStopAnswersAndItStopsAtOnce) {
    std::vector<std::string> ids;
    // The identifiers are kept in the order in which the photos are added and later picked; the
    // gate below counts on ids[2] being the third one packed.
    for (int index = 0; index < 5; ++index) ids.push_back(addLivePhoto("IMG_000" + std::to_string(index + 1) + ".JPG"));
    TestGate gate;
    // Holds the run when it comes to write the third photo, with two archives finished and three
    // still to do. The hook refers to ids and gate by reference, so both must stay alive and
    // unchanged during the run.
    library.beforeWrite = [&](const AssetResource& resource) {
        if (resource.assetLocalIdentifier == ids[2]) gate.pass();
    };
    loadHome();
    model->chooseOutputFolder(outputFolder, false);
    // The wait lets the chosen folder reach the model; the start button reads plain "Start" below
    // because a folder is known.
    ASSERT_TRUE(waitFor([&] { return model->outputFolder().has_value(); }));

    // Picked in this order, which is the order they are packed in.
    click(QStringLiteral("vessaHome.chooseFromPhotos"));
    pickInPicker(QStringLiteral("vessaHome.livePhotoPicker"), ids);
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    ASSERT_EQ(model->pendingLiveAssets().size(), ids.size());
    // If the order differed, the gate would hold at another item and the counts expected below
    // would be wrong.
    for (std::size_t index = 0; index < ids.size(); ++index) EXPECT_EQ(model->pendingLiveAssets()[index].id, ids[index]);
    ASSERT_TRUE(waitFor([&] { return sheetOpen() && shown(QStringLiteral("taskSheet.start")); }));
    EXPECT_EQ(text(QStringLiteral("taskSheet.items.value")), QStringLiteral("5 Live Photo(s)"));
    EXPECT_EQ(text(QStringLiteral("taskSheet.output")), QStringLiteral("Out"));
    EXPECT_EQ(label(QStringLiteral("taskSheet.start")), QStringLiteral("Start"));
    // The footer about matched pairs belongs to packing pair folders and is not shown for Live
    // Photos picked from the library.
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.confirmFooter")));

    click(QStringLiteral("taskSheet.start"));
    // The run reports to the main thread as it goes, so the wait keeps the event loop running.
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 1; }));
    // Two finished and the third in hand read as 3 / 5. Waiting for that text makes sure the sheet
    // has caught up with the held run.
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.stage.running")) && text(kCounter) == QStringLiteral("3 / 5"); }));
    EXPECT_EQ(text(kTally), QStringLiteral("Succeeded 2 · Failed 0 · Skipped 0"));
    EXPECT_EQ(text(QStringLiteral("taskSheet.phase")), QStringLiteral("Packing Live Photos"));
    // Cancel and Done must be out of reach here, since the work is still going on behind the
    // sheet.
    EXPECT_EQ(reachableButtons(sheetContent()), QStringList{QStringLiteral("taskSheet.stop")});

    // Neither Escape nor a click beside the sheet closes it or touches the task.
    pressEscape();
    clickOutside();
    // Handles events still in the queue, so a close set off by the key or the click would have
    // happened before the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheetOpen());
    ASSERT_TRUE(model->hasTask());
    EXPECT_EQ(model->currentTask()->stage, VessaTaskStage::running);

    // The bar is filled as far as the run has come: two of five items.
    const double progress = model->task()->progress();
    // Two of five finished is 0.4 exactly, so the item held at its write adds nothing to the
    // progress yet.
    EXPECT_NEAR(progress, 0.4, 1e-9);
    const QImage runningShot = harness->screenshot(QStringLiteral("task-sheet-running"));
    QQuickItem* bar = item(QStringLiteral("taskSheet.progress"));
    const QColor fill = item(QStringLiteral("taskSheet.progressFill"))->property("color").value<QColor>();
    // The grab can be compared with the number read earlier because the gate keeps the run still
    // in between. The tolerance is three hundredths of the width, 12 columns on a bar of 400,
    // which leaves room for its ends and for rounding.
    EXPECT_NEAR(filledFraction(runningShot, bar, fill), progress, 0.03);

    // Stop is clicked while the third write is held, so the request is already in place when the
    // gate opens. The other way round, the third item could finish first and the counts below
    // would no longer hold.
    click(QStringLiteral("taskSheet.stop"));
    gate.release();
    ASSERT_TRUE(waitForStage(VessaTaskStage::done));
    const VessaTask& task = *model->currentTask();
    EXPECT_TRUE(task.stopped);
    // The interrupted item is neither a success, a failure nor a skip: current stays at 2 and the
    // tally does not move.
    EXPECT_EQ(task.current, 2);
    // A stop asked for by the user is not an error, and so the outcome reads "Stopped" and not
    // "Could not finish".
    EXPECT_EQ(task.error, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return shown(kOutcome); }));
    EXPECT_EQ(text(kOutcome), QStringLiteral("Stopped"));
    EXPECT_EQ(text(kTally), QStringLiteral("Succeeded 2 · Failed 0 · Skipped 0"));
    // Only the two finished archives, nothing of the third.
    EXPECT_EQ(names(outputFolder).size(), 2u);

    // Idle again: Escape closes the sheet and the task with it.
    pressEscape();
    ASSERT_TRUE(waitFor([&] { return !model->hasTask() && !sheetOpen(); }));
}

TEST_F(TaskSheet, APickedLivePhotoShowsWithItsArchiveAndComesBackAfterARelaunch) {
    const std::string kept = addLivePhoto("IMG_0042.JPG");
    loadHome();
    // Binds the store under a name that is used again after the relaunch further down; what this
    // run saves under it is what comes back there.
    model->bindBrowsingStore(std::string("scene-A"), std::nullopt);
    model->restoreBrowsingState();
    model->chooseOutputFolder(outputFolder, false);
    ASSERT_TRUE(waitFor([&] { return model->outputFolder().has_value(); }));

    // Three picked, one of which the library no longer has by the time they are handed over.
    model->handOffLivePhotos({QString::fromStdString(addLivePhoto("IMG_0043.JPG")), QStringLiteral("gone/L0/001"),
                              QString::fromStdString(kept)});
    // Three identifiers were handed over and one matches no photo, so two remain to pack and the
    // third becomes a row of the skipped list. The missing one does not keep the others from being
    // offered.
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.skippedSection")); }));
    EXPECT_EQ(text(QStringLiteral("taskSheet.items.value")), QStringLiteral("2 Live Photo(s)"));
    expand(QStringLiteral("taskSheet.skipped"));
    EXPECT_EQ(rows(QStringLiteral("taskSheet.skipped")).size(), 1);
    // One row is well within the ten a list shows, so there is no line counting the rest.
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.skipped.more")));
    // Ends the trial task, so that the pick below starts from an idle sheet and with a single
    // photo.
    click(QStringLiteral("taskSheet.cancel"));
    ASSERT_TRUE(waitFor([&] { return !model->hasTask(); }));

    click(QStringLiteral("vessaHome.chooseFromPhotos"));
    pickInPicker(QStringLiteral("vessaHome.livePhotoPicker"), {kept});
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    EXPECT_EQ(text(QStringLiteral("taskSheet.items.value")), QStringLiteral("1 Live Photo(s)"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.start")); }));
    click(QStringLiteral("taskSheet.start"));
    ASSERT_TRUE(waitForStage(VessaTaskStage::done));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.doneButton")); }));
    click(QStringLiteral("taskSheet.doneButton"));
    ASSERT_TRUE(waitFor([&] { return !sheetOpen(); }));

    // The row: the preview, the name and the share link carrying the archive's name.
    ASSERT_TRUE(model->archivePath().has_value());
    const QString archiveName = QString::fromStdString(model->archivePath()->filename().string());
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("kestrune.currentLivePhoto")); }));
    EXPECT_EQ(text(QStringLiteral("vessaHome.selectedLivePhotoName")), model->selectedAssetName());
    // The selection is compared by library identifier, which tells photos apart even when their
    // names are alike.
    EXPECT_EQ(model->selectedAssetID().toStdString(), kept);
    QQuickItem* link = item(QStringLiteral("kestrune.verifiedArchive"));
    ASSERT_TRUE(link && link->isVisible());
    // The link tells the archive's name through its accessible value, which the test reads again
    // after the relaunch.
    EXPECT_EQ(link->property("accessibleValue").toString(), archiveName);
    EXPECT_TRUE(archiveName.endsWith(QStringLiteral(".vessa")));
    expectVerifies(*model->archivePath());
    // The whole tab in one picture: the window grows to the view's height.
    const int height = qCeil(item(QStringLiteral("vessaHome"))->implicitHeight());
    // The height was rounded up, so no fraction of the last row is cut off.
    harness->window()->resize(harness->window()->width(), height);
    // Layout follows a resize later, so a grab taken at once could still show the old size and
    // miss the lower rows.
    ASSERT_TRUE(waitFor([&] { return qRound(item(QStringLiteral("vessaHome"))->height()) == height; }));
    const QImage homeShot = harness->screenshot(QStringLiteral("home-view"));
    EXPECT_FALSE(isBlank(homeShot));
    EXPECT_TRUE(showsItem(homeShot, item(QStringLiteral("kestrune.currentLivePhoto"))));
    EXPECT_TRUE(showsItem(homeShot, link));

    click(QStringLiteral("kestrune.verifiedArchive"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("activitySheet.summary")); }));
    EXPECT_EQ(text(QStringLiteral("activitySheet.summary")), QStringLiteral("1 file"));

    // New objects for the same window show the same selection and archive.
    loadHome();
    // A freshly loaded view shows no selection before its state is restored. This proves that the
    // row seen further down comes from the store and is not left over from the first view.
    EXPECT_FALSE(shown(QStringLiteral("vessaHome.selectedLivePhoto")));
    // The same store name as before: the selection and the archive were saved under it.
    model->bindBrowsingStore(std::string("scene-A"), std::nullopt);
    model->restoreBrowsingState();
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("kestrune.verifiedArchive")) &&
                                     shown(QStringLiteral("kestrune.currentLivePhoto")); }));
    // Both the photo and its archive have to come back, as a row with just one of them would lose
    // either the preview or the share link.
    EXPECT_EQ(model->selectedAssetID().toStdString(), kept);
    EXPECT_EQ(item(QStringLiteral("kestrune.verifiedArchive"))->property("accessibleValue").toString(), archiveName);
}

TEST_F(TaskSheet, AFolderOfArchivesIsRestoredAfterAskingForAccess) {
    const fs::path archives = roots.root() / "Archives";
    makeArchive(archives / "One.vessa");
    makeArchive(archives / "Two.vessa");
    const fs::path good = makeArchive(roots.root() / "Three.vessa");
    auto bytes = readFile(good);
    // Cut to half its length, the copy still has the .vessa extension but can no longer be
    // restored. The whole archive it was made from stays outside the folder, so it is not counted
    // with the others.
    bytes.resize(bytes.size() / 2);
    writeFile(archives / "Damaged.vessa", bytes);
    // Access is undecided and the prompt will be answered with yes. The start button therefore
    // announces the question first, and the run goes on after it.
    folderLibrary.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
    folderLibrary.setPromptAnswer(PhotoAuthorizationStatus::authorized);
    loadHome();

    click(QStringLiteral("vessaHome.chooseFolder"));
    chooseFolder(QStringLiteral("vessaHome.chooser"), archives);
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.start")); }));
    EXPECT_EQ(object(QStringLiteral("taskSheet"))->property("title").toString(), QStringLiteral("Folder .vessa → Photos"));
    // The scan counts the damaged file too, so its damage comes out in the run and not here.
    EXPECT_EQ(text(QStringLiteral("taskSheet.items.value")), QStringLiteral("3 .vessa"));
    EXPECT_EQ(text(QStringLiteral("taskSheet.output")), QStringLiteral("Photos"));
    // A restore writes to Photos, so there is no output folder to change.
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.changeOutput")));
    EXPECT_EQ(text(QStringLiteral("taskSheet.confirmFooter")),
              QStringLiteral("Each imported photo and video is read back from Photos and checked against the archive's SHA-256."));
    EXPECT_EQ(label(QStringLiteral("taskSheet.start")), QStringLiteral("Allow Photos Access & Start"));

    click(QStringLiteral("taskSheet.start"));
    ASSERT_TRUE(waitForStage(VessaTaskStage::done));
    ASSERT_TRUE(waitFor([&] { return shown(kOutcome); }));
    EXPECT_EQ(text(kOutcome), QStringLiteral("Finished"));
    // One failure is enough to turn the outcome orange, although the run went through to its end
    // and still reads "Finished".
    EXPECT_EQ(item(kOutcome)->property("color").value<QColor>(), QColor(QStringLiteral("#e65100")));
    EXPECT_EQ(text(kTally), QStringLiteral("Succeeded 2 · Failed 1 · Skipped 0"));
    // Restores share nothing, whatever an earlier run left.
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.shareAll")));
    ASSERT_TRUE(shown(QStringLiteral("taskSheet.detailsSection")));
    expand(QStringLiteral("taskSheet.details"));
    const QStringList details = rows(QStringLiteral("taskSheet.details"));
    // Just the failed file is listed; the two restored ones appear in the tally alone.
    ASSERT_EQ(details.size(), 1);
    EXPECT_TRUE(details.front().startsWith(QStringLiteral("Damaged.vessa: "))) << details.front().toStdString();
    // Beside a failure, the line under the tally is the failure's, not the check's claim.
    EXPECT_TRUE(shown(QStringLiteral("taskSheet.resultLine")));
    EXPECT_EQ(text(QStringLiteral("taskSheet.resultLine")), details.front());
    EXPECT_EQ(item(QStringLiteral("taskSheet.resultLine"))->property("color").value<QColor>(), QColor(QStringLiteral("#d93025")));
    // One.vessa and Two.vessa each gave one asset, and the failed restore left nothing behind in
    // the library.
    EXPECT_EQ(folderLibrary.fetchAllAssets().size(), 2u);
    // The home view's note about Photos access is gone now that access has been granted.
    EXPECT_FALSE(shown(QStringLiteral("vessaHome.photosAccessFooter")));
}

TEST_F(TaskSheet, ARestoreWhoseOnlyItemFailedClaimsNoSuccess) {
    const fs::path good = makeArchive(roots.root() / "Good.vessa");
    auto bytes = readFile(good);
    // Half of a good archive, as in the folder test, but here it is the one file handed over, so
    // no success can hide how the failure is shown.
    bytes.resize(bytes.size() / 2);
    const fs::path damaged = roots.root() / "Damaged.vessa";
    writeFile(damaged, bytes);
    loadHome();
    // Hands the file straight to the model, so no picker is involved and the test begins at the
    // confirm stage.
    model->prepareVessaImport(std::vector<fs::path>{damaged});
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.start")); }));
    click(QStringLiteral("taskSheet.start"));
    ASSERT_TRUE(waitForStage(VessaTaskStage::done));
    ASSERT_TRUE(waitFor([&] { return shown(kOutcome); }));
    EXPECT_EQ(text(kTally), QStringLiteral("Succeeded 0 · Failed 1 · Skipped 0"));
    ASSERT_EQ(model->currentTask()->details.size(), 1u);
    const QString failure = QString::fromStdString(model->currentTask()->details.front());
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Damaged.vessa: "))) << failure.toStdString();
    ASSERT_TRUE(shown(QStringLiteral("taskSheet.resultLine")));
    // With nothing restored, the result line carries the failure itself, word for word as the
    // task's details have it.
    EXPECT_EQ(text(QStringLiteral("taskSheet.resultLine")), failure);
    const QImage shot = harness->screenshot(QStringLiteral("task-sheet-restore-failed"));
    EXPECT_TRUE(showsItem(shot, item(QStringLiteral("taskSheet.resultLine"))));
    // The failed restore must not have created an asset, whole or partial.
    EXPECT_EQ(folderLibrary.fetchAllAssets().size(), 0u);
}

TEST_F(TaskSheet, FilesHandedOverDuringARunAreNamedAndOfferedOnceItIsClosed) {
    const fs::path archive = makeArchive(roots.root() / "Archives" / "One.vessa");
    const fs::path holiday = makeArchive(roots.root() / "Downloads" / "Holiday.vessa");
    TestGate gate;
    // Holds the restore as it is about to create its asset, so the run is certain to be in
    // progress when the second file arrives.
    library.beforeCreate = [&](const AssetCreationRequest&) { gate.pass(); };
    // A failed check must not leave the run held when the model goes.
    const struct Opened {
        // Declared after the gate, so it is destroyed first and this reference still holds. On the
        // normal path release() runs twice, once in the test and once here, so a second call has
        // to do nothing harmful.
        TestGate& gate;
        ~Opened() { gate.release(); }
    } opened{gate};
    loadHome();
    model->prepareVessaImport(std::vector<fs::path>{archive});
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.start")); }));
    click(QStringLiteral("taskSheet.start"));
    ASSERT_TRUE(gate.waitForArrivals(1));

    // As a second launch hands it over, in the middle of the run.
    model->openExternalArchives({holiday});
    // The same sentence is expected during the run and after it, as the file stays held until the
    // sheet is closed.
    const QString waiting = QStringLiteral("Holiday.vessa was handed over during this task; it opens when you close this.");
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.heldFiles")); }));
    EXPECT_EQ(text(QStringLiteral("taskSheet.heldFiles")), waiting);
    EXPECT_TRUE(shown(QStringLiteral("taskSheet.stage.running")));
    const QImage runningShot = harness->screenshot(QStringLiteral("task-sheet-held-file-running"));
    EXPECT_TRUE(showsItem(runningShot, item(QStringLiteral("taskSheet.heldFiles"))));

    gate.release();
    ASSERT_TRUE(waitForStage(VessaTaskStage::done));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.doneButton")); }));
    // The run's outcome stays until the user has read it; the file still waits.
    EXPECT_EQ(text(QStringLiteral("taskSheet.heldFiles")), waiting);
    EXPECT_EQ(text(kTally), QStringLiteral("Succeeded 1 · Failed 0 · Skipped 0"));

    click(QStringLiteral("taskSheet.doneButton"));
    ASSERT_TRUE(waitFor([&] {
        // Closing the first task brings up the next at once, so a wait for the sheet to close
        // could miss the change. The source label tells the new task from the old one.
        return model->hasTask() && model->currentTask()->sourceLabel == "Holiday.vessa" &&
               model->currentTask()->stage == VessaTaskStage::confirm;
    }));
    ASSERT_TRUE(waitFor([&] { return sheetOpen() && shown(QStringLiteral("taskSheet.start")); }));
    // The file is now the task itself, so the line about waiting must be gone.
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.heldFiles")));
    EXPECT_EQ(text(QStringLiteral("taskSheet.source.value")), QStringLiteral("Holiday.vessa"));
}

TEST_F(TaskSheet, ShowsEachOutcomeAndShortensLongLists) {
    // Makes numbered rows, "item 1: failed" and so on, so that a list can be made to end just at,
    // or beyond, the number of rows the sheet shows.
    auto lines = [](int count) {
        std::vector<std::string> list;
        for (int index = 1; index <= count; ++index) list.push_back("item " + std::to_string(index) + ": failed");
        return list;
    };
    // The base of each case: a kind, a stage and a source name, with the other fields at their
    // defaults until the case sets them.
    auto task = [](VessaTaskKind kind, VessaTaskStage stage) {
        VessaTask made;
        made.kind = kind;
        made.stage = stage;
        made.sourceLabel = "Files";
        return made;
    };
    // One task and what the sheet must show for it. The items are given by object name; in texts,
    // an empty expected string means that the item has nothing to say and may be hidden.
    struct Case {
        const char* name;
        VessaTask task;
        QStringList shownItems;
        QStringList hiddenItems;
        std::map<QString, QString> texts;
    };
    std::vector<Case> cases;
    {
        VessaTask t = task(VessaTaskKind::liveToVessa, VessaTaskStage::done);
        t.total = 3;
        t.current = 1;
        t.succeeded = 1;
        // stopped and error are both set: the outcome takes the error's wording, while the tally
        // still counts the one item that succeeded.
        t.stopped = true;
        t.error = "The disk is full.";
        cases.push_back({"an error wins over stopped", t,
                         {QStringLiteral("taskSheet.error"), kTally},
                         {QStringLiteral("taskSheet.detailsSection")},
                         {{kOutcome, QStringLiteral("Could not finish")},
                          {QStringLiteral("taskSheet.error"), QStringLiteral("The disk is full.")}}});
    }
    {
        // The total is zero, so the run still reads "Finished" but shows neither a tally nor a
        // result line.
        VessaTask t = task(VessaTaskKind::pairToVessa, VessaTaskStage::done);
        cases.push_back({"nothing to count", t, {kOutcome},
                         {kTally, QStringLiteral("taskSheet.resultLine"), QStringLiteral("taskSheet.error")},
                         {{kOutcome, QStringLiteral("Finished")}}});
    }
    {
        VessaTask t = task(VessaTaskKind::pairToVessa, VessaTaskStage::done);
        t.total = 11;
        t.current = 11;
        t.failed = 11;
        // Eleven rows are one over the limit of ten, so ten are shown and the last line counts 11
        // - 10 = 1 more.
        t.details = lines(11);
        cases.push_back({"eleven failures", t, {QStringLiteral("taskSheet.detailsSection")}, {},
                         {{kOutcome, QStringLiteral("Finished")},
                          {QStringLiteral("taskSheet.details.more"), QStringLiteral("…and 1 more item(s).")}}});
    }
    {
        VessaTask t = task(VessaTaskKind::pairToVessa, VessaTaskStage::done);
        t.total = 10;
        t.current = 10;
        t.failed = 10;
        // Just at the limit: the ten rows fit, and a line saying "0 more" must not appear.
        t.details = lines(10);
        cases.push_back({"ten failures", t, {QStringLiteral("taskSheet.detailsSection")},
                         {QStringLiteral("taskSheet.details.more")}, {}});
    }
    {
        // With a total of zero the counter must read 0 / 0; naming the item in hand would give 1 /
        // 0.
        VessaTask t = task(VessaTaskKind::pairToVessa, VessaTaskStage::running);
        cases.push_back({"running with nothing to do", t, {QStringLiteral("taskSheet.progress")}, {},
                         {{kCounter, QStringLiteral("0 / 0")}}});
    }
    {
        VessaTask t = task(VessaTaskKind::liveToVessa, VessaTaskStage::running);
        t.total = 4;
        t.current = 4;
        // All four are finished but a fraction of a further item is left over. Without a cap the
        // counter would read 5 / 4 and the bar would stand at 4.7 of 4.
        t.itemFraction = 0.7;
        cases.push_back({"the last item finished", t, {}, {}, {{kCounter, QStringLiteral("4 / 4")}}});
    }
    {
        VessaTask t = task(VessaTaskKind::pairToVessa, VessaTaskStage::confirm);
        t.itemCount = 1;
        // At the confirm stage the details are the skipped items, so they show in the skipped
        // section. There is no scan to describe, which leaves the items line empty, yet the one
        // item can still be started.
        t.details = lines(2);
        cases.push_back({"pairs without a scan", t, {QStringLiteral("taskSheet.skippedSection"), QStringLiteral("taskSheet.start")},
                         {QStringLiteral("taskSheet.confirmFooter"), QStringLiteral("taskSheet.matchedPairsSection"),
                          QStringLiteral("taskSheet.issuesSection")},
                         {{QStringLiteral("taskSheet.items.value"), QString()},
                          {QStringLiteral("taskSheet.start"), QStringLiteral("Choose Output Folder & Start")}}});
    }
    {
        VessaTask t = task(VessaTaskKind::pairToVessa, VessaTaskStage::confirm);
        // A scan that found a media file but no pair: the start button is hidden, the footer gives
        // the reason and Cancel remains. Of the twelve issues ten are shown and two are counted.
        t.pairScan = FinderLivePhotoBatchScan{};
        t.pairScan->mediaFileCount = 1;
        t.pairScan->issues = lines(12);
        cases.push_back({"nothing to start", t, {QStringLiteral("taskSheet.issuesSection"), QStringLiteral("taskSheet.cancel")},
                         {QStringLiteral("taskSheet.start"), QStringLiteral("taskSheet.matchedPairsSection")},
                         {{QStringLiteral("taskSheet.confirmFooter"), QStringLiteral("Batch pack found no valid Live Photo pairs.")},
                          {QStringLiteral("taskSheet.issues.more"), QStringLiteral("…and 2 more item(s).")}}});
    }
    {
        VessaTask t = task(VessaTaskKind::vessaToPhotos, VessaTaskStage::preparing);
        // While files are still being looked for, the sheet names the source and the phase, and
        // the search can be stopped.
        t.phase = "Looking for .vessa files…";
        cases.push_back({"preparing", t, {QStringLiteral("taskSheet.stop")}, {},
                         {{QStringLiteral("taskSheet.source.value"), QStringLiteral("Files")},
                          {QStringLiteral("taskSheet.phase"), QStringLiteral("Looking for .vessa files…")}}});
    }

    loadHome();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the finished state directly, so no run takes place and the sheet's answer depends
        // on the task's fields alone.
        model->setTask(c.task);
        // Turns the stage's enum key into lower case to build the object name of its section, for
        // example taskSheet.stage.running. A value without a key would give an empty name, and the
        // wait below would fail.
        const QString stage = QString::fromLatin1(
            QMetaEnum::fromType<VessaTaskModel::Stage>().valueToKey(static_cast<int>(model->task()->stage()))).toLower();
        ASSERT_TRUE(waitFor([&] { return sheetOpen() && shown(QStringLiteral("taskSheet.stage.") + stage); }));
        for (const QString& group : {QStringLiteral("taskSheet.details"), QStringLiteral("taskSheet.issues")}) {
            // A case without details or issues has no such list to open.
            if (!shown(group + QStringLiteral(".toggle"))) continue;
            // Every list of a new task starts collapsed, whatever the last one showed.
            EXPECT_TRUE(rows(group).isEmpty()) << group.toStdString();
            // Opened before the checks that follow, so that rows and the line counting the rest
            // can be seen.
            expand(group);
        }
        for (const QString& name : c.shownItems) EXPECT_TRUE(shown(name)) << name.toStdString();
        for (const QString& name : c.hiddenItems) EXPECT_FALSE(shown(name)) << name.toStdString();
        for (const auto& [name, expected] : c.texts) {
            // An item with an expected text must also be visible; one whose expected text is empty
            // is excused, as it may be hidden.
            EXPECT_TRUE(shown(name) || expected.isEmpty()) << name.toStdString();
            EXPECT_EQ(label(name), expected) << name.toStdString();
        }
        // Covers the cases with ten and with eleven failures: both show ten rows, the second with
        // the extra line checked above.
        if (c.task.details.size() >= 10 && c.task.stage == VessaTaskStage::done) {
            EXPECT_EQ(rows(QStringLiteral("taskSheet.details")).size(), 10);
        }
        if (c.task.stage == VessaTaskStage::running) {
            // The bar shows the capped fraction: empty without items, full once the last ended.
            const QImage shot = harness->screenshot(QStringLiteral("task-sheet-running-edge"));
            const QColor fill = item(QStringLiteral("taskSheet.progressFill"))->property("color").value<QColor>();
            EXPECT_NEAR(filledFraction(shot, item(QStringLiteral("taskSheet.progress")), fill), model->task()->progress(),
                        0.03);
        }
        // Clears the task and waits for the sheet to close, so the next case opens it anew instead
        // of changing the stage of an open one.
        model->setTask(std::nullopt);
        ASSERT_TRUE(waitFor([&] { return !sheetOpen(); }));
    }
}

TEST_F(TaskSheet, EachOutcomeShowsInItsTonesColourWithItsSymbol) {
    // Makes a finished run of three items whose counts add up: done(1, false, std::nullopt) has
    // two successes and one failure.
    auto done = [](int failed, bool stopped, std::optional<std::string> error) {
        VessaTask task;
        task.kind = VessaTaskKind::liveToVessa;
        task.stage = VessaTaskStage::done;
        task.total = 3;
        task.current = 3;
        task.succeeded = 3 - failed;
        task.failed = failed;
        task.stopped = stopped;
        task.error = std::move(error);
        return task;
    };
    const QColor green(QStringLiteral("#2e7d32"));
    const QColor orange(QStringLiteral("#e65100"));
    const QColor red(QStringLiteral("#d93025"));
    // An error outranks a stop, and the last row sets both to show it: the outcome is red with the
    // warning symbol, not orange with the stopped one. A run without either is green, or orange
    // once an item has failed.
    const struct {
        const char* name;
        VessaTask task;
        QColor colour;
        const char* symbol;
    } cases[] = {
        {"finished", done(0, false, std::nullopt), green, "vessa-verified.svg"},
        {"finished with failures", done(1, false, std::nullopt), orange, "vessa-warning.svg"},
        {"stopped", done(0, true, std::nullopt), orange, "vessa-stopped.svg"},
        {"could not finish", done(0, true, "The disk is full."), red, "vessa-warning.svg"},
    };
    loadHome();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setTask(c.task);
        ASSERT_TRUE(waitFor([&] { return sheetOpen() && shown(kOutcome); }));
        // The text and the symbol are checked against one colour, so they cannot drift apart
        // unnoticed.
        EXPECT_EQ(item(kOutcome)->property("color").value<QColor>(), c.colour);
        QQuickItem* symbol = item(QStringLiteral("taskSheet.outcomeSymbol"));
        EXPECT_EQ(symbol->property("color").value<QColor>(), c.colour);
        // Just the file name is compared, so the place the symbols are loaded from may change
        // without touching the test.
        EXPECT_EQ(symbol->property("source").toUrl().fileName(), QString::fromLatin1(c.symbol));
        // Image.Ready: the file was found.
        EXPECT_TRUE(waitFor([&] { return symbol->property("status").toInt() == 1; }));
        model->setTask(std::nullopt);
        ASSERT_TRUE(waitFor([&] { return !sheetOpen(); }));
    }
}

TEST_F(TaskSheet, CancelEscapeAndAClickOutsideCloseAnIdleTask) {
    const fs::path archive = makeArchive(roots.root() / "Trip.vessa");
    loadHome();
    // Each way of closing is a callable, so that one loop can put all three through the same
    // checks.
    struct Case {
        const char* name;
        std::function<void()> close;
    };
    // Each round opens the same archive again, so closing must clear the staged copy and leave the
    // user's own file in place.
    const std::vector<Case> cases = {
        {"Cancel", [&] { click(QStringLiteral("taskSheet.cancel")); }},
        {"Escape", [&] { QTest::keyClick(harness->window(), Qt::Key_Escape); }},
        {"a click outside", [&] { QTest::mouseClick(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->openExternalArchive(archive);
        ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
        ASSERT_TRUE(waitFor([&] { return sheetOpen() && shown(QStringLiteral("taskSheet.cancel")); }));
        // Opening an archive from outside stages it first, and the sheet waits at confirm with
        // that staging pending.
        ASSERT_TRUE(model->pendingStaging().has_value());
        // Copied before the sheet is closed, because closing clears the pending staging and the
        // path is needed for the check afterwards.
        const fs::path staging = *model->pendingStaging();
        c.close();
        ASSERT_TRUE(waitFor([&] { return !model->hasTask() && !sheetOpen(); }));
        // The close action clears the pending work with the task.
        EXPECT_TRUE(model->pendingVessaFiles().empty());
        // The folder may be removed a little after the sheet has gone, so its absence is waited
        // for and not checked once.
        ASSERT_TRUE(waitFor([&] { return !fs::exists(staging); }));
    }
}

TEST_F(TaskSheet, TheOutputChooserChangesTheFolderAndCancellingItStartsNothing) {
    const auto [photo, movie] = writePair(roots.root() / "Camera", "IMG_0001");
    (void)photo;
    (void)movie;
    loadHome();
    // Begins the scan through the model with no output folder chosen, which is the state in which
    // the start button asks for one.
    model->scanPairs(std::vector<fs::path>{roots.root() / "Camera"}, true, FinderPairingMode::metadata);
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.start")); }));
    QObject* chooser = object(QStringLiteral("taskSheet.outputChooser"));
    ASSERT_NE(chooser, nullptr);

    // Cancelled after "Choose Output Folder & Start": still waiting, no error, nothing chosen.
    click(QStringLiteral("taskSheet.start"));
    // The start click opens a real file dialog, which is fetched through its chooser so that it
    // can be cancelled as a user would.
    QFileDialog* dialog = FileDialogDriver::waitForDialog(chooser);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(FileDialogDriver(dialog).cancel());
    ASSERT_TRUE(waitFor([&] { return !chooser->property("visible").toBool(); }));
    // Lets queued events run first, so a start set off by the closing dialog would show in the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->currentTask()->stage, VessaTaskStage::confirm);
    EXPECT_FALSE(model->hasLastError());
    // The sheet notes that a run is to follow the choice of a folder. Cancelling must clear that
    // note, or the folder chosen through "Change" below would start the run.
    EXPECT_FALSE(object(QStringLiteral("taskSheet"))->property("startAfterChoosingOutput").toBool());

    // "Change" only sets the folder; the start button then reads "Start".
    click(QStringLiteral("taskSheet.changeOutput"));
    chooseFolder(QStringLiteral("taskSheet.outputChooser"), outputFolder);
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("taskSheet.output")) == QStringLiteral("Out"); }));
    // The same chooser was used as for starting, yet this time the task stays at confirm.
    EXPECT_EQ(model->currentTask()->stage, VessaTaskStage::confirm);
    EXPECT_EQ(label(QStringLiteral("taskSheet.start")), QStringLiteral("Start"));
    // The empty folder confirms that neither the cancelled start nor the change of folder wrote an
    // archive.
    EXPECT_TRUE(names(outputFolder).empty());
}

TEST_F(TaskSheet, AStillAndAClipPickedInPhotosArePairedForTheCard) {
    const auto [stillID, clipID] = addStillAndClip(folderLibrary, roots.root() / "camera-roll");
    loadHome();

    click(QStringLiteral("vessaHome.pairPhotos"));
    // The clip is picked before the still, so the pairing cannot depend on the photo coming first.
    pickInPicker(QStringLiteral("vessaHome.pairPicker"), {clipID, stillID});
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.start")); }));
    EXPECT_EQ(text(QStringLiteral("taskSheet.source.value")), QStringLiteral("Photos"));
    // Two picked items make one pair, with nothing left over to skip.
    EXPECT_EQ(text(QStringLiteral("taskSheet.items.value")), QStringLiteral("2 media file(s) · 1 pair(s) ready · 0 skipped"));
    expand(QStringLiteral("taskSheet.matchedPairs"));
    // Staged under each item's name with its type's extension (whose case the staging decides).
    const QStringList matched = rows(QStringLiteral("taskSheet.matchedPairs"));
    // Checked on its own because front() on an empty list is not allowed.
    ASSERT_EQ(matched.size(), 1);
    EXPECT_EQ(matched.front().toLower().toStdString(), "img_0042.heic + img_0042.mov");
}

TEST_F(TaskSheet, AnErrorOfTheSheetsOwnButtonsShowsInTheSheet) {
    const fs::path archives = roots.root() / "Archives";
    makeArchive(archives / "One.vessa");
    folderLibrary.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
    // The prompt will be answered with no, so pressing start is bound to end in an error while the
    // sheet is open.
    folderLibrary.setPromptAnswer(PhotoAuthorizationStatus::denied);
    loadHome();
    // An error from before: the tab shows it, the sheet does not repeat it.
    writeFile(roots.root() / "Holiday.zip", "zip");
    // A file that is not an archive leaves an error on the model before any task exists.
    model->openExternalArchive(roots.root() / "Holiday.zip");
    ASSERT_TRUE(waitFor([&] { return model->hasLastError(); }));
    // Kept to tell the coming error from this one, since both are read from the same place.
    const QString earlier = model->lastError();

    model->scanVessaFolder(archives);
    ASSERT_TRUE(waitForStage(VessaTaskStage::confirm));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.start")); }));
    // The earlier error is still set on the model, so the sheet has to tell errors from before it
    // opened from those of its own buttons.
    EXPECT_FALSE(shown(QStringLiteral("taskSheet.lastError")));

    // Access refused: the sheet stays with the same button and says why.
    click(QStringLiteral("taskSheet.start"));
    // Waiting just for an error to exist would end at once on the earlier one. The text has to
    // change, and the model has to be idle again, before the sheet is read.
    ASSERT_TRUE(waitFor([&] { return model->lastError() != earlier && !model->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("taskSheet.lastError")); }));
    EXPECT_EQ(text(QStringLiteral("taskSheet.lastError")), model->lastError());
    // A refusal does not end the task: it stays at confirm with the same button, so the user can
    // try again.
    EXPECT_EQ(model->currentTask()->stage, VessaTaskStage::confirm);
    EXPECT_EQ(label(QStringLiteral("taskSheet.start")), QStringLiteral("Allow Photos Access & Start"));
    // The rows keep their places as the wrapped lines around them settle.
    const auto sceneRect = [&](const QString& name) {
        // The compared items may sit in different parents, so their own coordinates say nothing
        // about each other; in scene coordinates their edges can be compared.
        const QQuickItem* at = item(name);
        return at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    };
    // Each value must end at or above the start of the row below, so a text that wraps onto more
    // lines pushes the next row down and does not run into it.
    EXPECT_LE(sceneRect(QStringLiteral("taskSheet.source.value")).bottom(), sceneRect(QStringLiteral("taskSheet.items")).top());
    EXPECT_LE(sceneRect(QStringLiteral("taskSheet.items.value")).bottom(), sceneRect(QStringLiteral("taskSheet.output")).top());
    harness->screenshot(QStringLiteral("task-sheet-access-refused"));
}
