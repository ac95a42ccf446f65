#include "share-client/ZorvaneDownloadLinkCreateStore.hpp"
#include "share-client/ZorvaneFavoritesMigrationKey.hpp"
#include "share-client/ZorvaneOperationLifecycle.hpp"

#include "platform/crypto/Sha256.hpp"
#include "support/TemporaryDirectory.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

using namespace kestrune;
using kestrune::testing::readFile;
using kestrune::testing::RedirectedRoots;
using kestrune::testing::TemporaryDirectory;
using kestrune::testing::writeFile;

namespace {

nlohmann::json storedRecord(const std::filesystem::path& file) {
    const auto bytes = readFile(file);
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

TEST(DownloadLinkStore, KeepsOneKeyPerFingerprintAcrossRestarts) {
    TemporaryDirectory directory;
    const auto folder = directory / "upload-state";
    std::string first;
    {
        ZorvaneDownloadLinkCreateStore store(folder);
        first = store.clientKey("fp-a");
        EXPECT_TRUE(isLowerHex(first, 32)) << first;
        EXPECT_EQ(store.clientKey("fp-a"), first);
    }
    // A new store on the same folder (the application started again) still has the pending key.
    ZorvaneDownloadLinkCreateStore restarted(folder);
    EXPECT_EQ(restarted.fileURL(), folder / "pending-download-link.json");
    EXPECT_EQ(storedRecord(restarted.fileURL()), (nlohmann::json{{"fingerprint", "fp-a"}, {"clientKey", first}}));
    EXPECT_EQ(restarted.clientKey("fp-a"), first);

    // Another request replaces the record; going back to the first request gets yet another key.
    const std::string second = restarted.clientKey("fp-b");
    EXPECT_NE(second, first);
    EXPECT_EQ(storedRecord(restarted.fileURL())["fingerprint"], "fp-b");
    const std::string third = restarted.clientKey("fp-a");
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);

    struct stat info {};
    ASSERT_EQ(::stat(restarted.fileURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DownloadLinkStore, ReplacesUnusableRecords) {
    TemporaryDirectory directory;
    ZorvaneDownloadLinkCreateStore store(directory.path());
    const struct {
        const char* name;
        std::string content;
    } rows[] = {
        {"corrupt file", "{not json"},
        {"short key", R"({"fingerprint":"fp","clientKey":"abc"})"},
        {"key of wrong type", R"({"fingerprint":"fp","clientKey":12})"},
        {"missing fingerprint", R"({"clientKey":"0123456789abcdef0123456789abcdef"})"},
        {"not an object", R"(["fp","0123456789abcdef0123456789abcdef"])"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(store.fileURL(), row.content);
        const std::string key = store.clientKey("fp");
        EXPECT_TRUE(isLowerHex(key, 32));
        EXPECT_EQ(storedRecord(store.fileURL()), (nlohmann::json{{"fingerprint", "fp"}, {"clientKey", key}}));
    }
}

TEST(DownloadLinkStore, ClearRemovesOnlyItsOwnFingerprint) {
    TemporaryDirectory directory;
    ZorvaneDownloadLinkCreateStore store(directory.path());
    const std::string key = store.clientKey("fp-a");

    store.clear("fp-other");
    EXPECT_TRUE(std::filesystem::exists(store.fileURL()));
    EXPECT_EQ(store.clientKey("fp-a"), key);

    store.clear("fp-a");
    EXPECT_FALSE(std::filesystem::exists(store.fileURL()));
    EXPECT_NE(store.clientKey("fp-a"), key);

    store.removeAll();
    EXPECT_FALSE(std::filesystem::exists(store.fileURL()));
    store.removeAll();  // nothing there: nothing to report
    store.clear("fp-a");
    // Other files of the folder (upload states) stay.
    writeFile(directory / "state.json", "{}");
    store.removeAll();
    EXPECT_TRUE(std::filesystem::exists(directory / "state.json"));
}

TEST(DownloadLinkStore, UnusableFileStillGivesFreshKeys) {
    TemporaryDirectory directory;
    ZorvaneDownloadLinkCreateStore store(directory.path());
    // Something that is no file sits where the record belongs: nothing can be kept there.
    std::filesystem::create_directory(store.fileURL());
    const std::string first = store.clientKey("fp");
    const std::string second = store.clientKey("fp");
    EXPECT_TRUE(isLowerHex(first, 32));
    EXPECT_TRUE(isLowerHex(second, 32));
    EXPECT_NE(first, second);
    store.clear("fp");
    store.removeAll();
    EXPECT_TRUE(std::filesystem::is_directory(store.fileURL()));
}

TEST(DownloadLinkStore, DefaultFolderLiesBesideTheUploadStates) {
    RedirectedRoots roots;
    ZorvaneDownloadLinkCreateStore store(ZorvaneDownloadLinkCreateStore::defaultDirectory());
    store.clientKey("fp");
    EXPECT_TRUE(std::filesystem::exists(roots.root() / "data" / "KestruneIOS" / "upload-state" /
                                        "pending-download-link.json"));
}

TEST(SmallKeys, FavoritesMigrationKeyHidesTheAccountAndTellsAccountsApart) {
    const std::string prefix = "Zorvane.Library.FavoritesMigratedToServer.v2.";
    const std::string key = favoritesMigrationKey("Account-7");
    ASSERT_EQ(key.size(), prefix.size() + 64);
    EXPECT_EQ(key.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(isLowerHex(key.substr(prefix.size()), 64));
    EXPECT_EQ(key.find("Account-7"), std::string::npos);
    EXPECT_EQ(favoritesMigrationKey("Account-7"), key);
    EXPECT_NE(favoritesMigrationKey("account-7"), key);
    // The SHA-256 of the empty text, a fixed value.
    EXPECT_EQ(favoritesMigrationKey(""), prefix + "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SmallKeys, OperationGenerationWrapsAndRecognisesTheCurrentOperation) {
    ZorvaneOperationLifecycle lifecycle;
    const auto token = lifecycle.advance();
    EXPECT_TRUE(lifecycle.isCurrent(token));
    lifecycle.advance();
    EXPECT_FALSE(lifecycle.isCurrent(token));
    lifecycle.generation = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(lifecycle.advance(), 0u);
}

}  // namespace
