// Importing photo library items through the model: the import runs as one runner operation whose
// posts the model publishes, waits for a busy runner, and ends with the model's session. The
// import's own decisions are tested without Qt in tests/share-model.
#include "ShareImportFixture.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"

#include <QObject>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class ShareImportTest : public ShareImportFixture {};

TEST_F(ShareImportTest, AnImportRunsAsOneOperationAndPublishesWhatItPosts) {
    const std::string still = addStill("IMG_0002.HEIC");
    const std::string video = addVideo("IMG_0003.MOV");
    auto model = signedInModel();

    std::vector<std::string> statuses;
    std::vector<std::optional<double>> fractions;
    QObject::connect(model->operationStatus(), &ShareOperationStatus::statusMessageChanged, [&] { statuses.push_back(model->statusMessage()); });
    QObject::connect(model->operationStatus(), &ShareOperationStatus::progressChanged, [&] { fractions.push_back(model->progress()); });
    Run run;
    model->importFromPhotos({still, video}, albumTarget(), run.completion());
    EXPECT_TRUE(model->isBusy());
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
    settle();

    EXPECT_EQ(uploads.createdItems().size(), 2u);
    EXPECT_EQ(library().personalAlbumItems("album-trip"), uploads.createdItems());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Importing from Photos…");
    EXPECT_NE(std::find_if(statuses.begin(), statuses.end(), [](const auto& s) { return s.starts_with("2/2 · "); }),
              statuses.end());
    EXPECT_EQ(model->statusMessage(), "Imported 2 item(s).");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // The bar grows to full while the run lasts and goes when it ends.
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions.back(), std::nullopt);
    double last = 0;
    for (std::size_t i = 0; i + 1 < fractions.size(); ++i) {
        ASSERT_TRUE(fractions[i]) << i;
        EXPECT_GE(*fractions[i], last) << i;
        last = *fractions[i];
    }
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(model->uploadedCount(), 2);
    EXPECT_EQ(run.completions, std::vector<bool>{true});
    EXPECT_EQ(importLeftovers(), std::vector<std::string>{});
    EXPECT_EQ(keepAliveEvents.size(), 2u);
    EXPECT_EQ(keepAliveEvents.back().rfind("end true Importing from Photos…", 0), 0u);
}

TEST_F(ShareImportTest, NothingStartsForAnEmptyListOrWhileSignedOut) {
    const std::string still = addStill("IMG_0002.HEIC");
    auto model = makeModel();
    Run signedOut;
    model->importFromPhotos({still}, albumTarget(), signedOut.completion());
    EXPECT_EQ(signedOut.completions, std::vector<bool>{false});
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->statusMessage(), "Not connected");

    model = signedInModel();
    const std::string before = model->statusMessage();
    Run empty;
    model->importFromPhotos({}, albumTarget(), empty.completion());
    EXPECT_EQ(empty.completions, std::vector<bool>{false});
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->statusMessage(), before);
    EXPECT_TRUE(uploads.uploads("acct-1").empty());
}

TEST_F(ShareImportTest, AnImportWaitsForTheRunningOperationOnTheClockAndGivesUpOnSignOut) {
    const std::string still = addStill("IMG_0002.HEIC");
    auto model = signedInModel();
    const auto ticks = [&] {
        const auto sleeps = clock.sleeps();
        return std::count(sleeps.begin(), sleeps.end(), Duration(ShareViewModel::kImportWaitInterval));
    };

    // A refresh holds the runner; the import looks again every 120 ms of the model's clock.
    auto gate = server.http().makeGate();
    server.http().script("GET", "/api/spaces", {TestFault::hold(gate)});
    model->refresh();
    ASSERT_TRUE(model->isBusy());
    Run waiting;
    model->importFromPhotos({still}, albumTarget(), waiting.completion());
    EXPECT_EQ(model->statusMessage(), "Refreshing albums…");
    ASSERT_TRUE(waitFor([&] { return ticks() == 1; }));
    for (int tick = 0; tick < 3; ++tick) {
        const auto seen = ticks();
        clock.advance(ShareViewModel::kImportWaitInterval);
        ASSERT_TRUE(waitFor([&] { return ticks() > seen; }));
        EXPECT_EQ(model->statusMessage(), "Refreshing albums…");
    }
    EXPECT_TRUE(uploads.uploads("acct-1").empty());

    // The refresh ends; the next tick starts the import, which runs to its end.
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_EQ(model->statusMessage(), "Connected");
    clock.advance(ShareViewModel::kImportWaitInterval);
    ASSERT_TRUE(waitFor([&] { return model->isBusy(); }));
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy() && !waiting.completions.empty(); }));
    EXPECT_EQ(waiting.completions, std::vector<bool>{true});
    EXPECT_EQ(model->statusMessage(), "Imported 1 item(s).");
    EXPECT_EQ(uploads.createdItems().size(), 1u);

    // A sign-out while it waits: completion(false), and nothing is uploaded.
    auto second = server.http().makeGate();
    server.http().script("GET", "/api/spaces", {TestFault::hold(second)});
    model->refresh();
    ASSERT_TRUE(model->isBusy());
    Run abandoned;
    // Counted before the import starts: its worker may begin its wait, or see the sign-out's
    // cancellation and end without one, before this thread looks again.
    const auto seen = ticks();
    model->importFromPhotos({still}, albumTarget(), abandoned.completion());
    model->resetToSignedOut();
    EXPECT_TRUE(abandoned.completions.empty());
    ASSERT_TRUE(waitFor([&] { return ticks() > seen || !abandoned.completions.empty(); }));
    if (abandoned.completions.empty()) clock.advance(ShareViewModel::kImportWaitInterval);
    ASSERT_TRUE(waitFor([&] { return !abandoned.completions.empty(); }));
    EXPECT_EQ(abandoned.completions, std::vector<bool>{false});
    second->release();
    settle();
    EXPECT_EQ(model->statusMessage(), "Not connected");
    EXPECT_EQ(uploads.uploads("acct-1").size(), 1u);
    EXPECT_FALSE(model->isBusy());
}

// ---- Runs the model ends: a lost session signs the window out, a reset stops the run ----

struct FailureRow {
    const char* name;
    // Builds the picked identifiers and scripts the faults.
    std::function<std::vector<std::string>(ShareImportFixture&)> arrange;
    // Runs on the main thread while the import runs, when the row needs a step of its own.
    std::function<void(ShareImportFixture&, ShareViewModel&)> whileRunning;
    std::string status;
    std::optional<std::string> error;
    int uploadedCount;
    std::vector<bool> completions;
    std::size_t serverItems;
    std::size_t albumMembers;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class ShareImportFailureTest : public ShareImportFixture, public ::testing::WithParamInterface<FailureRow> {
public:
    // The rows reach the fixture's helpers through these.
    using ShareImportFixture::sessionValue;
    using ShareImportFixture::waitFor;
};

TEST_P(ShareImportFailureTest, EndsAsTheRowSays) {
    const FailureRow& row = GetParam();
    auto model = signedInModel();
    const auto identifiers = row.arrange(*this);
    Run run;
    model->importFromPhotos(identifiers, albumTarget(), run.completion());
    if (row.whileRunning) row.whileRunning(*this, *model);
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy() && !model->hasRunningWork(); }));
    settle();

    EXPECT_EQ(model->statusMessage(), row.status);
    EXPECT_EQ(model->errorMessage(), row.error);
    EXPECT_EQ(model->uploadedCount(), row.uploadedCount);
    EXPECT_EQ(run.completions, row.completions);
    EXPECT_EQ(uploads.createdItems().size(), row.serverItems);
    EXPECT_EQ(library().personalAlbumItems("album-trip").size(), row.albumMembers);
    EXPECT_EQ(importLeftovers(), std::vector<std::string>{});
    EXPECT_EQ(model->progress(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShareImportFailureTest,
    ::testing::Values(
        FailureRow{"SessionExpiresDuringTheThirdUpload",
                   [](ShareImportFixture& f) {
                       auto& t = static_cast<ShareImportFailureTest&>(f);
                       return t.fourItemsWhoseThirdUploadEndsTheSession(t.sessionValue);
                   },
                   {}, "Not connected", std::nullopt, 2, {}, 2, 2},
        FailureRow{"ResetDuringTheSecondExport",
                   [](ShareImportFixture& f) { return f.threeItemsWhoseSecondExportWaits(); },
                   [](ShareImportFixture& f, ShareViewModel& model) {
                       auto& t = static_cast<ShareImportFailureTest&>(f);
                       // The main thread runs meanwhile: the first upload ends only once its
                       // reports have reached it.
                       ASSERT_TRUE(ShareImportFailureTest::waitFor(
                           [&] { return t.gate->waitForArrivals(1, std::chrono::milliseconds(0)); }));
                       // The first item's count reached the model before its second export began.
                       ASSERT_TRUE(ShareImportFailureTest::waitFor([&] { return model.uploadedCount() == 1; }));
                       model.resetToSignedOut();
                       t.gate->release();
                   },
                   "Not connected", std::nullopt, 1, {}, 1, 1}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

}  // namespace
