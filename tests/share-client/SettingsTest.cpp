/*
 * Checks how the share client's server settings are resolved from built-in values, a JSON settings
 * file and an environment variable, each taking precedence over the one before. The tests redirect
 * the config folders to temporary roots, place files there and call installed(), which reads its
 * sources afresh on every call, so a change made between two calls shows in the second. Further
 * tables check that unusable values throw an error naming the problem, and that a file in the
 * earlier folder is moved into the current one.
 */
#include "share-wire/ZorvaneShareSettings.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Sets an environment variable for one scope.
class ScopedEnvironment {
public:
    // The final 1 makes setenv replace a value that is already set. The name is kept as a bare
    // pointer for the destructor, so it has to outlive this object, as a string literal does.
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
    // The fresh roots hold no settings file yet, so installed() falls back to the built-in origin.
    // This also relies on KESTRUNE_SERVER_ORIGIN being unset at this point.
    EXPECT_EQ(ZorvaneShareSettings::installed().origin, built.origin);

    std::filesystem::create_directories(ZorvaneShareSettings::settingsFile().parent_path());
    kestrune::testing::writeFile(ZorvaneShareSettings::settingsFile(),
                                 R"({"serverOrigin":"https://photos.example.org","mediaHost":"Media.Example.org"})");
    auto installed = ZorvaneShareSettings::installed();
    EXPECT_EQ(installed.origin.toString(), "https://photos.example.org/");
    EXPECT_EQ(installed.defaultHost(), "photos.example.org");
    EXPECT_EQ(installed.mediaHost, "media.example.org");

    // Set only now, so that the reads above see the file alone. The variable overrides just the
    // origin, port included; mediaHost still comes from the file, in lower case.
    ScopedEnvironment origin("KESTRUNE_SERVER_ORIGIN", "https://other.example.net:8443");
    installed = ZorvaneShareSettings::installed();
    EXPECT_EQ(installed.origin.toString(), "https://other.example.net:8443/");
    EXPECT_EQ(installed.mediaHost, "media.example.org");
}

TEST(ZorvaneShareSettings, UnusableValuesAreRefusedWithTheirSource) {
    kestrune::testing::RedirectedRoots roots;
    // Asked for after the roots are redirected, because the path depends on them.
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
            // The message must contain the row's fragment, so a refusal for a different reason
            // fails the row. An exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(error.what()).find(testCase.mentions), std::string::npos) << error.what();
        }
    }
}

// Earlier versions read the file from a folder that differed only by case; it moves once into the
// program's one config folder, never over a file already there and never lost.
TEST(ZorvaneShareSettings, AFileInTheEarlierPlaceMovesOnceAndNeverReplacesOne) {
    namespace fs = std::filesystem;
    // The two texts differ in their origin, which shows which file was read.
    const std::string earlierText = R"({"serverOrigin":"https://earlier.example.org"})";
    const std::string currentText = R"({"serverOrigin":"https://current.example.org"})";
    struct Row {
        const char* name;
        bool currentExists;
        bool earlierFolderHasMore;
        std::string origin;
        bool earlierStays;
        bool earlierFolderStays;
    };
    const std::vector<Row> rows = {
        {"only the earlier file: moved, its emptied folder gone", false, false, "https://earlier.example.org/", false, false},
        {"another file beside it: moved, the folder stays", false, true, "https://earlier.example.org/", false, true},
        {"both: the current one wins, the earlier one untouched", true, false, "https://current.example.org/", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // New roots for each row, so a file moved in one row cannot be found by the next. The rows
        // need a file system that tells the two folder names apart by case.
        kestrune::testing::RedirectedRoots roots;
        // Spelled out: the earlier place is where files of earlier versions lie, whatever the code says.
        const fs::path earlier = roots.root() / "config" / "Kestrune" / "zorvane-share.json";
        const fs::path current = roots.root() / "config" / "kestrune" / "zorvane-share.json";
        ASSERT_EQ(ZorvaneShareSettings::settingsFile(), current);
        fs::create_directories(earlier.parent_path());
        kestrune::testing::writeFile(earlier, earlierText);
        if (row.earlierFolderHasMore) kestrune::testing::writeFile(earlier.parent_path() / "notes.txt", "keep");
        if (row.currentExists) {
            fs::create_directories(current.parent_path());
            kestrune::testing::writeFile(current, currentText);
        }

        // This call does the move, so the checks on both places have to follow it.
        EXPECT_EQ(ZorvaneShareSettings::installed().origin.toString(), row.origin);
        EXPECT_EQ(fs::exists(earlier), row.earlierStays);
        EXPECT_EQ(fs::exists(earlier.parent_path()), row.earlierFolderStays);
        if (row.earlierStays) {
            EXPECT_EQ(kestrune::testing::readFile(earlier), kestrune::testing::textBytes(earlierText));
        }
        EXPECT_EQ(kestrune::testing::readFile(current),
                  kestrune::testing::textBytes(row.currentExists ? currentText : earlierText));
        // Read again: nothing moves twice.
        EXPECT_EQ(ZorvaneShareSettings::installed().origin.toString(), row.origin);
    }
}
