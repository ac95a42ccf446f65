#include "archive/KestruneError.hpp"
#include "archive/StagingDirectory.hpp"
#include "platform/crypto/Uuid.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

TEST(StagingDirectory, LivesUnderTheCachesWithAFreshUuidAndGoesWithItsOwner) {
    RedirectedRoots roots;
    fs::path first;
    {
        StagingDirectory a("staging");
        StagingDirectory b("staging");
        first = a.url();
        EXPECT_EQ(a.url().parent_path(), roots.root() / "cache" / "ostrelle.kestrune" / "staging");
        EXPECT_EQ(b.url().parent_path(), a.url().parent_path());
        EXPECT_NE(a.url(), b.url());
        const auto uuid = Uuid::fromString(a.url().filename().string());
        ASSERT_TRUE(uuid);
        EXPECT_EQ(uuid->toString(), a.url().filename().string());
        EXPECT_TRUE(fs::is_directory(a.url()));
        writeFile(a.url() / "photo.payload", "bytes");
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(listTree(roots.root() / "cache" / "ostrelle.kestrune" / "staging").empty());
}

TEST(StagingDirectory, CleansUpOnceAndNeverWhenPreserved) {
    RedirectedRoots roots;
    auto staging = std::make_shared<StagingDirectory>("restore");
    const fs::path url = staging->url();
    writeFile(url / "file", "x");
    staging->cleanUp();
    EXPECT_FALSE(fs::exists(url));
    EXPECT_TRUE(staging->isCleaned());
    // The directory is gone; a second clean-up neither fails nor touches a newcomer at that path.
    fs::create_directories(url);
    staging->cleanUp();
    EXPECT_TRUE(fs::exists(url));

    auto kept = std::make_shared<StagingDirectory>("restore");
    const fs::path keptURL = kept->url();
    writeFile(keptURL / "archive-extract", "x");
    kept->preserve();
    kept->cleanUp();
    kept.reset();
    EXPECT_TRUE(fs::exists(keptURL / "archive-extract"));
}

TEST(StagingDirectory, FailsWithThePlatformDescriptionWhenTheCachesCannotBeMade) {
    RedirectedRoots roots;
    writeFile(roots.root() / "cache", "a file where the caches folder belongs");
    try {
        StagingDirectory staging("staging");
        ADD_FAILURE() << "created at " << staging.url();
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.errorCase(), KestruneError::Case::stagingFailed);
        EXPECT_EQ(error.errorDescription().rfind("STAGING_FAILED: ", 0), 0u);
        EXPECT_GT(error.message().size(), 0u);
    }
}
