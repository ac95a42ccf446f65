// The stage texts of an original download reach the main thread in order, with transfer reports
// coalesced: one waiting post at most, the newest value shown, none after the next stage began.
#include "transfers/ZorvaneDownloadProgress.hpp"

#include "platform/concurrency/Task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kestrune;

namespace {

using Shown = std::vector<std::pair<std::string, double>>;

TEST(DownloadProgress, ReportsAreCoalescedAndNeverFollowTheNextStage) {
    QueueMainExecutor main;
    Shown shown;
    ZorvaneDownloadProgress progress(main, [&](const std::string& text, double fraction) { shown.emplace_back(text, fraction); });

    progress.stage(ZorvaneDownloadProgress::authorizing, 0.04);
    progress.stage(ZorvaneDownloadProgress::downloading, 0.12);
    // Thousands of reports from the network thread while the main thread is busy elsewhere.
    Task<void>([&] {
        for (std::int64_t received = 0; received <= 1000; ++received) progress.transfer(received, 4000);
    }).value();
    EXPECT_EQ(main.pending(), 3u) << "reports were not coalesced";
    main.drain();
    progress.transfer(999, 1000);
    progress.transfer(0, 0);  // no length: nothing to show
    main.drain();
    // Waiting when the verification begins: dropped.
    progress.transfer(1000, 1000);
    progress.stage(ZorvaneDownloadProgress::verifying, 0.82);
    progress.transfer(1000, 1000);  // a late report of the network thread
    progress.stage(ZorvaneDownloadProgress::verified, 1.0);
    main.drain();

    const Shown expected{
        {"Authorizing original\u2026", 0.04},
        {"Downloading original\u2026", 0.12},
        {"Downloading original\u2026 25%", 0.12 + 0.7 * 0.25},
        {"Downloading original\u2026 99%", 0.12 + 0.7 * 0.999},
        {"Verifying downloaded bytes\u2026", 0.82},
        {"Downloaded and SHA-256 verified.", 1.0},
    };
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].first, expected[i].first) << i;
        EXPECT_DOUBLE_EQ(shown[i].second, expected[i].second) << i;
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
