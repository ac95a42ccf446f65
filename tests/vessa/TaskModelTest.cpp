/*
 * Checks the bookkeeping of a running task: its progress value, its counts of finished items and
 * its list of detail lines. Item results raise a count and, on failure, append a line, while a
 * fraction tracks the item in progress. Progress reports carry the run and item they came from,
 * and those that no longer match the task's state are dropped. The helpers that take an optional
 * task must cope with there being none.
 */
#include "vessa/VessaTask.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Counts and current are left at their defaults; the tests set what they need on top. The total is
// stored twice, as itemCount and as total, so that both agree at the start.
VessaTask runningTask(std::int64_t total) {
    VessaTask task;
    task.kind = VessaTaskKind::pairToVessa;
    task.stage = VessaTaskStage::running;
    task.sourceLabel = "Files";
    task.itemCount = total;
    task.total = total;
    return task;
}

}  // namespace

TEST(WorkspaceTask, ProgressIsCappedAndZeroWithoutItems) {
    struct Case {
        std::int64_t current;
        double itemFraction;
        std::int64_t total;
        double expected;
    };
    // The expected value is (current + itemFraction) / total, capped at 1. One finished item and
    // half of the next give 1.5 / 4 = 0.375. A total of zero or less yields 0 before any division.
    const std::vector<Case> cases = {
        {0, 0.0, 0, 0.0},     // nothing to do
        {3, 0.7, 0, 0.0},     // whatever current and fraction say
        {0, 0.0, 4, 0.0},     // first item not begun
        {1, 0.0, 4, 0.25},    // one finished of four
        {1, 0.5, 4, 0.375},   // half through the second
        {3, 1.0, 4, 1.0},     // last item at its end
        {4, 0.0, 4, 1.0},     // all finished
        {4, 0.9, 4, 1.0},     // a fraction past the end is capped
        {0, 1.5, 1, 1.0},     // a fraction above 1 is capped in the bar only
        {-1, 0.0, -3, 0.0},   // a negative total shows nothing
    };
    for (const auto& c : cases) {
        VessaTask task = runningTask(c.total);
        task.current = c.current;
        task.itemFraction = c.itemFraction;
        EXPECT_DOUBLE_EQ(task.progressFraction(), c.expected)
            << "current " << c.current << " fraction " << c.itemFraction << " total " << c.total;
    }
}

TEST(WorkspaceTask, ItemResultsCountAndDescribeFailures) {
    VessaTask task = runningTask(4);
    // A message passed along with a success is discarded: the details below hold lines for the two
    // failures and none for IMG_1.
    task.recordItemResult(true, "IMG_1.HEIC + IMG_1.MOV", std::string("ignored"));
    // A failure without a message gets the default text, so its detail line still says something
    // after the colon.
    task.recordItemResult(false, "IMG_2.HEIC + IMG_2.MOV");
    task.recordItemResult(false, "IMG_3.HEIC + IMG_3.MOV", std::string("ARCHIVE_CORRUPTED: bad"));
    EXPECT_EQ(task.succeeded, 1);
    EXPECT_EQ(task.failed, 2);
    EXPECT_EQ(task.details, (std::vector<std::string>{"IMG_2.HEIC + IMG_2.MOV: Archive verification failed.",
                                                      "IMG_3.HEIC + IMG_3.MOV: ARCHIVE_CORRUPTED: bad"}));

    // The stored fraction is not clamped. The cap belongs to progressFraction, so this reads back
    // 1.5.
    task.setItemFraction(1.5);
    EXPECT_EQ(task.itemFraction, 1.5);

    std::optional<VessaTask> none;
    // With no task the free functions do nothing; in particular they must not create one.
    recordItemResult(none, false, "x");
    setItemFraction(none, 0.5);
    EXPECT_FALSE(none.has_value());
}

TEST(WorkspaceTask, PairRunKeepsScanIssuesBeforeItsOwnLines) {
    // Three pairing issues, two pairs of which the second fails.
    VessaTask task = runningTask(2);
    task.pairScan = FinderLivePhotoBatchScan{5, {}, {"a.HEIC: no identifier", "b.MOV: no identifier", "c.JPG: alone"}};
    // Skipped counts the scan's issues, 3 here, and recording results later must leave it alone.
    task.skipped = static_cast<std::int64_t>(task.pairScan->issues.size());
    task.details = task.pairScan->issues;
    task.recordItemResult(true, "IMG_1.HEIC + IMG_1.MOV");
    task.recordItemResult(false, "IMG_2.HEIC + IMG_2.MOV", std::string("Could not open .vessa: archive verification failed"));
    EXPECT_EQ(task.skipped, 3);
    EXPECT_EQ(task.succeeded, 1);
    EXPECT_EQ(task.failed, 1);
    // Three scan issues plus one failure make four lines, as the successful pair adds none. The
    // failure is appended, so it lands at index 3 and the issues keep their places.
    ASSERT_EQ(task.details.size(), 4u);
    EXPECT_EQ(task.details[0], "a.HEIC: no identifier");
    EXPECT_EQ(task.details[3], "IMG_2.HEIC + IMG_2.MOV: Could not open .vessa: archive verification failed");
}

TEST(WorkspaceTask, LateProgressOfAnEndedItemOrRunIsDropped) {
    struct Case {
        const char* what;
        VessaTaskStage stage;
        std::int64_t current;
        VessaProgressOrigin origin;
        bool applied;
    };
    constexpr std::uint64_t run = 7;
    // An update counts only if the stage is running, the run number matches and the item index
    // equals current. Current is the index of the item in progress, so once item 1 has ended
    // current is 2 and a late report for item 1 no longer matches.
    const std::vector<Case> cases = {
        {"the item in progress", VessaTaskStage::running, 1, {run, 1}, true},
        {"the item before, already ended", VessaTaskStage::running, 2, {run, 1}, false},
        {"an item not begun", VessaTaskStage::running, 1, {run, 2}, false},
        {"the last item after it ended", VessaTaskStage::running, 3, {run, 2}, false},
        {"an earlier run of the same index", VessaTaskStage::running, 1, {run - 1, 1}, false},
        {"a run that has ended", VessaTaskStage::done, 1, {run, 1}, false},
        {"a task waiting for confirmation", VessaTaskStage::confirm, 0, {run, 0}, false},
    };
    for (const auto& c : cases) {
        std::optional<VessaTask> task = runningTask(3);
        task->stage = c.stage;
        task->current = c.current;
        task->itemFraction = 0;
        EXPECT_EQ(applyItemFraction(task, 0.4, c.origin, run), c.applied) << c.what;
        // The fraction is checked along with the return value, so an update reported as dropped
        // but still written would be caught.
        EXPECT_EQ(task->itemFraction, c.applied ? 0.4 : 0.0) << c.what;
    }
    // Index 0 of the current run would match a fresh running task, so the refusal here comes from
    // the missing task alone.
    std::optional<VessaTask> none;
    EXPECT_FALSE(applyItemFraction(none, 0.4, {run, 0}, run));
}
