// The import loop on its own: the real folder library and exporter, the real client's uploads
// against the test server's upload state, and the changes it posts to the main queue in order;
// what the server keeps, and that no exported file stays behind.
#include "ShareWorkflowFixture.hpp"

#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/WorkFolder.hpp"
#include "share-model/SharePhotosImport.hpp"
#include "support/FolderAge.hpp"
#include "support/PhotoImportSources.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneUploadRoutes.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The account owns the space "vault" with the personal album "album-trip"; the photo library is
// a real folder library.
class SharePhotosImportTest : public ShareWorkflowFixture, public PhotoImportSources {
public:
    SharePhotosImportTest() : PhotoImportSources(server, libraries, fixtureRoots.root()) {}

    // Runs one import of `identifiers` into the album; the completion's calls are kept.
    std::exception_ptr import(const std::vector<std::string>& identifiers,
                              const std::function<void(Task<void>&)>& during = {}) {
        return runWorkflow(
            [this, identifiers] {
                SharePhotosImport run(*client, photos, workflowMain, isCurrent(), sink());
                run.run(identifiers, albumTarget(), [this](bool imported) { completions.push_back(imported); });
            },
            during);
    }

    // The posts' lines that start with `prefix`, without it.
    std::vector<std::string> postsOf(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& line : posts) {
            if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
        }
        return found;
    }

    std::vector<bool> completions;
};

TEST_F(SharePhotosImportTest, ImportsALivePhotoAStillAndAVideoIntoAPersonalAlbum) {
    const std::string live = addLivePhoto("IMG_0001");
    const std::string still = addStill("IMG_0002.HEIC");
    const std::string video = addVideo("IMG_0003.MOV");

    // Each item's upload is held until the main thread shows it.
    std::vector<std::shared_ptr<TestGate>> gates;
    std::vector<TestFault> holds;
    for (int i = 0; i < 3; ++i) {
        gates.push_back(server.http().makeGate());
        holds.push_back(TestFault::hold(gates.back()));
    }
    server.http().script("PUT", ZorvaneUploadRoutes::chunkPattern, holds);
    const auto error = import({live, still, video}, [&](Task<void>&) {
        for (int i = 0; i < 3; ++i) {
            const std::string shown = std::to_string(i + 1) + "/3 · Uploading";
            ASSERT_TRUE(drainUntil([&] {
                const auto statuses = postsOf("status ");
                return !statuses.empty() && statuses.back().starts_with(shown);
            })) << shown;
            // Only the item being uploaded has files: the earlier items' exports are gone already.
            const auto files = importLeftovers();
            ASSERT_EQ(files.size(), 3u);
            EXPECT_TRUE(files[2].ends_with(i == 0 ? "IMG_0001.vessa" : i == 1 ? "IMG_0002.HEIC" : "IMG_0003.MOV"))
                << files[2];
            EXPECT_EQ(std::filesystem::status(SharePhotosImport::importsFolder() / files[0]).permissions(),
                      std::filesystem::perms::owner_all);
            gates[i]->release();
        }
    });
    ASSERT_FALSE(error) << errorText(error);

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

    // The count starts at 0 and follows each item; the status runs through every item (item
    // numbers only grow) and ends on the summary; the bar never steps back and ends full.
    EXPECT_EQ(postsOf("uploaded "), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(posts.front(), "uploaded 0");
    const auto statuses = postsOf("status ");
    ASSERT_GE(statuses.size(), 4u);
    char item = '1';
    for (std::size_t i = 0; i + 1 < statuses.size(); ++i) {
        EXPECT_TRUE(statuses[i].substr(1).starts_with("/3 · ")) << statuses[i];
        EXPECT_GE(statuses[i][0], item) << statuses[i];
        item = statuses[i][0];
    }
    EXPECT_EQ(statuses.back(), "Imported 3 item(s).");
    EXPECT_TRUE(postsOf("error ").empty());
    std::vector<double> fractions;
    for (const auto& text : postsOf("progress ")) fractions.push_back(std::stod(text));
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_GT(std::count_if(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f < 1.0 / 3 - 1e-9; }),
              0);
    // The end comes last: the bar full, the summary, then the completion.
    EXPECT_EQ(std::vector<std::string>(posts.end() - 2, posts.end()),
              (std::vector<std::string>{"progress 1.0000", "status Imported 3 item(s)."}));
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_EQ(importLeftovers(), std::vector<std::string>{});
}

TEST_F(SharePhotosImportTest, AWorkFolderThatCannotBeMadeFailsTheRunAndWritesNothingElsewhere) {
    const std::string still = addStill("IMG_0002.HEIC");
    // A link planted where the runs' folder belongs is refused, not followed.
    const auto elsewhere = fixtureRoots.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(SharePhotosImport::importsFolder().parent_path());
    std::filesystem::create_directory_symlink(elsewhere, SharePhotosImport::importsFolder());

    const auto error = import({still});
    ASSERT_TRUE(error);
    EXPECT_NE(errorText(error).find("Kestrune-Library-Photos"), std::string::npos) << errorText(error);
    EXPECT_TRUE(posts.empty());
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_TRUE(uploads.uploads("acct-1").empty());
}

TEST_F(SharePhotosImportTest, TheNextImportSweepsTheFolderOfAKilledRunOnceItIsADayOld) {
    const std::string still = addStill("IMG_0002.HEIC");
    const auto folder = SharePhotosImport::importsFolder();
    const auto leftover = [&](std::chrono::seconds age) {
        const auto path = folder / Uuid::random().toString();
        std::filesystem::create_directories(path / "0");
        writeFile(path / "0" / "IMG_0001.vessa", "half an archive");
        setLastChanged(path, age);
        return path;
    };
    const auto killed = leftover(kAbandonedWorkFolderAge + std::chrono::hours(1));
    const auto recent = leftover(kAbandonedWorkFolderAge - std::chrono::hours(1));
    const auto error = import({still});
    ASSERT_FALSE(error) << errorText(error);
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_EQ(importLeftovers(), (std::vector<std::string>{recent.filename().string(),
                                                           recent.filename().string() + "/0",
                                                           recent.filename().string() + "/0/IMG_0001.vessa"}));
}

// ---- Failures ----

enum class Ending { summary, signedOut, stopped };

struct FailureRow {
    const char* name;
    // Builds the picked identifiers and scripts the faults.
    std::function<std::vector<std::string>(SharePhotosImportTest&)> arrange;
    // Runs on the main thread while the import runs, when the row needs a step of its own.
    std::function<void(SharePhotosImportTest&, Task<void>&)> whileRunning;
    Ending ending;
    // The summary's status and error, for a run that ends with one.
    std::string status;
    std::optional<std::string> error;
    int uploadedCount;
    std::vector<bool> completions;
    std::size_t serverItems;
    std::size_t albumMembers;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class SharePhotosImportFailureTest : public SharePhotosImportTest, public ::testing::WithParamInterface<FailureRow> {
public:
    // The rows reach the fixture's helpers through these.
    using SharePhotosImportTest::drainUntil;
    using SharePhotosImportTest::posted;
    using SharePhotosImportTest::server;
    using SharePhotosImportTest::sessionValue;
    using SharePhotosImportTest::stop;
};

TEST_P(SharePhotosImportFailureTest, EndsAsTheRowSays) {
    const FailureRow& row = GetParam();
    const auto identifiers = row.arrange(*this);
    const auto error = import(identifiers, [&](Task<void>& task) {
        if (row.whileRunning) row.whileRunning(*this, task);
    });

    switch (row.ending) {
        case Ending::summary:
            ASSERT_FALSE(error) << errorText(error);
            EXPECT_EQ(postsOf("status ").back(), row.status);
            EXPECT_EQ(posts.back(), row.error ? "error " + *row.error : "status " + row.status);
            break;
        case Ending::signedOut: {
            ASSERT_TRUE(error);
            const auto kind = errorKind([&] { std::rethrow_exception(error); });
            EXPECT_EQ(kind, ZorvaneShareError::Kind::notAuthenticated);
            EXPECT_FALSE(posted("progress 1.0000"));
            break;
        }
        case Ending::stopped:
            EXPECT_TRUE(isCancellation(error)) << errorText(error);
            EXPECT_FALSE(posted("progress 1.0000"));
            break;
    }
    EXPECT_EQ(postsOf("uploaded ").back(), std::to_string(row.uploadedCount));
    EXPECT_EQ(completions, row.completions);
    EXPECT_EQ(uploads.createdItems().size(), row.serverItems);
    EXPECT_EQ(library().personalAlbumItems("album-trip").size(), row.albumMembers);
    EXPECT_EQ(importLeftovers(), std::vector<std::string>{});
}

const std::string kNotFound = "NO_LIVE_PHOTO_FOUND: No accessible Live Photo was found.";

std::string eightFailures() {
    std::string text;
    for (int i = 1; i <= 8; ++i) text += (i > 1 ? "\n#" : "#") + std::to_string(i) + ": " + kNotFound;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SharePhotosImportFailureTest,
    ::testing::Values(
        FailureRow{"DeletedSecondItem",
                   [](SharePhotosImportTest& t) {
                       const std::string first = t.addStill("A.HEIC");
                       const std::string gone = t.addStill("B.HEIC");
                       const std::string third = t.addVideo("C.MOV");
                       std::filesystem::remove_all(t.photoFolder.root() / "assets" / gone.substr(0, 36));
                       return std::vector<std::string>{first, gone, third};
                   },
                   {}, Ending::summary, "Imported 2/3 · 1 failed.", "#2: " + kNotFound, 2, {true}, 2, 2},
        FailureRow{"AlbumAdditionRefused",
                   [](SharePhotosImportTest& t) {
                       auto& f = static_cast<SharePhotosImportFailureTest&>(t);
                       f.server.http().script("POST", "/api/library/personal-albums/[^/]+/items",
                                              {TestFault::pass(),
                                               TestFault::answer(403, R"({"detail":"Album is read-only"})")});
                       return std::vector<std::string>{t.addStill("A.HEIC"), t.addStill("B.HEIC")};
                   },
                   {}, Ending::summary, "Imported 1/2 · 1 failed.",
                   "#2: Zorvane Share returned HTTP 403: Album is read-only", 1, {true}, 2, 1},
        FailureRow{"SessionExpiresDuringTheThirdUpload",
                   [](SharePhotosImportTest& t) {
                       auto& f = static_cast<SharePhotosImportFailureTest&>(t);
                       return t.fourItemsWhoseThirdUploadEndsTheSession(f.sessionValue);
                   },
                   {}, Ending::signedOut, "", std::nullopt, 2, {}, 2, 2},
        FailureRow{"StopDuringTheSecondExport",
                   [](SharePhotosImportTest& t) { return t.threeItemsWhoseSecondExportWaits(); },
                   [](SharePhotosImportTest& t, Task<void>& task) {
                       auto& f = static_cast<SharePhotosImportFailureTest&>(t);
                       // The main thread runs meanwhile: the first upload ends only once its
                       // reports have reached it.
                       ASSERT_TRUE(f.drainUntil([&] { return t.gate->waitForArrivals(1, std::chrono::milliseconds(0)); }));
                       // The first item's count reached the main thread before its second export began.
                       ASSERT_TRUE(f.drainUntil([&] { return f.posted("uploaded 1"); }));
                       f.stop(task);
                       t.gate->release();
                   },
                   Ending::stopped, "", std::nullopt, 1, {}, 1, 1},
        FailureRow{"TenFailingItems",
                   [](SharePhotosImportTest&) {
                       std::vector<std::string> ids;
                       for (int i = 1; i <= 10; ++i) ids.push_back(SharePhotosImportTest::unknownIdentifier(i));
                       return ids;
                   },
                   {}, Ending::summary, "Imported 0/10 · 10 failed.", eightFailures(), 0, {false}, 0, 0}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

}  // namespace
