// The sharing client's helpers for uploads: the persisted identity of a source, the capture
// time of an archive, and the result of an upload the server reports as committed.
#include "support/ShareClientFixture.hpp"
#include "archive/VessaWriter.hpp"
#include "share-client/ZorvaneShareUploadHelpers.hpp"

#include <unistd.h>

using namespace kestrune;
using namespace kestrune::testing;

namespace fs = std::filesystem;

namespace {

// Changes the working directory for one test and back.
class WorkingDirectory {
public:
    // The initializer list reads the current folder before the body changes it, so previous_ holds
    // the old one. The working directory belongs to the whole process, so other threads see the
    // change too.
    explicit WorkingDirectory(const fs::path& directory) : previous_(fs::current_path()) { fs::current_path(directory); }
    ~WorkingDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(UploadSourceLocator, EachSourceIsKeptByItsOwnIdentity) {
    TemporaryDirectory directory;
    // Symlinks in the temporary path are resolved up front. The picked-file rows expect a fully
    // resolved path and the relative row builds on the working folder, so an unresolved root could
    // fail them on a system whose temporary folder is itself a link.
    const fs::path root = fs::canonical(directory.path());
    fs::create_directories(root / "real" / "photos");
    writeFile(root / "real" / "photos" / "a.heic", "photo");
    // Gives one photo two paths, which is what separates the source kinds below: fileURL keeps
    // "link" in its locator, securityScoped replaces it with "real".
    fs::create_directory_symlink(root / "real", root / "link");
    // Declared after the temporary directory, so it is destroyed first and the process has left
    // the folder before that directory's own cleanup runs.
    WorkingDirectory cwd(root);

    // Folding is by text for plain paths: in "real/./x/../photos" the folder x does not exist, yet
    // "x/.." still cancels out. The last row shows that a picked file need not exist:
    // "link/photos/../gone.heic" is taken from the working folder, link becomes real, "photos/.."
    // drops out, and real/gone.heic remains.
    const struct {
        const char* name;
        ZorvaneUploadSource source;
        ZorvaneUploadSourceLocator expected;
    } rows[] = {
        {"photo library item", ZorvaneUploadSource::photoAsset("9F2C/L0/001"),
         {ZorvaneUploadSourceKind::photoAsset, "9F2C/L0/001", std::nullopt}},
        {"plain path", ZorvaneUploadSource::fileURL(root / "real/photos/a.heic"),
         {ZorvaneUploadSourceKind::fileURL, (root / "real/photos/a.heic").string(), std::nullopt}},
        {"dots folded away", ZorvaneUploadSource::fileURL(root / "real/./x/../photos/a.heic"),
         {ZorvaneUploadSourceKind::fileURL, (root / "real/photos/a.heic").string(), std::nullopt}},
        {"relative to the working folder", ZorvaneUploadSource::fileURL("real/photos/a.heic"),
         {ZorvaneUploadSourceKind::fileURL, (root / "real/photos/a.heic").string(), std::nullopt}},
        {"trailing slash", ZorvaneUploadSource::fileURL(root / "real/photos/"),
         {ZorvaneUploadSourceKind::fileURL, (root / "real/photos").string(), std::nullopt}},
        {"a plain path keeps its link", ZorvaneUploadSource::fileURL(root / "link/photos/a.heic"),
         {ZorvaneUploadSourceKind::fileURL, (root / "link/photos/a.heic").string(), std::nullopt}},
        {"a picked file is found through its link", ZorvaneUploadSource::securityScoped(root / "link/photos/a.heic"),
         {ZorvaneUploadSourceKind::securityScoped, (root / "real/photos/a.heic").string(), std::nullopt}},
        {"a picked file that is gone", ZorvaneUploadSource::securityScoped("link/photos/../gone.heic"),
         {ZorvaneUploadSourceKind::securityScoped, (root / "real/gone.heic").string(), std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares kind and path together, so equal paths of different kinds would still fail.
        EXPECT_EQ(uploadSourceLocator(row.source), row.expected);
    }
}

TEST(VessaCaptureTime, TheArchivesCreationDateInMilliseconds) {
    TemporaryDirectory directory;
    writeFile(directory / "photo.heic", patternBytes(300, 1));
    writeFile(directory / "video.mov", patternBytes(500, 2));
    // Packs the same photo and video each time, so archives differ only in name and creation date.
    // It runs inside the table below too, which means those archives exist before the first row is
    // checked.
    auto archive = [&](const std::string& name, std::optional<Date> creationDate) {
        VessaArchiveInput input;
        input.asset.creationDate = creationDate;
        input.photo = {VessaResourceRole::photo, "photo", "IMG_0001.HEIC", "public.heic", directory / "photo.heic"};
        input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_0001.MOV", "com.apple.quicktime-movie",
                             directory / "video.mov"};
        writeVessaArchive(input, directory / name);
        return directory / name;
    };
    const fs::path dated = archive("dated.vessa", Date{1'700'000'000});
    // A byte-for-byte copy of an archive that does yield a time; expecting nothing here pins down
    // that the extension is checked, not just the content.
    const fs::path renamed = directory / "dated.jpg";
    fs::copy_file(dated, renamed);
    writeFile(directory / "broken.vessa", "VESSA but not really an archive");

    const struct {
        const char* name;
        fs::path file;
        // Seconds times 1000: -86'400, one day before 1970, gives -86'400'000. Negative values are
        // therefore valid times, and only nullopt means there is none.
        std::optional<std::int64_t> expected;
    } rows[] = {
        {"dated archive", dated, 1'700'000'000'000},
        {"upper-case extension", archive("UPPER.VESSA", Date{1'700'000'000}), 1'700'000'000'000},
        {"before 1970", archive("old.vessa", Date{-86'400}), -86'400'000},
        {"no creation date", archive("undated.vessa", std::nullopt), std::nullopt},
        {"an archive under another extension", renamed, std::nullopt},
        {"not an archive", directory / "broken.vessa", std::nullopt},
        {"missing file", directory / "missing.vessa", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Unreadable and missing files must give nullopt; an exception would end the test at that
        // row.
        EXPECT_EQ(vessaCaptureTimeMs(row.file), row.expected);
    }
}

class CommittedUploadTest : public ShareClientFixture {};

TEST_F(CommittedUploadTest, TheServersHashWinsAndTheUserSeesItsStart) {
    auto client = makeClient();
    ZorvaneUploadState state;
    // 16 + 48 characters make the 64 of a hex SHA-256. The digit changes after the twelfth
    // character, so a message cut at any other length would not match.
    state.wholeSha256 = "aaaaaaaaaaaa1111" + std::string(48, '1');
    const std::string serverHash = "bbbbbbbbbbbb2222" + std::string(48, '2');

    const struct {
        const char* name;
        std::optional<std::string> itemId;
        std::optional<std::string> serverSha256;
        std::optional<ZorvaneUploadFinalizeOutcome> expected;  // nothing: invalidResponse
        std::string message;
    } rows[] = {
        {"server's hash", "item-7", serverHash, ZorvaneUploadFinalizeOutcome{"item-7", serverHash},
         "Stored · SHA-256 bbbbbbbbbbbb…"},
        {"local hash when the server gave none", "item-8", std::nullopt,
         ZorvaneUploadFinalizeOutcome{"item-8", state.wholeSha256}, "Stored · SHA-256 aaaaaaaaaaaa…"},
        {"a short hash is shown whole", "item-9", "abc", ZorvaneUploadFinalizeOutcome{"item-9", "abc"},
         "Stored · SHA-256 abc…"},
        {"no item id", std::nullopt, serverHash, std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One state serves all rows, so both fields are overwritten each time; otherwise the
        // second row would still carry the first row's server hash and never reach the local one.
        state.itemId = row.itemId;
        state.serverSha256 = row.serverSha256;
        // The callback holds this by reference and runs only when the main executor is drained, so
        // each row drains before the vector goes out of scope.
        std::vector<std::pair<std::string, double>> reports;
        const auto progress = [&](const std::string& message, double fraction) { reports.emplace_back(message, fraction); };
        if (row.expected) {
            EXPECT_EQ(client->committedUploadOutcome(state, progress), *row.expected);
            EXPECT_TRUE(reports.empty()) << "progress arrives on the main executor";
            drainMain();
            EXPECT_EQ(reports, (std::vector<std::pair<std::string, double>>{{row.message, 1.0}}));
        } else {
            // Caught by hand because both the kind and the text of the error are checked.
            try {
                (void)client->committedUploadOutcome(state, progress);
                ADD_FAILURE() << "a committed upload without an item";
            } catch (const ZorvaneShareError& error) {
                EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::invalidResponse);
                EXPECT_EQ(error.errorDescription(),
                          "Zorvane Share response is invalid: server committed the upload without an item id");
            }
            // Without draining first, a wrongly posted report would still be queued and the empty
            // check would pass regardless.
            drainMain();
            EXPECT_TRUE(reports.empty());
        }
    }
}

}  // namespace
