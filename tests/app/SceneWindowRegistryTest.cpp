// The window registry on real files: relaunches get the identifiers of the windows open at quit,
// and whatever else sits in the file gives fresh or fewer windows, never a failure.
#include "app/SceneWindowRegistry.hpp"

#include "platform/crypto/Uuid.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace kestrune;
using kestrune::testing::readFile;
using kestrune::testing::RedirectedRoots;
using kestrune::testing::TemporaryDirectory;
using kestrune::testing::writeFile;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> relaunch(const fs::path& file) { return SceneWindowRegistry(file).restore(); }

}  // namespace

TEST(SceneWindowRegistry, RelaunchReopensTheWindowsOpenAtQuit) {
    RedirectedRoots roots;
    SceneWindowRegistry registry;
    EXPECT_EQ(registry.file(), roots.root() / "data" / "Kestrune" / "SceneWindows.json");

    // The first launch gets one fresh window, recorded at once.
    const auto first = registry.restore();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(SceneWindowRegistry::isWindowIdentifier(first[0]));
    EXPECT_EQ(relaunch(registry.file()), first);
    struct stat info {};
    ASSERT_EQ(::stat(registry.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const std::string second = registry.openNewWindow();
    const std::string third = registry.openNewWindow();
    EXPECT_NE(second, third);
    registry.windowClosed(second);
    registry.windowOpened(third);  // already open: nothing changes
    registry.windowOpened("not an identifier");
    EXPECT_EQ(relaunch(registry.file()), (std::vector<std::string>{first[0], third}));

    // Closing the last window quits the application, so it comes back.
    registry.windowClosed(first[0]);
    registry.windowClosed(third);
    EXPECT_EQ(relaunch(registry.file()), std::vector<std::string>{third});
}

TEST(SceneWindowRegistry, DamagedFilesGiveOneFreshWindowAndForeignEntriesAreIgnored) {
    TemporaryDirectory directory;
    const fs::path file = directory / "SceneWindows.json";
    const std::string a = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1";
    const std::string b = "11111111-2222-4333-8444-555555555555";

    struct Case {
        std::string name;
        std::function<void()> place;
        std::vector<std::string> expected;  // empty: one fresh window
    };
    const auto body = [&](std::string text) { return [&file, text] { writeFile(file, text); }; };
    const std::vector<Case> cases = {
        {"missing", [] {}, {}},
        {"damaged", body(R"({"windows":["0F1E2D3C-4B5A-)"), {}},
        {"empty list", body(R"({"windows":[]})"), {}},
        {"not a list", body(R"({"windows":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1"})"), {}},
        {"a list at the top", body(R"(["0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1"])"), {}},
        {"only foreign entries", body(R"({"windows":["../../etc/passwd","",42,null,{"id":"x"}]})"), {}},
        {"too large", body(R"({"windows":[")" + a + R"("],"pad":")" + std::string(70'000, 'x') + R"("})"), {}},
        {"a directory", [&] { fs::create_directory(file); }, {}},
        {"foreign entries among valid ones",
         body(R"({"windows":["x",")" + a + R"(",7,")" + b + R"(","0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f1"]})"),
         {a, b}},
        {"lower-case text", body(R"({"windows":["0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f1"]})"), {a}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(file);
        row.place();
        SceneWindowRegistry registry(file);
        const auto windows = registry.restore();
        if (row.expected.empty()) {
            ASSERT_EQ(windows.size(), 1u);
            EXPECT_TRUE(SceneWindowRegistry::isWindowIdentifier(windows[0])) << windows[0];
            EXPECT_NE(windows[0], a);
        } else {
            EXPECT_EQ(windows, row.expected);
        }
        // What a relaunch reads is exactly what this launch opened (a folder in the way aside).
        if (!fs::is_directory(file)) {
            EXPECT_EQ(relaunch(file), windows);
        }
    }
}

TEST(SceneWindowRegistry, AnExactFileIsNotRewritten) {
    TemporaryDirectory directory;
    const fs::path file = directory / "SceneWindows.json";
    const std::string written =
        nlohmann::json{{"windows", {Uuid::random().toString(), Uuid::random().toString()}}}.dump();
    writeFile(file, written);
    ::chmod(file.c_str(), 0400);  // a rewrite would replace this file and lose the mode
    SceneWindowRegistry(file).restore();
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0400u);
    EXPECT_EQ(readFile(file), std::vector<std::uint8_t>(written.begin(), written.end()));
}
