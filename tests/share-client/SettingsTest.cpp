#include "share-wire/ZorvaneShareSettings.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace kestrune;

namespace {

// Sets an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnvironment() { unsetenv(name_); }

private:
    const char* name_;
};

}  // namespace

TEST(ZorvaneShareSettings, BuildValuesAreOverriddenByTheInstallation) {
    kestrune::testing::RedirectedRoots roots;
    const auto built = ZorvaneShareSettings::builtIn();
    EXPECT_EQ(built.origin.scheme(), "https");
    EXPECT_EQ(built.origin.path(), "/");
    EXPECT_FALSE(built.mediaHost.empty());
    EXPECT_EQ(ZorvaneShareSettings::installed().origin, built.origin);

    std::filesystem::create_directories(ZorvaneShareSettings::settingsFile().parent_path());
    kestrune::testing::writeFile(ZorvaneShareSettings::settingsFile(),
                                 R"({"serverOrigin":"https://photos.example.org","mediaHost":"Media.Example.org"})");
    auto installed = ZorvaneShareSettings::installed();
    EXPECT_EQ(installed.origin.toString(), "https://photos.example.org/");
    EXPECT_EQ(installed.defaultHost(), "photos.example.org");
    EXPECT_EQ(installed.mediaHost, "media.example.org");

    ScopedEnvironment origin("KESTRUNE_SERVER_ORIGIN", "https://other.example.net:8443");
    installed = ZorvaneShareSettings::installed();
    EXPECT_EQ(installed.origin.toString(), "https://other.example.net:8443/");
    EXPECT_EQ(installed.mediaHost, "media.example.org");
}

TEST(ZorvaneShareSettings, UnusableValuesAreRefusedWithTheirSource) {
    kestrune::testing::RedirectedRoots roots;
    const auto settingsFile = ZorvaneShareSettings::settingsFile();
    std::filesystem::create_directories(settingsFile.parent_path());
    struct Case {
        std::string file;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {R"({"serverOrigin":"http://photos.example.org"})", "https"},
        {R"({"serverOrigin":"https://photos.example.org/api"})", "without path"},
        {R"({"serverOrigin":"https://user:pw@photos.example.org"})", "https"},
        {R"({"serverOrigin":42})", "must be a string"},
        {R"({"mediaHost":"media.example.org/x"})", "host name"},
        {R"(["not an object"])", "one JSON object"},
        {"{broken", "one JSON object"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        kestrune::testing::writeFile(settingsFile, testCase.file);
        try {
            ZorvaneShareSettings::installed();
            ADD_FAILURE() << "accepted";
        } catch (const ZorvaneShareSettingsError& error) {
            EXPECT_NE(std::string(error.what()).find(testCase.mentions), std::string::npos) << error.what();
        }
    }
}
