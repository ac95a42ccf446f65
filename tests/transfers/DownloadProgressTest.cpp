// The stage texts of an original download reach the main thread in order, with transfer reports
// bounded: a post only for a new whole percentage and at most one per interval on the injected
// clock, one waiting post at most with the newest value, the last value shown before the next
// stage, none after it began.
#include "transfers/ZorvaneDownloadProgress.hpp"

#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/Task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

using Shown = std::vector<std::pair<std::string, double>>;

TEST(DownloadProgress, ReportsAreCoalescedAndNeverFollowTheNextStage) {
    QueueMainExecutor main;
    ManualClock clock;
    Shown shown;
    ZorvaneDownloadProgress progress(main, clock,
                                     [&](const std::string& text, double fraction) { shown.emplace_back(text, fraction); });

    progress.stage(ZorvaneDownloadProgress::authorizing, 0.04);
    progress.stage(ZorvaneDownloadProgress::downloading, 0.12);
    // Thousands of reports from the network thread while the main thread is busy elsewhere.
    Task<void>([&] {
        for (std::int64_t received = 0; received <= 1000; ++received) progress.transfer(received, 4000);
    }).value();
    EXPECT_EQ(main.pending(), 3u) << "reports were not coalesced";
    main.drain();
    clock.advance(ZorvaneDownloadProgress::minimumInterval);
    progress.transfer(999, 1000);
    progress.transfer(0, 0);  // no length: nothing to show
    main.drain();
    // Too soon to be posted, so the verification shows it first.
    progress.transfer(1000, 1000);
    progress.stage(ZorvaneDownloadProgress::verifying, 0.82);
    clock.advance(1s);
    progress.transfer(1000, 1000);  // a late report of the network thread
    progress.stage(ZorvaneDownloadProgress::verified, 1.0);
    main.drain();

    const Shown expected{
        {"Authorizing original\u2026", 0.04},
        {"Downloading original\u2026", 0.12},
        {"Downloading original\u2026 25%", 0.12 + 0.7 * 0.25},
        {"Downloading original\u2026 99%", 0.12 + 0.7 * 0.999},
        {"Downloading original\u2026 100%", 0.82},
        {"Verifying downloaded bytes\u2026", 0.82},
        {"Downloaded and SHA-256 verified.", 1.0},
    };
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].first, expected[i].first) << i;
        EXPECT_DOUBLE_EQ(shown[i].second, expected[i].second) << i;
    }
}

// An idle main thread runs every post at once, so nothing but these rules bounds their number.
TEST(DownloadProgress, TransferPostsNeedANewPercentageAndTheInterval) {
    struct Row {
        const char* name;
        // Time between two reports; a report every 1/1000 of the file, from 0 to all of it.
        Duration step;
        // Whether the download failed after its last report instead of going on to verify.
        bool failed;
        std::vector<int> percentages;
        std::uint64_t posts;
    };
    std::vector<int> everyPercent;
    for (int percent = 0; percent <= 100; ++percent) everyPercent.push_back(percent);
    const std::vector<int> tens{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    const std::vector<int> tensButLast(tens.begin(), tens.end() - 1);
    const Row rows[] = {
        {"slow reports: one post per whole percentage", 200ms, false, everyPercent, 1 + 101 + 1},
        {"fast reports: one post per interval", 1ms, false, tens, 1 + 11 + 1},
        // 101 reports make one interval: the 100% comes 91 ms after the 90%.
        {"fast reports: the last value, held back, comes with the next stage", 999us, false, tens, 1 + 10 + 1},
        {"a failure drops the value held back", 999us, true, tensButLast, 1 + 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QueueMainExecutor main;
        ManualClock clock;
        std::vector<std::string> shown;
        ZorvaneDownloadProgress progress(main, clock, [&](const std::string& text, double) { shown.push_back(text); });
        progress.stage(ZorvaneDownloadProgress::downloading, 0.12);
        main.drain();
        for (std::int64_t received = 0; received <= 1000; ++received) {
            progress.transfer(received, 1000);
            main.drain();
            clock.advance(row.step);
        }
        if (row.failed) {
            progress.end();
        } else {
            progress.stage(ZorvaneDownloadProgress::verifying, 0.82);
        }
        main.drain();

        std::vector<std::string> expected{ZorvaneDownloadProgress::downloading};
        for (const int percent : row.percentages) {
            expected.push_back(std::string(ZorvaneDownloadProgress::downloading) + " " + std::to_string(percent) + "%");
        }
        if (!row.failed) expected.push_back(ZorvaneDownloadProgress::verifying);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(progress.postCount(), row.posts);
    }
}

TEST(DownloadProgress, TransferTextTruncatesTheExactPercentage) {
    struct Row {
        std::int64_t received;
        std::int64_t expected;
        const char* text;
        double fraction;
    };
    const Row rows[] = {
        {0, 1000, "Downloading original\u2026 0%", 0.12},
        {999, 1000, "Downloading original\u2026 99%", 0.12 + 0.7 * 0.999},
        {1000, 1000, "Downloading original\u2026 100%", 0.82},
        {29, 100, "Downloading original\u2026 29%", 0.12 + 0.7 * 0.29},  // 0.29 × 100 is 28.999… in binary
        {57, 100, "Downloading original\u2026 57%", 0.12 + 0.7 * 0.57},
        {-5, 100, "Downloading original\u2026 0%", 0.12},
        {2000, 1000, "Downloading original\u2026 100%", 0.82},
        {(1ll << 62) - 1, 1ll << 62, "Downloading original\u2026 99%", 0.82},
    };
    for (const auto& row : rows) {
        const auto [text, fraction] = ZorvaneDownloadProgress::transferText(row.received, row.expected);
        EXPECT_EQ(text, row.text) << row.received << "/" << row.expected;
        EXPECT_DOUBLE_EQ(fraction, row.fraction) << row.received << "/" << row.expected;
    }
}

}  // namespace
