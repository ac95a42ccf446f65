// The archive tab's batch runs without any window: each run works on a worker task as the view
// model starts it, and its posts are applied here, on the test's thread, in the order they came.
#include "livephoto/LivePhotoAssetReader.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/files/SafeFile.hpp"
#include "support/FifoHangGuard.hpp"
#include "support/FileModes.hpp"
#include "support/OtherFileSystemFolder.hpp"
#include "support/ScopedUmask.hpp"
#include "support/TestGate.hpp"
#include "support/WorkspaceFixture.hpp"
#include "vessa/VessaBatchRun.hpp"
#include "vessa/VessaTaskSheetText.hpp"
#include "vessa/VessaWorkDirectories.hpp"
#include "vessa/VessaErrors.hpp"
#include "vessa/VessaWindowFolders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

// Plays the view model's part: holds the task, applies each post to it and writes down what
// changed, one line per post.
class BatchRuns : public WorkspaceFixture, public VessaBatchRun::Output {
protected:
    static constexpr std::uint64_t kGeneration = 3;

    // One progress report as it was applied. Reports are kept apart from the trace, so a trace can
    // be compared line by line however many reports a run sends.
    struct Report {
        double fraction;
        VessaProgressOrigin origin;
        // Whether the archive was already in the output folder when the report came.
        bool published;
    };

    // The task is copied before the change so that the trace shows what the post altered, not what
    // it set: writing an equal value is recorded as "nothing".
    void changeTask(const std::function<void(VessaTask&)>& change) override {
        if (!task) return;
        const VessaTask before = *task;
        change(*task);
        trace.push_back(describeChange(before, *task));
    }
    void itemProgress(double fraction, const VessaProgressOrigin& origin) override {
        // The folder is looked at when the report is applied, which can be later than when the
        // worker sent it. Without a watched path the last field is false.
        reports.push_back({fraction, origin, watchedOutput && fs::exists(*watchedOutput)});
        applyItemFraction(task, fraction, origin, kGeneration);
    }
    // Clears the list alone. The kept archive and the staging folder of an earlier run stay until
    // a new post replaces them.
    void clearOutputs() override {
        outputs.clear();
        trace.push_back("outputs cleared");
    }
    // Remembered beyond the end of the run: tests check that the folder is gone, and the next
    // packing run gets it as its previous staging.
    void setOutputStaging(const fs::path& folder) override {
        staging = folder;
        trace.push_back("staging");
    }
    void addOutput(const fs::path& published, const std::optional<fs::path>& kept) override {
        outputs.push_back(published);
        // Overwritten by each output, also with nothing, so after several outputs it tells about
        // the last one.
        keptArchive = kept;
        trace.push_back("output " + published.filename().string() + (kept ? " kept" : ""));
    }

    // What a post changed, by field: "current 0, currentName IMG_0001.HEIC".
    static std::string describeChange(const VessaTask& before, const VessaTask& after) {
        std::vector<std::string> parts;
        if (before.stage != after.stage) parts.push_back("stage " + std::to_string(static_cast<int>(after.stage)));
        if (before.current != after.current) parts.push_back("current " + std::to_string(after.current));
        if (before.currentName != after.currentName) parts.push_back("currentName " + after.currentName.value_or("-"));
        // std::to_string writes six decimals, so a fraction set back to zero reads "itemFraction
        // 0.000000" in the trace.
        if (before.itemFraction != after.itemFraction) parts.push_back("itemFraction " + std::to_string(after.itemFraction));
        if (before.succeeded != after.succeeded) parts.push_back("succeeded " + std::to_string(after.succeeded));
        if (before.failed != after.failed) parts.push_back("failed " + std::to_string(after.failed));
        // Writes the newest detail alone, which fits posts that append one detail at a time.
        if (before.details != after.details) parts.push_back("detail " + after.details.back());
        if (before.stopped != after.stopped) parts.push_back("stopped");
        if (before.error != after.error) parts.push_back("error " + after.error.value_or("-"));
        std::string line;
        for (const auto& part : parts) line += (line.empty() ? "" : ", ") + part;
        return line.empty() ? "nothing" : line;
    }

    // How the run as a whole ended. Items that fail are counted in the task and the run still ends
    // as finished; failed means that an error came out of the run itself.
    enum class Ending { finished, failed, stopped };

    // Runs `body` as the view model's runner does: begun and finished on this thread, the run on
    // a worker task whose posts are applied here as they come. `duringRun` gets the worker at
    // each turn (to stop it).
    Ending run(VessaTaskKind kind, std::int64_t total,
               const std::function<void(VessaBatchRun&)>& body,
               const std::function<void(Task<void>&)>& duringRun = {}) {
        // A fresh task for each run, so no counts or details carry over when a test runs several
        // in a row.
        task.emplace();
        task->kind = kind;
        task->stage = VessaTaskStage::confirm;
        task->itemCount = total;
        VessaBatchRun::begin(*this, total, "phase");
        // Drops what begin wrote, so a trace starts with the first post of the run itself. What
        // finish changes is still recorded, since nothing clears the trace after that.
        trace.clear();
        Task<void> worker([&] {
            VessaBatchRun batch(library, folders, *this, main, main, kGeneration);
            body(batch);
        });
        // Posts are applied while the worker is still busy, which lets duringRun see the task and
        // the staging folder in mid-run. It is called again at each turn, so a callback that acts
        // once has to remember that it did.
        EXPECT_TRUE(main.runUntil([&] {
            if (duringRun) duringRun(worker);
            return worker.isDone();
        }, kHangGuard));
        // The worker can be done while its last posts still wait in the queue. They must be
        // applied before finish, or the task would be closed first and changed afterwards.
        main.drain();
        std::optional<std::string> error;
        bool stopped = false;
        try {
            // Rethrows here whatever ended the worker, so the handlers below can sort it into
            // stopped or failed.
            worker.value();
        } catch (const CancellationError&) {
            stopped = true;
        } catch (...) {
            // Work that is cancelled may also break off with some other error. Once the worker was
            // cancelled, that error counts as the stop and its text is not reported.
            if (worker.isCancelled()) {
                stopped = true;
            } else {
                error = localizedDescription(std::current_exception());
            }
        }
        // Reached on each way out, with the error empty after a normal end or a stop.
        VessaBatchRun::finish(*this, error, stopped);
        return stopped ? Ending::stopped : error ? Ending::failed : Ending::finished;
    }

    Ending packLivePhotos(const std::vector<std::string>& ids, const fs::path& folder,
                          const std::function<void(Task<void>&)>& duringRun = {},
                          std::optional<VessaBrowsingStore> store = std::nullopt) {
        VessaBatchRun::LivePhotos live;
        // Fetched one by one so the assets stand in the order of the ids, which the tests rely on
        // for names and item numbers. Each id must exist in the library, because front() needs a
        // result.
        for (const auto& id : ids) {
            const auto fetched = folderLibrary.fetchAssets({id});
            live.assets.push_back(LivePhotoAssetReader::livePhotoAsset(folderLibrary, fetched.front()));
        }
        live.outputFolder = folder;
        live.previousStaging = staging;
        live.store = std::move(store);
        // The body refers to the local batch description. That holds because run takes the
        // worker's result before it returns.
        return run(VessaTaskKind::liveToVessa, static_cast<std::int64_t>(ids.size()),
                   [&](VessaBatchRun& batch) { batch.packLivePhotos(live); }, duringRun);
    }

    Ending packPairs(const std::vector<std::pair<fs::path, fs::path>>& files, const fs::path& folder) {
        VessaBatchRun::Pairs pairs;
        for (const auto& [photo, movie] : files) {
            FinderLivePhotoPair pair;
            pair.photoURL = photo;
            pair.videoURL = movie;
            // The types are fixed and not read from the names, so pairs given here need a HEIC
            // photo and a QuickTime movie.
            pair.photoTypeIdentifier = "public.heic";
            pair.videoTypeIdentifier = "com.apple.quicktime-movie";
            pairs.pairs.push_back(pair);
        }
        pairs.outputFolder = folder;
        pairs.previousStaging = staging;
        return run(VessaTaskKind::pairToVessa, static_cast<std::int64_t>(files.size()),
                   [&](VessaBatchRun& batch) { batch.packPairs(pairs); });
    }

    Ending restore(const std::vector<fs::path>& files, const std::function<void(Task<void>&)>& duringRun = {}) {
        VessaBatchRun::Restores restores{files, std::nullopt};
        return run(VessaTaskKind::vessaToPhotos, static_cast<std::int64_t>(files.size()),
                   [&](VessaBatchRun& batch) { batch.restoreArchives(restores); }, duringRun);
    }

    QueueMainExecutor main;
    VessaWindowFolders folders;
    std::optional<VessaTask> task;
    std::vector<std::string> trace;
    std::vector<Report> reports;
    // Set it before the run to have each report note whether this file existed yet.
    std::optional<fs::path> watchedOutput;
    std::vector<fs::path> outputs;
    std::optional<fs::path> keptArchive;
    std::optional<fs::path> staging;
};

TEST_F(BatchRuns, EachChangeIsItsOwnPostInTheOrderTheRunMakesIt) {
    const auto good = writePair(roots.root() / "picked", "IMG_0001");
    const auto broken = writePair(roots.root() / "picked", "IMG_0002");
    // The photo stays and its movie goes, so the second pair fails as an item while the run goes
    // on.
    fs::remove(broken.second);
    ASSERT_EQ(packPairs({good, broken}, outputFolder), Ending::finished);
    // The reason after the names is not fixed here, so the text is taken from the task, checked by
    // its start and then put into the expected trace.
    const std::string missing = task->details.at(0);
    EXPECT_EQ(missing.rfind("IMG_0002.HEIC + IMG_0002.MOV: ", 0), 0u) << missing;
    // Moving on resets the item's fraction, and the trace shows that only where it had moved. The
    // first item had progress, hence "current 1, itemFraction 0.000000"; the second failed with
    // its fraction still at zero, hence plain "current 2".
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "outputs cleared",
                         "staging",
                         "currentName IMG_0001.HEIC + IMG_0001.MOV",
                         "output IMG_0001.vessa",
                         "succeeded 1",
                         "current 1, itemFraction 0.000000",
                         "currentName IMG_0002.HEIC + IMG_0002.MOV",
                         "failed 1",
                         "detail " + missing,
                         "current 2",
                         "stage 3",
                         "currentName -",
                     }));
    EXPECT_EQ(VessaTaskSheetText::tallyText(*task), "Succeeded 1 · Failed 1 · Skipped 0");
    EXPECT_EQ(VessaTaskSheetText::doneOutcome(*task), VessaDoneOutcome::finishedWithFailures);
    EXPECT_EQ(outputs, std::vector<fs::path>{outputFolder / "IMG_0001.vessa"});
    for (const Report& report : reports) EXPECT_EQ(report.origin.runGeneration, kGeneration);
    ASSERT_FALSE(reports.empty());
    // Items count from zero, so the first report belongs to index 0 while the task's current is
    // still 0.
    EXPECT_EQ(reports.front().origin.itemIndex, 0);
}

TEST_F(BatchRuns, EqualNamesGetNumberedAndAFileInTheOutputFolderIsNeverTouched) {
    const std::string first = addLivePhoto("IMG_0001.HEIC");
    const std::string second = addLivePhoto("IMG_0001.HEIC");
    // Takes the plain name before the run starts. The first Live Photo therefore becomes
    // IMG_0001-2 and the second IMG_0001-3, and the bytes "mine" must survive.
    writeFile(outputFolder / "IMG_0001.vessa", "mine");
    ASSERT_EQ(packLivePhotos({first, second}, outputFolder), Ending::finished);
    EXPECT_EQ(task->succeeded, 2);
    EXPECT_EQ(names(outputFolder), (std::vector<std::string>{"IMG_0001-2.vessa", "IMG_0001-3.vessa", "IMG_0001.vessa"}));
    EXPECT_EQ(readFile(outputFolder / "IMG_0001.vessa"), std::vector<std::uint8_t>({'m', 'i', 'n', 'e'}));
    // Several Live Photos are moved out of the run's folder: what is listed is in the output folder.
    EXPECT_EQ(outputs, (std::vector<fs::path>{outputFolder / "IMG_0001-2.vessa", outputFolder / "IMG_0001-3.vessa"}));
    // With more than one Live Photo no private copy is kept, even as the second of two outputs.
    EXPECT_FALSE(keptArchive);
    ASSERT_TRUE(staging);
    EXPECT_FALSE(fs::exists(*staging));

    // Pairs of one base name, from different folders, likewise; their archives are the user's files.
    const fs::path pairsOut = roots.root() / "Pairs";
    // Names are numbered per output folder: in this empty one the first pair gets the plain name
    // and the second gets "-2".
    fs::create_directories(pairsOut);
    const auto a = writePair(roots.root() / "A", "IMG_0001");
    const auto b = writePair(roots.root() / "B" / "nested", "IMG_0001");
    // The staging folder of the run above, already removed, is handed on as the previous one, so
    // this also covers a previous folder that no longer exists.
    ASSERT_EQ(packPairs({a, b}, pairsOut), Ending::finished);
    EXPECT_EQ(task->succeeded, 2);
    // Here "-2" comes first because "-" sorts before ".". The outputs below are in the order they
    // were finished, with the plain name first.
    EXPECT_EQ(names(pairsOut), (std::vector<std::string>{"IMG_0001-2.vessa", "IMG_0001.vessa"}));
    for (const auto& name : names(pairsOut)) expectVerifies(pairsOut / name);
    EXPECT_EQ(outputs, (std::vector<fs::path>{pairsOut / "IMG_0001.vessa", pairsOut / "IMG_0001-2.vessa"}));
    // The mode any ordinary new file would get, worked out from the umask in force, so the check
    // holds whatever umask the tests run under.
    for (const auto& archive : outputs) EXPECT_EQ(modeOf(archive), permissionsUnderUmask(0666));
    EXPECT_FALSE(fs::exists(*staging));
}

TEST_F(BatchRuns, OneLivePhotoIsKeptPrivatelyAndCopiedForTheUser) {
    // Fixes the umask so the modes below are known numbers: 0666 without 022 is 0644 for the
    // user's copy, while the kept one has to be 0600.
    const ScopedUmask mask(022);
    const std::string id = addLivePhoto("IMG_0001.HEIC");
    const VessaBrowsingStore store("scene-one");
    ASSERT_EQ(packLivePhotos({id}, outputFolder, {}, store), Ending::finished);
    EXPECT_EQ(task->succeeded, 1);
    EXPECT_EQ(task->current, 1);
    EXPECT_FALSE(task->currentName);
    // The finished item's fraction is set back to zero, since current already counts it as 1 of 1.
    EXPECT_EQ(task->itemFraction, 0);
    EXPECT_EQ(names(outputFolder), std::vector<std::string>{"IMG_0001.vessa"});
    expectVerifies(outputFolder / "IMG_0001.vessa");
    EXPECT_EQ(outputs, std::vector<fs::path>{outputFolder / "IMG_0001.vessa"});
    ASSERT_TRUE(keptArchive);
    EXPECT_EQ(keptArchive->parent_path(), store.filesDirectory());
    EXPECT_EQ(modeOf(*keptArchive), 0600u);
    EXPECT_EQ(modeOf(outputFolder / "IMG_0001.vessa"), 0644u);
    expectVerifies(*keptArchive);
    EXPECT_FALSE(fs::exists(*staging));
}

// An archive that cannot reach the output folder waits in the run's own folder, private, and goes
// with the run.
TEST_F(BatchRuns, AnArchiveTheFolderDoesNotTakeWaitsPrivatelyAndGoesWithTheRun) {
    const ScopedUmask mask(022);
    const std::string first = addLivePhoto("IMG_0001.HEIC");
    const std::string second = addLivePhoto("IMG_0002.HEIC");
    TestGate gate;
    // Atomic because the hook runs on the worker while the test's thread goes on applying posts.
    std::atomic<int> writes{0};
    // Each Live Photo reads two resources; the third read is the second Live Photo's photo.
    library.beforeWrite = [&](const AssetResource&) {
        // Holds the worker as the second item begins. By then the first archive is packed and has
        // nowhere to go, so it can be looked at in the staging folder.
        if (++writes == 3) gate.pass();
    };
    // Never created, and the last check makes sure the run does not create it either.
    const fs::path folder = roots.root() / "Gone";
    std::vector<std::string> waiting;
    const Ending ending = packLivePhotos({first, second}, folder, [&](Task<void>&) {
        // Waits for three things: the folder was not looked at yet, the staging post has arrived,
        // and the worker stands at the gate. The zero timeout only asks, because blocking here
        // would keep further posts from being applied.
        if (!waiting.empty() || !staging || !gate.waitForArrivals(1, std::chrono::milliseconds(0))) return;
        waiting = names(*staging);
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_TRUE(waiting.front().starts_with("IMG_0001-")) << waiting.front();
        // Under umask 022 an ordinary file would be 0644, so 0600 shows that the run restricts the
        // waiting archive itself.
        EXPECT_EQ(modeOf(*staging / waiting.front()), 0600u);
        gate.release();
    });
    ASSERT_EQ(ending, Ending::finished);
    // Proves that the callback really saw the waiting archive; otherwise its checks could have
    // been passed over unnoticed.
    EXPECT_EQ(waiting.size(), 1u);
    EXPECT_EQ(task->failed, 2);
    EXPECT_FALSE(fs::exists(*staging));
    EXPECT_FALSE(fs::exists(folder));
}

// A stop ends the run where it is, in the first item, between items or inside a later one: what
// was finished stays, nothing is half written, and the run keeps nothing of its own.
TEST_F(BatchRuns, AStopEndsTheRunStoppedWithNothingHalfWritten) {
    std::vector<std::string> ids;
    for (int i = 1; i <= 5; ++i) ids.push_back(addLivePhoto("IMG_000" + std::to_string(i) + ".HEIC"));
    struct Case {
        const char* what;
        // Each Live Photo reads two resources; the stop comes at this read.
        int read;
        std::int64_t finished;
    };
    // Items one and two use reads 1 to 4, so read 5 is the third item's photo and read 6 its
    // movie. Both leave two finished items, and read 1 leaves none.
    const Case cases[] = {
        {"in the first item", 1, 0},
        {"in the third of five", 5, 2},
        {"in the third item's movie", 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so that archives of an earlier case do not push the names on to
        // "-2".
        const fs::path folder = roots.root() / ("Stopped " + std::to_string(c.read));
        fs::create_directories(folder);
        TestGate gate;
        std::atomic<int> writes{0};
        library.beforeWrite = [&](const AssetResource&) {
            if (++writes == c.read) gate.pass();
        };
        bool stopped = false;
        // The item after the finished ones: with two finished this is IMG_0003.HEIC.
        const std::string stoppedIn = "IMG_000" + std::to_string(c.finished + 1) + ".HEIC";
        const Ending ending = packLivePhotos(ids, folder, [&](Task<void>& worker) {
            // The item's start can still be on its way when the read arrives at the gate.
            if (stopped || !gate.waitForArrivals(1, std::chrono::milliseconds(0)) || task->current != c.finished ||
                task->currentName != stoppedIn) {
                return;
            }
            // Cancelled before the gate opens. The other way round, the worker could finish the
            // item before it noticed the stop.
            worker.cancel();
            gate.release();
            stopped = true;
        });
        // The hook refers to this pass's gate and counter, so it is taken out before they go out
        // of scope.
        library.beforeWrite = nullptr;
        ASSERT_EQ(ending, Ending::stopped);
        EXPECT_TRUE(task->stopped);
        EXPECT_FALSE(task->error);
        // The interrupted item counts neither as done nor as failed: stopping in the third of five
        // leaves current and succeeded at 2 and failed at 0.
        EXPECT_EQ(task->current, c.finished);
        EXPECT_EQ(task->succeeded, c.finished);
        EXPECT_EQ(task->failed, 0);
        EXPECT_FALSE(task->currentName);
        EXPECT_EQ(task->itemFraction, 0);
        EXPECT_EQ(VessaTaskSheetText::doneOutcomeTitle(VessaTaskSheetText::doneOutcome(*task)), "Stopped");
        std::vector<std::string> made;
        std::vector<fs::path> listed;
        for (std::int64_t i = 1; i <= c.finished; ++i) {
            made.push_back("IMG_000" + std::to_string(i) + ".vessa");
            listed.push_back(folder / made.back());
        }
        EXPECT_EQ(names(folder), made);
        // The fixture's list holds this case's archives alone, because each run clears the outputs
        // when it starts.
        EXPECT_EQ(outputs, listed);
        EXPECT_FALSE(fs::exists(*staging));
    }
}

TEST_F(BatchRuns, AnOutputFolderThatIsGoneOrReadOnlyFailsEachItemAndLeavesNothing) {
    const std::string first = addLivePhoto("IMG_0001.HEIC");
    const std::string second = addLivePhoto("IMG_0002.HEIC");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
    };
    std::vector<Case> cases = {{"vanished", [](const fs::path& folder) { fs::remove_all(folder); }}};
    // Root may write into a folder without write permission, so the read-only case would not fail
    // there and is left out.
    if (::geteuid() != 0) {
        cases.push_back({"read-only", [](const fs::path& folder) {
                             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                         }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is named after the case, and that name is what the failure text has to
        // mention, as in "Could not write to vanished: ".
        const fs::path folder = roots.root() / c.what;
        fs::create_directories(folder);
        c.spoil(folder);
        ASSERT_EQ(packLivePhotos({first, second}, folder), Ending::finished);
        EXPECT_EQ(task->failed, 2);
        EXPECT_EQ(task->succeeded, 0);
        ASSERT_EQ(task->details.size(), 2u);
        // The system's reason stands in the middle and differs between the cases, so only the
        // start and the end of the text are compared.
        EXPECT_EQ(task->details[0].rfind("IMG_0001.HEIC: Could not write to " + std::string(c.what) + ": ", 0), 0u)
            << task->details[0];
        EXPECT_TRUE(task->details[0].ends_with(" Choose the output folder again.")) << task->details[0];
        EXPECT_TRUE(outputs.empty());
        EXPECT_TRUE(names(folder).empty());
        std::error_code ignored;
        // Gives the owner write permission back so the temporary root can be cleared away. The
        // vanished folder has nothing to change, hence the ignored error.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

// Into a folder on another file system the archive is copied, and the copy counts in the item's
// progress: it never reads complete before the archive is in the folder.
TEST_F(BatchRuns, TheCopyIntoAnotherFileSystemCountsInTheProgress) {
    OtherFileSystemFolder elsewhere(roots.root());
    if (elsewhere.empty()) GTEST_SKIP() << "no second file system here";
    const std::string id = Uuid::random().toString();
    const auto pair = writePair(roots.root() / "picked", "IMG_0001", id, id, 32 << 20);
    const fs::path published = elsewhere.path() / "IMG_0001.vessa";
    watchedOutput = published;
    ASSERT_EQ(packPairs({pair}, elsewhere.path()), Ending::finished);
    EXPECT_EQ(task->succeeded, 1);
    expectVerifies(published);
    ASSERT_FALSE(reports.empty());
    for (const Report& report : reports) {
        EXPECT_EQ(report.origin, (VessaProgressOrigin{kGeneration, 0}));
        // Checked in one direction only. The file can appear between sending a report and applying
        // it, so a fraction below 1 with the archive present is fine, but 1 without it is not.
        if (!report.published) {
            EXPECT_LT(report.fraction, 1.0);
        }
    }
    // Together with the next check: the run does reach 1, and by then the archive is in the
    // folder.
    EXPECT_EQ(reports.back().fraction, 1.0);
    EXPECT_TRUE(reports.back().published);
    EXPECT_EQ(outputs, std::vector<fs::path>{published});
}

TEST_F(BatchRuns, ArchivesAreRestoredAndCheckedWhileADamagedOneFailsAlone) {
    const fs::path folder = roots.root() / "Archives to import";
    const fs::path b2 = makeArchive(folder / "b2.vessa", "IMG_0002");
    const fs::path b5 = makeArchive(folder / "b5.vessa", "IMG_0005");
    const fs::path b10 = makeArchive(folder / "sub" / "b10.VESSA", "IMG_0010");
    // Cut short: the reader refuses it.
    fs::resize_file(b5, fs::file_size(b5) - 100);
    // Taken before the run and compared as a set, so the order in which the library lists its
    // assets does not matter.
    const auto expected = std::set{archiveDigests(b2), archiveDigests(b10)};

    ASSERT_EQ(restore({b2, b5, b10}), Ending::finished);
    EXPECT_EQ(task->succeeded, 2);
    EXPECT_EQ(task->failed, 1);
    ASSERT_EQ(task->details.size(), 1u);
    EXPECT_EQ(task->details.front().rfind("b5.vessa: ", 0), 0u) << task->details.front();
    EXPECT_FALSE(task->error);
    // With a single failure the result line is that item's own detail.
    EXPECT_EQ(VessaTaskSheetText::resultLine(*task, std::nullopt), task->details.front());
    EXPECT_EQ(VessaTaskSheetText::doneOutcome(*task), VessaDoneOutcome::finishedWithFailures);
    EXPECT_EQ(libraryDigests(folderLibrary), expected);
    // The run's work folder and local copies are gone; the picked files are untouched.
    EXPECT_TRUE(names(VessaWorkDirectories::largeFilesRoot() / "BatchImports").empty());
    EXPECT_EQ(names(folder), (std::vector<std::string>{"b2.vessa", "b5.vessa", "sub"}));
    EXPECT_TRUE(outputs.empty());
    // Restoring never announces a staging folder, so the field is still as the fixture made it.
    EXPECT_FALSE(staging);
}

TEST_F(BatchRuns, PickedFilesThatAreNoArchivesOrNoRegularFilesFailWithoutBlocking) {
    const fs::path folder = roots.root() / "picked";
    const fs::path good = makeArchive(folder / "X.VESSA");
    writeFile(folder / "X.zip", "zip");
    ASSERT_EQ(::mkfifo((folder / "pipe.vessa").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.vessa");
    // Starts as failed, so the check after the guarded call passes only if the restore ran through
    // and set it.
    Ending ending = Ending::failed;
    runUnblockingFifos({folder / "pipe.vessa"}, [&] {
        // The good archive comes last: its success shows that the run got past all three bad
        // files.
        ending = restore({folder / "X.zip", folder / "pipe.vessa", folder / "zero.vessa", good});
    });
    ASSERT_EQ(ending, Ending::finished);
    EXPECT_EQ(task->succeeded, 1);
    EXPECT_EQ(task->failed, 3);
    ASSERT_EQ(task->details.size(), 3u);
    // Compared in full, as the text holds no system reason; for the pipe and the link only the
    // leading file name is fixed.
    EXPECT_EQ(task->details[0], "X.zip: Could not open .vessa: file extension is not .vessa");
    EXPECT_EQ(task->details[1].rfind("pipe.vessa: ", 0), 0u);
    EXPECT_EQ(task->details[2].rfind("zero.vessa: ", 0), 0u);
    EXPECT_EQ(folderLibrary.fetchAllAssets().size(), 1u);
    EXPECT_TRUE(names(VessaWorkDirectories::largeFilesRoot() / "BatchImports").empty());
}

}  // namespace
}  // namespace kestrune
