/*
 * Pins down the state rules of the page model and of the sheet model that presents its task. Some
 * tests place a hand-made task with setTask and read the derived values at once; others run real
 * scans, packs and restores and wait for their stage. The sheet's answers depend on the task
 * together with the output folder, the photo permission and the last error, so the tests change
 * these one after another on the same model. The output folder and pairing mode also live in
 * UserDefaults, which a newly made model reads. A gate in the library's authorization hook keeps
 * an access request pending while the state in between is checked.
 */
#include "archive/KestruneError.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "vessa/VessaOutputFolder.hpp"
#include "vessa/ui/VessaPreviewImageProvider.hpp"
#include "WorkspaceTestSupport.hpp"

#include <QSignalSpy>

#include <utility>

namespace kestrune {
namespace {

using namespace kestrune::testing;

using VessaPageModelState = WorkspaceTest;

// The stored path is picked up when a model is made, so each situation below builds a new one
// after changing the store or the disk.
TEST_F(VessaPageModelState, StartsFromTheStoredOutputFolderOnlyWhileItIsAFolder) {
    {
        auto model = makeModel();
        EXPECT_FALSE(model->outputFolder());
        EXPECT_TRUE(model->outputFolderName().isEmpty());
        EXPECT_EQ(model->permission(), "notDetermined");
        EXPECT_FALSE(model->hasTask());
        EXPECT_FALSE(model->isBusy());
    }
    UserDefaults::standard().setString(VessaOutputFolder::kBookmarkKey, outputFolder.string());
    {
        auto model = makeModel();
        EXPECT_EQ(model->outputFolder(), outputFolder);
        EXPECT_EQ(model->outputFolderName(), "Out");
        EXPECT_EQ(model->outputFolderURL(), QUrl::fromLocalFile(QString::fromStdString(outputFolder.string())));
    }
    // A stored folder that has since become a file is no folder at all.
    fs::remove_all(outputFolder);
    writeFile(outputFolder, "not a folder");
    EXPECT_FALSE(makeModel()->outputFolder());
}

TEST_F(VessaPageModelState, BusyWhilePreparingRunningOrAskingForAccess) {
    auto model = makeModel();
    QSignalSpy busyChanges(model.get(), &VessaPageModel::isBusyChanged);
    const struct {
        std::optional<VessaTaskStage> stage;
        bool busy;
    } cases[] = {
        {std::nullopt, false},
        {VessaTaskStage::preparing, true},
        {VessaTaskStage::confirm, false},
        {VessaTaskStage::running, true},
        {VessaTaskStage::done, false},
    };
    // Counts the changes of the busy value, not the calls to setTask. The rows read false, true,
    // false, true, false, which makes four changes; the first row equals the starting value and
    // must emit nothing.
    int expectedChanges = 0;
    bool previous = false;
    for (const auto& c : cases) {
        std::optional<VessaTask> task;
        if (c.stage) {
            task.emplace();
            task->stage = *c.stage;
        }
        model->setTask(task);
        // On failure this prints the stage as a number, with -1 for the row that has no task.
        EXPECT_EQ(model->isBusy(), c.busy) << (c.stage ? static_cast<int>(*c.stage) : -1);
        if (c.busy != previous) ++expectedChanges;
        previous = c.busy;
    }
    EXPECT_EQ(busyChanges.count(), expectedChanges);

    // A pending access request makes even a confirm-stage model busy.
    TestGate gate;
    library.beforeAuthorization = [&] { gate.pass(); };
    VessaTask confirm;
    confirm.stage = VessaTaskStage::confirm;
    model->setTask(confirm);
    model->requestPhotosAccess();
    // The flag is up as soon as the call returns, before the library has answered. That is what
    // shuts out a second request made in the same turn of the event loop.
    EXPECT_TRUE(model->isRequestingAccess());
    EXPECT_TRUE(model->isBusy());
    gate.release();
    ASSERT_TRUE(waitFor([&] { return !model->isRequestingAccess(); }));
    EXPECT_FALSE(model->isBusy());
}

TEST_F(VessaPageModelState, ASecondAccessRequestWhileOneIsPendingIsDroppedWithItsCompletion) {
    folderLibrary.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
    folderLibrary.setPromptAnswer(PhotoAuthorizationStatus::limited);
    auto model = makeModel();
    TestGate gate;
    // Atomic because the hook can run on another thread: it waits at the gate while the test goes
    // on.
    std::atomic<int> prompts{0};
    library.beforeAuthorization = [&] {
        ++prompts;
        gate.pass();
    };
    int first = 0;
    int second = 0;
    // Both calls are made before the gate opens, so the second meets a pending request. It neither
    // prompts again nor queues its completion: one prompt, first at 1, second at 0.
    model->requestPhotosAccess([&] { ++first; });
    model->requestPhotosAccess([&] { ++second; });
    ASSERT_TRUE(gate.waitForArrivals(1));
    gate.release();
    ASSERT_TRUE(waitFor([&] { return !model->isRequestingAccess(); }));
    EXPECT_EQ(prompts.load(), 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(model->permission(), "limited");
    // Limited access counts as access, so the completion runs and no error is set.
    EXPECT_TRUE(model->permissionAllowsAccess());
    EXPECT_FALSE(model->hasLastError());

    // Asked again, a refusal is shown and the completion is not run.
    folderLibrary.setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
    folderLibrary.setPromptAnswer(PhotoAuthorizationStatus::denied);
    library.beforeAuthorization = nullptr;
    model->requestPhotosAccess([&] { ++first; });
    ASSERT_TRUE(waitFor([&] { return !model->isRequestingAccess(); }));
    // Still 1 from the earlier request: the completion stands for work that needs access, so a
    // refusal must not run it.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(model->permission(), "denied");
    EXPECT_EQ(model->lastError().toStdString(), KestruneError::photosAuthorizationDenied().errorDescription());
}

TEST_F(VessaPageModelState, ProgressCountsOnlyForTheItemAndRunItCameFrom) {
    auto model = makeModel();
    VessaTask running;
    running.stage = VessaTaskStage::running;
    running.total = 3;
    running.current = 1;
    // The origin of a progress report pairs this run number with an item index. Both must match
    // the task's present state, or a late report from a finished item or an older run would move
    // the wrong bar.
    const std::uint64_t run = model->runGeneration();
    // Each row differs from the accepted first one in a single respect: the item index is 0 while
    // item 1 is current, the run number is another one, or the stage is already done. The rejected
    // rows expect the fraction to stay at 0.
    const struct {
        const char* what;
        VessaTaskStage stage;
        VessaProgressOrigin origin;
        double expected;
    } cases[] = {
        {"the item in progress", VessaTaskStage::running, {run, 1}, 0.5},
        {"an item that already ended", VessaTaskStage::running, {run, 0}, 0},
        {"an earlier run", VessaTaskStage::running, {run + 7, 1}, 0},
        {"a run that is over", VessaTaskStage::done, {run, 1}, 0},
    };
    for (const auto& c : cases) {
        VessaTask task = running;
        task.stage = c.stage;
        // A fresh copy is set for each row, so the 0.5 accepted in the first row cannot carry over
        // into the next ones.
        model->setTask(task);
        model->applyItemProgress(0.5, c.origin);
        EXPECT_EQ(model->currentTask()->itemFraction, c.expected) << c.what;
        EXPECT_EQ(model->currentTask()->current, 1) << c.what;
    }
}

TEST_F(VessaPageModelState, AnOutputFolderThatCannotBeStoredNeverStartsTheRun) {
    const fs::path first = roots.root() / "First";
    fs::create_directories(first);
    auto model = makeModel();
    // The second argument says whether the waiting task should start once the folder is adopted.
    // With false, the call only changes the folder.
    model->chooseOutputFolder(first, false);
    ASSERT_EQ(model->outputFolder(), first);

    const std::string photo = addLivePhoto();
    model->prepareLivePhotoArchive({photo});
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));

    // The chosen place is not a folder: nothing is stored, the old folder stays, no run starts in it.
    const fs::path notAFolder = roots.root() / "Second";
    writeFile(notAFolder, "a file");
    model->chooseOutputFolder(notAFolder, true);
    EXPECT_TRUE(model->hasLastError());
    EXPECT_EQ(model->outputFolder(), first);
    EXPECT_EQ(model->currentTask()->stage, VessaTaskStage::confirm);
    EXPECT_FALSE(model->hasOperation());
    // The store must agree with the model. Had the refused path been written, a model made later
    // would start from a different folder than the one still in use here.
    EXPECT_EQ(UserDefaults::standard().string(VessaOutputFolder::kBookmarkKey), first.string());
    EXPECT_TRUE(names(first).empty());

    // A folder that is adopted starts the run at once.
    const fs::path second = roots.root() / "Third";
    fs::create_directories(second);
    // The same confirmed task is still waiting after the refusal, so it runs now without being
    // prepared again and writes its archive to the new folder.
    model->chooseOutputFolder(second, true);
    EXPECT_EQ(model->outputFolder(), second);
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::done));
    EXPECT_EQ(names(second), std::vector<std::string>{"IMG_0001.vessa"});
}

TEST_F(VessaPageModelState, ClosingTheSheetDropsTheTaskOnlyWhenNotBusy) {
    auto model = makeModel();
    VessaTask task;
    task.stage = VessaTaskStage::running;
    model->setTask(task);
    // Ignored while running: dropping the task here would leave a run with nothing to report to.
    model->closeTask();
    EXPECT_TRUE(model->hasTask());
    task.stage = VessaTaskStage::done;
    model->setTask(task);
    model->closeTask();
    EXPECT_FALSE(model->hasTask());
    // The sheet follows the task, so it counts as present no longer once the task is gone.
    EXPECT_FALSE(model->task()->present());
}

TEST_F(VessaPageModelState, PickerAnswersArriveAfterTheHandOffAndTheModeIsReadThen) {
    auto model = makeModel();
    const auto [photo, movie] = writePair(roots.root() / "picked", "IMG_0007");
    model->handOffPairFiles({QUrl::fromLocalFile(QString::fromStdString(photo.string())),
                             QUrl::fromLocalFile(QString::fromStdString(movie.string()))});
    // Changed before the pause ends: the scan uses the new mode.
    model->setPairingModeRawValue("filename");
    // The hand-off has only been queued at this point. If it had begun to scan inside the call,
    // the mode set above would have come too late.
    EXPECT_FALSE(model->hasTask());
    ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));
    ASSERT_TRUE(model->currentTask()->pairScan);
    ASSERT_EQ(model->currentTask()->pairScan->pairs.size(), 1u);
    EXPECT_EQ(model->currentTask()->pairScan->pairs.front().mode, FinderPairingMode::filename);

    using Mode = VessaPageModel::PairingMode;
    const struct {
        const char* stored;
        // The comparison is exact, so "Filename" is not recognised and reads as Metadata, like the
        // empty string. The stored text is left as it was given and is not normalised on reading.
        Mode used;
    } modes[] = {{"metadata", Mode::Metadata}, {"filename", Mode::Filename}, {"Filename", Mode::Metadata}, {"", Mode::Metadata}};
    for (const auto& m : modes) {
        model->setPairingModeRawValue(m.stored);
        EXPECT_EQ(model->pairingMode(), m.used) << m.stored;
        EXPECT_EQ(UserDefaults::standard().string(VessaPageModel::kPairingModeKey), m.stored);
    }
    // Choosing a mode stores the raw values the settings have always held, even over an odd one
    // that already reads as that mode.
    model->setPairingModeRawValue("Filename");
    // The first step is the telling one: "Filename" already reads as Metadata, so a setter that
    // returned early on an equal mode would leave the odd text in the store. The next two steps
    // switch forth and back.
    for (const auto& [mode, stored] : {std::pair{Mode::Metadata, "metadata"}, std::pair{Mode::Filename, "filename"},
                                       std::pair{Mode::Metadata, "metadata"}}) {
        model->setPairingMode(mode);
        EXPECT_EQ(model->pairingMode(), mode);
        EXPECT_EQ(UserDefaults::standard().string(VessaPageModel::kPairingModeKey), stored);
    }
}

TEST_F(VessaPageModelState, TheSheetReadsTheTaskWithTheOutputAndAccessItDependsOn) {
    auto model = makeModel();
    VessaTaskModel& sheet = *model->task();
    VessaTask restore;
    restore.kind = VessaTaskKind::vessaToPhotos;
    restore.stage = VessaTaskStage::confirm;
    restore.itemCount = 2;
    model->setTask(restore);
    EXPECT_EQ(sheet.startButton(), VessaTaskModel::StartButton::AllowPhotosAccessAndStart);
    EXPECT_TRUE(sheet.startButtonEnabled());
    // A restore writes to the library, so the output is fixed and no folder has to be chosen for
    // it.
    EXPECT_EQ(sheet.outputText(), "Photos");
    EXPECT_FALSE(sheet.canChangeOutput());

    // While the request is pending the button waits; once granted it is a plain Start.
    TestGate gate;
    library.beforeAuthorization = [&] { gate.pass(); };
    model->requestPhotosAccess();
    EXPECT_FALSE(sheet.startButtonEnabled());
    gate.release();
    ASSERT_TRUE(waitFor([&] { return !model->isRequestingAccess(); }));
    EXPECT_EQ(sheet.startButton(), VessaTaskModel::StartButton::Start);

    VessaTask pack;
    pack.kind = VessaTaskKind::pairToVessa;
    pack.stage = VessaTaskStage::confirm;
    // A reason for skipping with no item to pack: the sheet then lists what was skipped and offers
    // no start button.
    pack.details = {"a.HEIC: unreadable"};
    model->setTask(pack);
    EXPECT_EQ(sheet.outputText(), "Not chosen yet");
    EXPECT_EQ(sheet.startButton(), VessaTaskModel::StartButton::None);
    EXPECT_TRUE(sheet.showsSkippedSection());
    EXPECT_EQ(sheet.skippedTitle(), "Skipped (1)");
    pack.itemCount = 1;
    // An empty scan is enough here. The detail line is still in the task, but with an item and a
    // scan present the separate skipped section goes away and a start button appears.
    pack.pairScan = FinderLivePhotoBatchScan{};
    model->setTask(pack);
    EXPECT_FALSE(sheet.showsSkippedSection());
    EXPECT_EQ(sheet.startButton(), VessaTaskModel::StartButton::ChooseOutputFolderAndStart);
    // Changing the folder alone is enough for the sheet to give new answers; the task is not set
    // again.
    model->chooseOutputFolder(outputFolder, false);
    EXPECT_EQ(sheet.outputText(), "Out");
    EXPECT_EQ(sheet.startButton(), VessaTaskModel::StartButton::Start);

    // Only pack tasks offer the last run's archives, and only when there are some.
    pack.stage = VessaTaskStage::done;
    // The done stage was set by hand and no run has written an archive in this model, so there is
    // nothing to share.
    model->setTask(pack);
    EXPECT_FALSE(sheet.canShareOutputs());
}

// Walks each button from the state that brings it up to the state its press leads to. A press may
// ask for access, ask for a folder, start the run or do nothing, and the final stage together with
// the number of prompts tells these apart. Pack rows expect no prompt even with undetermined
// access, because they write to a folder and not to the library.
TEST_F(VessaPageModelState, TheStartButtonDoesWhatItNames) {
    using Button = VessaTaskModel::StartButton;
    enum class Prepared { restore, pairs, unpairedFiles };
    const struct {
        const char* name;
        Prepared prepared;
        PhotoAuthorizationStatus access;
        // What the library answers when asked.
        PhotoAuthorizationStatus answer;
        bool hasOutputFolder;
        Button button;
        // The sheet must have an output folder chosen before anything starts.
        bool asksForFolder;
        int prompts;
        VessaTaskStage finalStage;
    } cases[] = {
        {"a restore without access asks first, then runs", Prepared::restore, PhotoAuthorizationStatus::notDetermined,
         PhotoAuthorizationStatus::authorized, false, Button::AllowPhotosAccessAndStart, false, 1,
         VessaTaskStage::done},
        {"a refused restore stays to be confirmed", Prepared::restore, PhotoAuthorizationStatus::notDetermined,
         PhotoAuthorizationStatus::denied, false, Button::AllowPhotosAccessAndStart, false, 1,
         VessaTaskStage::confirm},
        {"a restore with access runs", Prepared::restore, PhotoAuthorizationStatus::authorized,
         PhotoAuthorizationStatus::authorized, false, Button::Start, false, 0, VessaTaskStage::done},
        {"a pack run without a folder waits for one", Prepared::pairs, PhotoAuthorizationStatus::notDetermined,
         PhotoAuthorizationStatus::authorized, false, Button::ChooseOutputFolderAndStart, true, 0,
         VessaTaskStage::confirm},
        {"a pack run with a folder runs", Prepared::pairs, PhotoAuthorizationStatus::notDetermined,
         PhotoAuthorizationStatus::authorized, true, Button::Start, false, 0, VessaTaskStage::done},
        {"nothing to pack starts nothing", Prepared::unpairedFiles, PhotoAuthorizationStatus::authorized,
         PhotoAuthorizationStatus::authorized, true, Button::None, false, 0, VessaTaskStage::confirm},
    };
    const fs::path archive = makeArchive(roots.root() / "Archives" / "One.vessa");
    const auto [photo, movie] = writePair(roots.root() / "picked", "IMG_0001");
    // Photo and movie share a file name but carry two different identifiers, so pairing by
    // metadata finds no pair.
    const auto [oddPhoto, oddMovie] =
        writePair(roots.root() / "odd", "IMG_0002", Uuid::random().toString(), Uuid::random().toString());
    std::atomic<int> prompts{0};
    library.beforeAuthorization = [&] { ++prompts; };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row, since the rows share one hook and one counter.
        prompts = 0;
        folderLibrary.setAuthorizationStatus(c.access);
        folderLibrary.setPromptAnswer(c.answer);
        // The model reads the stored folder when it is made, so a folder chosen in an earlier row
        // would otherwise reach this one. The directory is emptied as well, to remove archives
        // that an earlier pack run wrote.
        UserDefaults::standard().remove(VessaOutputFolder::kBookmarkKey);
        fs::remove_all(outputFolder);
        fs::create_directories(outputFolder);
        auto model = makeModel();
        // Without this a new model would still hold notDetermined, and the row with granted access
        // would show the button that asks for it. Reading the status does not count as a prompt,
        // as the expected 0 in that row shows.
        model->refreshPermission();
        if (c.hasOutputFolder) model->chooseOutputFolder(outputFolder, false);
        switch (c.prepared) {
            case Prepared::restore: model->prepareVessaImport(std::vector<fs::path>{archive}); break;
            case Prepared::pairs: model->scanPairs({photo, movie}, false, FinderPairingMode::metadata); break;
            case Prepared::unpairedFiles: model->scanPairs({oddPhoto, oddMovie}, false, FinderPairingMode::metadata); break;
        }
        ASSERT_TRUE(waitForStage(*model, VessaTaskStage::confirm));
        EXPECT_EQ(model->task()->startButton(), c.button);

        // True means that nothing was started and the caller has to get an output folder first.
        EXPECT_EQ(model->pressStartButton(), c.asksForFolder);
        // Waits for both, because a restore without access goes through a request and then a run.
        // Waiting for the done stage would not do, as several rows are meant to remain in confirm.
        ASSERT_TRUE(waitFor([&] { return !model->isRequestingAccess() && !model->hasOperation(); }));
        EXPECT_EQ(model->currentTask()->stage, c.finalStage);
        EXPECT_EQ(prompts.load(), c.prompts);
    }
}

TEST_F(VessaPageModelState, TheDoneStageReadsAsATone) {
    using Outcome = VessaTaskModel::Outcome;
    using Tone = VessaTaskModel::Tone;
    // Builds a finished task with one item more in the total than was handled: done(1, 1, ...)
    // gives a total of 3 and a current of 2. The outcome therefore has to come from the failures,
    // the stop and the error, not from comparing the counts; done(2, 0, ...) is Finished with a
    // total of 3.
    auto done = [](int succeeded, int failed, bool stopped, std::optional<std::string> error) {
        VessaTask task;
        task.stage = VessaTaskStage::done;
        task.total = succeeded + failed + 1;
        task.current = succeeded + failed;
        task.succeeded = succeeded;
        task.failed = failed;
        task.stopped = stopped;
        task.error = std::move(error);
        return task;
    };
    // The last two rows differ only in the error and fix the precedence: an error outranks a stop,
    // which turns Partial into Failure. Failed items without an error stay Partial, even when no
    // item succeeded.
    const struct {
        const char* name;
        std::optional<VessaTask> task;
        Outcome outcome;
        Tone tone;
        const char* symbol;
    } cases[] = {
        {"no task", std::nullopt, Outcome::None, Tone::None, ""},
        {"every item done", done(2, 0, false, std::nullopt), Outcome::Finished, Tone::Success, "vessa-verified.svg"},
        {"some items failed", done(1, 1, false, std::nullopt), Outcome::FinishedWithFailures, Tone::Partial,
         "vessa-warning.svg"},
        {"every item failed", done(0, 2, false, std::nullopt), Outcome::FinishedWithFailures, Tone::Partial,
         "vessa-warning.svg"},
        {"stopped", done(1, 0, true, std::nullopt), Outcome::Stopped, Tone::Partial, "vessa-stopped.svg"},
        {"an error beside a stop", done(1, 0, true, "The disk is full."), Outcome::CouldNotFinish, Tone::Failure,
         "vessa-warning.svg"},
    };
    auto model = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setTask(c.task);
        EXPECT_EQ(model->task()->doneOutcome(), c.outcome);
        EXPECT_EQ(model->task()->doneTone(), c.tone);
        EXPECT_EQ(model->task()->doneSymbol(), c.symbol);
    }
}

TEST_F(VessaPageModelState, TheSheetRepeatsOnlyErrorsThatCameAfterItsTask) {
    auto model = makeModel();
    VessaTask confirm;
    confirm.stage = VessaTaskStage::confirm;
    VessaTask other = confirm;
    other.sourceLabel = "Other";
    // The steps build on each other and must stay in this order. The error present when a task
    // first appears, here A, is remembered and not repeated, even if it is dismissed and reported
    // again. Replacing one task with another keeps that memory, so C is still repeated. Once the
    // task is gone, the next one starts afresh with C as its known error, and now A counts as new.
    const struct {
        const char* step;
        std::function<void()> act;
        bool repeats;
    } steps[] = {
        {"an error without a task", [&] { model->reportImporterError(QStringLiteral("A")); }, false},
        {"a task comes with it", [&] { model->setTask(confirm); }, false},
        {"a new error", [&] { model->reportImporterError(QStringLiteral("B")); }, true},
        {"dismissed", [&] { model->dismissLastError(); }, false},
        {"the task's first error again", [&] { model->reportImporterError(QStringLiteral("A")); }, false},
        {"another error", [&] { model->reportImporterError(QStringLiteral("C")); }, true},
        {"a task replacing the task", [&] { model->setTask(other); }, true},
        {"the task gone", [&] { model->setTask(std::nullopt); }, false},
        {"a new task with that error", [&] { model->setTask(confirm); }, false},
        {"the earlier first error", [&] { model->reportImporterError(QStringLiteral("A")); }, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(model->task()->repeatsLastError(), s.repeats);
    }
}

// Checks only the fixed parts of the line, its start and the build label, because the version and
// build values vary between systems.
TEST_F(VessaPageModelState, TheVersionLineNamesThisSystem) {
    const QString line = makeModel()->versionLine();
    EXPECT_TRUE(line.startsWith("Linux ")) << line.toStdString();
    EXPECT_TRUE(line.contains(" · build ")) << line.toStdString();
}

}  // namespace
}  // namespace kestrune
