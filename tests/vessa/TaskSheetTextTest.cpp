/*
 * Pins the wording and choices of the sheet that follows a task from confirmation through running
 * to done. Small task values are built by hand and passed to text functions, which pick a button,
 * a counter, an outcome or a result line from the task's kind, stage and counts. Much of it
 * concerns precedence: which condition wins when several hold at once. Texts are compared exactly,
 * so any change of wording has to be made here too.
 */
#include "vessa/VessaTaskSheetText.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Entries are numbered from 1, so the last row shown carries the same number as the count of rows.
std::vector<std::string> entries(std::size_t count) {
    std::vector<std::string> list;
    for (std::size_t i = 1; i <= count; ++i) list.push_back("line " + std::to_string(i));
    return list;
}

// Only itemCount is set, not total. Tests of the counter and the result line have to set total
// themselves.
VessaTask taskOf(VessaTaskKind kind, std::int64_t itemCount) {
    VessaTask task;
    task.kind = kind;
    task.stage = VessaTaskStage::confirm;
    task.itemCount = itemCount;
    return task;
}

}  // namespace

TEST(TaskSheetText, ShortListShowsTenAndCountsTheRest) {
    struct Case {
        std::size_t count;
        std::size_t rows;
        std::optional<std::string> more;
    };
    // The limit itself is the edge to watch: 10 entries fit without an extra row, while 11 give
    // ten rows and "1 more".
    const std::vector<Case> cases = {
        {0, 0, std::nullopt},
        {1, 1, std::nullopt},
        {10, 10, std::nullopt},
        {11, 10, "…and 1 more item(s)."},
        {25, 10, "…and 15 more item(s)."},
    };
    for (const auto& c : cases) {
        const VessaShortList list = VessaTaskSheetText::shortList(entries(c.count));
        EXPECT_EQ(list.rows.size(), c.rows) << c.count;
        EXPECT_EQ(list.moreRow, c.more) << c.count;
        if (!list.rows.empty()) {
            EXPECT_EQ(list.rows.front(), "line 1");
            // Checking the last row as well as the first shows that the list is cut at the end and
            // keeps its order.
            EXPECT_EQ(list.rows.back(), "line " + std::to_string(c.rows));
        }
    }
}

TEST(TaskSheetText, StartButtonByKindAccessAndFolder) {
    using K = VessaTaskKind;
    using B = VessaStartButton;
    struct Case {
        K kind;
        std::int64_t items;
        bool access;
        bool folder;
        B expected;
    };
    // An empty task has no start button whatever else is granted. Otherwise a restore looks just
    // at Photos access, and the other two kinds just at the output folder. The rows set the unused
    // flag to false to show that it is ignored.
    const std::vector<Case> cases = {
        {K::vessaToPhotos, 2, false, true, B::allowPhotosAccessAndStart},
        {K::vessaToPhotos, 2, true, false, B::start},  // a restore needs no output folder
        {K::liveToVessa, 2, true, false, B::chooseOutputFolderAndStart},
        {K::liveToVessa, 2, false, true, B::start},  // a pack run asks Photos itself
        {K::pairToVessa, 1, false, false, B::chooseOutputFolderAndStart},
        {K::pairToVessa, 1, false, true, B::start},
        {K::pairToVessa, 0, true, true, B::none},  // only Cancel
        {K::vessaToPhotos, 0, true, true, B::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VessaTaskSheetText::startButton(taskOf(c.kind, c.items), c.access, c.folder), c.expected)
            << VessaTaskSheetText::title(c.kind) << " items " << c.items << " access " << c.access << " folder "
            << c.folder;
    }
    EXPECT_EQ(VessaTaskSheetText::startButtonTitle(B::allowPhotosAccessAndStart), "Allow Photos Access & Start");
    EXPECT_EQ(VessaTaskSheetText::startButtonTitle(B::chooseOutputFolderAndStart), "Choose Output Folder & Start");
    EXPECT_EQ(VessaTaskSheetText::startButtonTitle(B::start), "Start");
}

TEST(TaskSheetText, ConfirmTexts) {
    VessaTask pairs = taskOf(VessaTaskKind::pairToVessa, 0);
    // Before a scan exists there is nothing to count, so a pair task shows an empty text and no
    // footer, which differs from a scan that found no pairs.
    EXPECT_EQ(VessaTaskSheetText::itemsText(pairs), "");
    EXPECT_FALSE(VessaTaskSheetText::confirmFooter(pairs));
    pairs.pairScan = FinderLivePhotoBatchScan{3, {}, {"x: no identifier"}};
    EXPECT_EQ(VessaTaskSheetText::itemsText(pairs), "3 media file(s) · 0 pair(s) ready · 1 skipped");
    EXPECT_EQ(VessaTaskSheetText::confirmFooter(pairs), "Batch pack found no valid Live Photo pairs.");
    // One default pair is enough to switch the footer. The task's itemCount is still 0, so the
    // choice depends on the scan's pair list.
    pairs.pairScan->pairs.resize(1);
    EXPECT_EQ(VessaTaskSheetText::confirmFooter(pairs),
              "Each matched Live Photo pair will be written as one verified .vessa archive.");

    EXPECT_EQ(VessaTaskSheetText::itemsText(taskOf(VessaTaskKind::liveToVessa, 3)), "3 Live Photo(s)");
    EXPECT_FALSE(VessaTaskSheetText::confirmFooter(taskOf(VessaTaskKind::liveToVessa, 3)));
    EXPECT_EQ(VessaTaskSheetText::itemsText(taskOf(VessaTaskKind::vessaToPhotos, 2)), "2 .vessa");
    EXPECT_EQ(VessaTaskSheetText::confirmFooter(taskOf(VessaTaskKind::vessaToPhotos, 2)),
              "Each imported photo and video is read back from Photos and checked against the archive's SHA-256.");
}

TEST(TaskSheetText, RunningAndDoneTexts) {
    VessaTask task = taskOf(VessaTaskKind::liveToVessa, 3);
    // The counter names the item being worked on, which is current + 1 capped at total. So 2 of 3
    // finished shows 3 / 3, and so does 3 of 3, instead of 4 / 3. The cap also makes an empty run
    // read 0 / 0.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> counters = {
        {0, 0, "0 / 0"}, {0, 3, "1 / 3"}, {2, 3, "3 / 3"}, {3, 3, "3 / 3"}};
    for (const auto& [current, total, expected] : counters) {
        task.current = current;
        task.total = total;
        EXPECT_EQ(VessaTaskSheetText::counterText(task), expected);
    }
    task.succeeded = 2;
    task.failed = 1;
    task.skipped = 4;
    EXPECT_EQ(VessaTaskSheetText::tallyText(task), "Succeeded 2 · Failed 1 · Skipped 4");

    using O = VessaDoneOutcome;
    struct Case {
        bool error;
        bool stopped;
        std::int64_t failed;
        O expected;
    };
    // An error outranks a stop, and a stop outranks failures: the second case has two failed items
    // and still counts as stopped. Failures decide only between the two finished outcomes.
    for (const Case& c : {Case{true, true, 0, O::couldNotFinish}, Case{false, true, 2, O::stopped},
                          Case{false, false, 0, O::finished}, Case{false, false, 1, O::finishedWithFailures}}) {
        VessaTask done = task;
        done.stage = VessaTaskStage::done;
        if (c.error) done.error = "IO_FAILURE: x";
        done.stopped = c.stopped;
        done.failed = c.failed;
        EXPECT_EQ(VessaTaskSheetText::doneOutcome(done), c.expected);
    }
    EXPECT_EQ(VessaTaskSheetText::doneOutcomeTitle(O::couldNotFinish), "Could not finish");
    // The title stays a plain "Finished" even with failures.
    EXPECT_EQ(VessaTaskSheetText::doneOutcomeTitle(O::finishedWithFailures), "Finished");

}

TEST(TaskSheetText, TheResultLineNeverClaimsSuccessBesideAFailure) {
    const std::string imported = "Imported into Photos; photo and video SHA-256 match the archive.";
    const std::string damaged = "Damaged.vessa: Could not open .vessa: archive verification failed";
    struct Case {
        const char* name;
        VessaTaskKind kind;
        std::int64_t total, succeeded, failed;
        std::vector<std::string> details;
        std::optional<std::string> folder;
        std::optional<std::string> expected;
    };
    const auto restore = VessaTaskKind::vessaToPhotos;
    const auto pack = VessaTaskKind::liveToVessa;
    // For a restore, any failure replaces the success sentence with the first failure's line;
    // three failures show that line and "2 more". For a pack, saved files are reported if a folder
    // is known, even when some items failed. The last row has a success count but a total of 0,
    // and the total wins.
    const std::vector<Case> cases = {
        {"restore, all passed", restore, 2, 2, 0, {}, std::nullopt, imported},
        {"restore, the only item failed", restore, 1, 0, 1, {damaged}, std::nullopt, damaged},
        {"restore, one of three failed", restore, 3, 2, 1, {damaged}, std::nullopt, damaged},
        {"restore, three failed", restore, 3, 0, 3, {damaged, "b.vessa: x", "c.vessa: y"}, std::nullopt,
         damaged + " (and 2 more under Details)"},
        {"restore stopped before any item ended", restore, 3, 0, 0, {}, std::nullopt, std::nullopt},
        {"restore of nothing", restore, 0, 0, 0, {}, std::nullopt, std::nullopt},
        {"pack, some saved", pack, 3, 2, 1, {"IMG_0002.HEIC: failed"}, "Out", "Saved to Out"},
        {"pack without a folder", pack, 3, 3, 0, {}, std::nullopt, std::nullopt},
        {"pack, nothing saved", pack, 3, 0, 3, {"a: x", "b: y", "c: z"}, "Out", std::nullopt},
        {"pack of nothing", pack, 0, 1, 0, {}, "Out", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VessaTask task = taskOf(c.kind, c.total);
        task.stage = VessaTaskStage::done;
        task.total = c.total;
        task.succeeded = c.succeeded;
        task.failed = c.failed;
        task.details = c.details;
        EXPECT_EQ(VessaTaskSheetText::resultLine(task, c.folder), c.expected);
        // A pack with failures is not marked as a failure line, since its line says where the
        // saved files went.
        EXPECT_EQ(VessaTaskSheetText::resultLineIsFailure(task), c.kind == restore && c.total > 0 && c.failed > 0);
    }

    // The run's failures follow what the preparation found.
    VessaTask pairs = taskOf(VessaTaskKind::pairToVessa, 2);
    // Of three lines just one is a failure, so the expected line is at index 3 - 1 = 2. Taking the
    // first line would show a scan issue as if the run had failed on it.
    pairs.details = {"issue 1", "issue 2", "IMG_0001.HEIC + IMG_0001.MOV: failed"};
    pairs.failed = 1;
    EXPECT_EQ(VessaTaskSheetText::failureLine(pairs), "IMG_0001.HEIC + IMG_0001.MOV: failed");
    // The details are unchanged, so this shows that a zero failure count, not an empty list, is
    // what suppresses the line.
    pairs.failed = 0;
    EXPECT_FALSE(VessaTaskSheetText::failureLine(pairs));
}
