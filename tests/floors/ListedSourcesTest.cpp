#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sources are listed by hand, so a file nobody listed would silently stay out of the build (or,
// for QML, out of the module until a window needs it). Each subsystem's CMakeLists.txt names its
// files relative to its folder; the program's and the tools' mains are named in src/.
TEST(ListedSources, EverySourceViewAndPictureIsNamedByItsFoldersBuildFile) {
    const fs::path sources = KESTRUNE_SOURCES_DIR;
    std::vector<std::string> unlisted;
    for (const auto& folder : fs::directory_iterator(sources)) {
        if (!folder.is_directory()) continue;
        const std::string own = textOf(folder.path() / "CMakeLists.txt");
        const std::string top = textOf(sources / "CMakeLists.txt");
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".qml" && extension != ".svg") continue;
            const std::string inFolder = entry.path().lexically_relative(folder.path()).generic_string();
            const std::string inSources = entry.path().lexically_relative(sources).generic_string();
            const auto named = [](const std::string& text, const std::string& name) {
                for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
                    const char before = at == 0 ? '\n' : text[at - 1];
                    const char after = at + name.size() < text.size() ? text[at + name.size()] : '\n';
                    if ((before == ' ' || before == '\n' || before == '/') &&
                        (after == ' ' || after == '\n' || after == ')'))
                        return true;
                }
                return false;
            };
            if (!named(own, inFolder) && !named(top, inSources)) unlisted.push_back(inSources);
        }
    }
    EXPECT_TRUE(unlisted.empty()) << "not named by any build file: " << ::testing::PrintToString(unlisted);
}

}  // namespace
}  // namespace kestrune
