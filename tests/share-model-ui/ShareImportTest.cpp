// Importing photo library items through the model: the real folder library, the real exporter
// and uploader against the test server's upload state, one runner operation with its progress,
// summary and completion; what the server keeps, and that no exported file stays behind.
#include "ShareImportFixture.hpp"

#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/WorkFolder.hpp"
#include "support/FolderAge.hpp"

#include <QObject>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class ShareImportTest : public ShareImportFixture {};

TEST_F(ShareImportTest, ImportsALivePhotoAStillAndAVideoIntoAPersonalAlbum) {
    const std::string live = addLivePhoto("IMG_0001");
    const std::string still = addStill("IMG_0002.HEIC");
    const std::string video = addVideo("IMG_0003.MOV");
    auto model = signedInModel();

    std::vector<std::string> statuses;
    std::vector<std::optional<double>> fractions;
    QObject::connect(model.get(), &IOSShareViewModel::statusMessageChanged, [&] { statuses.push_back(model->statusMessage()); });
    QObject::connect(model.get(), &IOSShareViewModel::progressChanged, [&] { fractions.push_back(model->progress()); });
    // Each item's upload is held until the window shows it.
    std::vector<std::shared_ptr<TestGate>> gates;
    std::vector<TestFault> holds;
    for (int i = 0; i < 3; ++i) {
        gates.push_back(server.http().makeGate());
        holds.push_back(TestFault::hold(gates.back()));
    }
    server.http().script("PUT", ZorvaneUploadRoutes::chunkPattern, holds);
    Run run;
    model->importFromPhotos({live, still, video}, albumTarget(), run.completion());
    EXPECT_TRUE(model->isBusy());
    for (int i = 0; i < 3; ++i) {
        const std::string shown = std::to_string(i + 1) + "/3 · Uploading";
        ASSERT_TRUE(waitFor([&] { return model->statusMessage().starts_with(shown); })) << shown;
        // Only the item being uploaded has files: the earlier items' exports are gone already.
        const auto files = importLeftovers();
        ASSERT_EQ(files.size(), 3u);
        EXPECT_TRUE(files[2].ends_with(i == 0 ? "IMG_0001.vessa" : i == 1 ? "IMG_0002.HEIC" : "IMG_0003.MOV")) << files[2];
        EXPECT_EQ(std::filesystem::status(IOSShareViewModel::photoImportsFolder() / files[0]).permissions(),
                  std::filesystem::perms::owner_all);
        gates[i]->release();
    }
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
    settle();

    // The server keeps three items of the exported bytes, in the album, the Live Photo as an archive
    // that verifies when read back and holds the library's photo and video unchanged.
    const auto items = uploads.createdItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(library().personalAlbumItems("album-trip"), items);
    const auto archive = library().itemContent(items[0]);
    ASSERT_TRUE(archive);
    EXPECT_EQ(library().item(items[0])->value("name", ""), "IMG_0001.vessa");
    const auto report = RoundTripCoordinator::verifyArchive(archive->path);
    EXPECT_EQ(report.status, "VERIFIED");
    ASSERT_EQ(report.resources.size(), 2u);
    EXPECT_EQ(report.resources[0].sha256, sha256Of(sources["IMG_0001"][0]));
    EXPECT_EQ(report.resources[1].sha256, sha256Of(sources["IMG_0001"][1]));
    EXPECT_EQ(library().itemContent(items[1])->sha256, sha256Of(sources["IMG_0002.HEIC"][0]));
    EXPECT_EQ(library().itemContent(items[2])->sha256, sha256Of(sources["IMG_0003.MOV"][0]));
    EXPECT_EQ(library().item(items[1])->value("name", ""), "IMG_0002.HEIC");
    for (const auto& upload : uploads.uploads("acct-1")) {
        EXPECT_EQ(upload.spaceID, "vault");
        EXPECT_EQ(upload.parentID, std::nullopt);
    }

    // The status runs through every item and ends on the summary; the bar never steps back.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Importing from Photos…");
    // Item numbers only grow: no report of an item shows after the next one's.
    char item = '1';
    for (std::size_t i = 1; i + 1 < statuses.size(); ++i) {
        EXPECT_TRUE(statuses[i].substr(1).starts_with("/3 · ")) << statuses[i];
        EXPECT_GE(statuses[i][0], item) << statuses[i];
        item = statuses[i][0];
    }
    EXPECT_EQ(model->statusMessage(), "Imported 3 item(s).");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions.back(), std::nullopt);
    double last = 0;
    for (std::size_t i = 0; i + 1 < fractions.size(); ++i) {
        ASSERT_TRUE(fractions[i]) << i;
        EXPECT_GE(*fractions[i], last) << i;
        last = *fractions[i];
    }
    EXPECT_EQ(last, 1.0);
    EXPECT_GT(std::count_if(fractions.begin(), fractions.end(),
                            [](const auto& f) { return f && *f > 0 && *f < 1.0 / 3 - 1e-9; }),
              0);

    EXPECT_EQ(model->uploadedCount(), 3);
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
        return std::count(sleeps.begin(), sleeps.end(), Duration(IOSShareViewModel::kImportWaitInterval));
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
        clock.advance(IOSShareViewModel::kImportWaitInterval);
        ASSERT_TRUE(waitFor([&] { return ticks() > seen; }));
        EXPECT_EQ(model->statusMessage(), "Refreshing albums…");
    }
    EXPECT_TRUE(uploads.uploads("acct-1").empty());

    // The refresh ends; the next tick starts the import, which runs to its end.
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    EXPECT_EQ(model->statusMessage(), "Connected");
    clock.advance(IOSShareViewModel::kImportWaitInterval);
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
    model->importFromPhotos({still}, albumTarget(), abandoned.completion());
    model->resetToSignedOut();
    EXPECT_TRUE(abandoned.completions.empty());
    const auto seen = ticks();
    ASSERT_TRUE(waitFor([&] { return ticks() > seen; }));
    clock.advance(IOSShareViewModel::kImportWaitInterval);
    ASSERT_TRUE(waitFor([&] { return !abandoned.completions.empty(); }));
    EXPECT_EQ(abandoned.completions, std::vector<bool>{false});
    second->release();
    settle();
    EXPECT_EQ(model->statusMessage(), "Not connected");
    EXPECT_EQ(uploads.uploads("acct-1").size(), 1u);
    EXPECT_FALSE(model->isBusy());
}

TEST_F(ShareImportTest, AWorkFolderThatCannotBeMadeFailsTheRunAndWritesNothingElsewhere) {
    const std::string still = addStill("IMG_0002.HEIC");
    auto model = signedInModel();
    // A link planted where the runs' folder belongs is refused, not followed.
    const auto elsewhere = roots.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(IOSShareViewModel::photoImportsFolder().parent_path());
    std::filesystem::create_directory_symlink(elsewhere, IOSShareViewModel::photoImportsFolder());

    Run run;
    model->importFromPhotos({still}, albumTarget(), run.completion());
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
    settle();
    EXPECT_EQ(model->statusMessage(), "Failed");
    ASSERT_TRUE(model->errorMessage());
    EXPECT_NE(model->errorMessage()->find("Kestrune-Library-Photos"), std::string::npos) << *model->errorMessage();
    EXPECT_TRUE(model->isConnected());
    EXPECT_TRUE(run.completions.empty());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_TRUE(uploads.uploads("acct-1").empty());
}

TEST_F(ShareImportTest, TheNextImportSweepsTheFolderOfAKilledRunOnceItIsADayOld) {
    const std::string still = addStill("IMG_0002.HEIC");
    const auto folder = IOSShareViewModel::photoImportsFolder();
    const auto leftover = [&](std::chrono::seconds age) {
        const auto path = folder / Uuid::random().toString();
        std::filesystem::create_directories(path / "0");
        writeFile(path / "0" / "IMG_0001.vessa", "half an archive");
        setLastChanged(path, age);
        return path;
    };
    const auto killed = leftover(kAbandonedWorkFolderAge + std::chrono::hours(1));
    const auto recent = leftover(kAbandonedWorkFolderAge - std::chrono::hours(1));
    auto model = signedInModel();
    Run run;
    model->importFromPhotos({still}, albumTarget(), run.completion());
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
    settle();
    EXPECT_EQ(run.completions, std::vector<bool>{true});
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_EQ(importLeftovers(), (std::vector<std::string>{recent.filename().string(),
                                                           recent.filename().string() + "/0",
                                                           recent.filename().string() + "/0/IMG_0001.vessa"}));
}

// ---- Failures ----

struct FailureRow {
    const char* name;
    // Builds the picked identifiers and scripts the faults.
    std::function<std::vector<std::string>(ShareImportFixture&)> arrange;
    // Runs on the main thread while the import runs, when the row needs a step of its own.
    std::function<void(ShareImportFixture&, IOSShareViewModel&)> whileRunning;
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
    using ShareImportFixture::addStill;
    using ShareImportFixture::addVideo;
    using ShareImportFixture::photoFolder;
    using ShareImportFixture::photos;
    using ShareImportFixture::server;
    using ShareImportFixture::sessionValue;
    using ShareImportFixture::unknownIdentifier;
    using ShareImportFixture::uploads;
    using ShareImportFixture::waitFor;
    std::shared_ptr<TestGate> gate;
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

const std::string kNotFound = "NO_LIVE_PHOTO_FOUND: No accessible Live Photo was found.";

std::string eightFailures() {
    std::string text;
    for (int i = 1; i <= 8; ++i) text += (i > 1 ? "\n#" : "#") + std::to_string(i) + ": " + kNotFound;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShareImportFailureTest,
    ::testing::Values(
        FailureRow{"DeletedSecondItem",
                   [](ShareImportFixture& f) {
                       auto& t = static_cast<ShareImportFailureTest&>(f);
                       const std::string first = t.addStill("A.HEIC");
                       const std::string gone = t.addStill("B.HEIC");
                       const std::string third = t.addVideo("C.MOV");
                       std::filesystem::remove_all(t.photoFolder.root() / "assets" / gone.substr(0, 36));
                       return std::vector<std::string>{first, gone, third};
                   },
                   {}, "Imported 2/3 · 1 failed.", "#2: " + kNotFound, 2, {true}, 2, 2},
        FailureRow{"AlbumAdditionRefused",
                   [](ShareImportFixture& f) {
                       auto& t = static_cast<ShareImportFailureTest&>(f);
                       t.server.http().script("POST", "/api/library/personal-albums/[^/]+/items",
                                       {TestFault::pass(),
                                        TestFault::answer(403, R"({"detail":"Album is read-only"})")});
                       return std::vector<std::string>{t.addStill("A.HEIC"), t.addStill("B.HEIC")};
                   },
                   {}, "Imported 1/2 · 1 failed.",
                   "#2: Zorvane Share returned HTTP 403: Album is read-only", 1, {true}, 2, 1},
        FailureRow{"SessionExpiresDuringTheThirdUpload",
                   [](ShareImportFixture& f) {
                       auto& t = static_cast<ShareImportFailureTest&>(f);
                       auto created = std::make_shared<int>(0);
                       ZorvaneUploadRoutes::Hooks hooks;
                       hooks.created = [&t, created](const std::string&, const std::string&) {
                           if (++*created == 3) t.server.expireSession(t.sessionValue);
                       };
                       t.uploads.setHooks(hooks);
                       return std::vector<std::string>{t.addStill("A.HEIC"), t.addStill("B.HEIC"),
                                                       t.addVideo("C.MOV"), t.addVideo("D.MOV")};
                   },
                   {}, "Not connected", std::nullopt, 2, {}, 2, 2},
        FailureRow{"ResetDuringTheSecondExport",
                   [](ShareImportFixture& f) {
                       auto& t = static_cast<ShareImportFailureTest&>(f);
                       t.gate = std::make_shared<TestGate>();
                       auto writes = std::make_shared<int>(0);
                       t.photos.beforeWrite = [gate = t.gate, writes](const AssetResource&) {
                           if (++*writes == 2) gate->pass();
                       };
                       return std::vector<std::string>{t.addStill("A.HEIC"), t.addVideo("B.MOV"),
                                                       t.addStill("C.HEIC")};
                   },
                   [](ShareImportFixture& f, IOSShareViewModel& model) {
                       auto& t = static_cast<ShareImportFailureTest&>(f);
                       ASSERT_TRUE(t.gate->waitForArrivals(1));
                       // The first item's count reached the model before its second export began.
                       ASSERT_TRUE(ShareImportFailureTest::waitFor([&] { return model.uploadedCount() == 1; }));
                       model.resetToSignedOut();
                       t.gate->release();
                   },
                   "Not connected", std::nullopt, 1, {}, 1, 1},
        FailureRow{"TenFailingItems",
                   [](ShareImportFixture&) {
                       std::vector<std::string> ids;
                       for (int i = 1; i <= 10; ++i) ids.push_back(ShareImportFailureTest::unknownIdentifier(i));
                       return ids;
                   },
                   {}, "Imported 0/10 · 10 failed.", eightFailures(), 0, {false}, 0, 0}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

}  // namespace
