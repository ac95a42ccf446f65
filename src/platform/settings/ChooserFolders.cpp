/*
 * Remembers a folder per chooser. remember() reduces an answer to a folder through answerFolder()
 * and stores it; startFolder() reads it back under the same key and checks it afresh, since it may
 * have gone meanwhile.
 */
#include "platform/settings/ChooserFolders.hpp"

#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a failed lookup count as "not a folder" instead of throwing.
bool isFolder(const fs::path& path) {
    std::error_code error;
    return path.is_absolute() && fs::is_directory(path, error);
}

}  // namespace

ChooserFolders::ChooserFolders(UserDefaults& defaults, const DirectoryRoots& roots)
    : defaults_(defaults), roots_(roots) {}

ChooserFolders::ChooserFolders() : ChooserFolders(UserDefaults::standard(), DirectoryRoots::shared()) {}

std::string ChooserFolders::defaultsKey(std::string_view chooser) {
    return "kestrune.chooserFolder." + std::string(chooser);
}

fs::path ChooserFolders::answerFolder(const std::vector<fs::path>& chosen, bool choseFolders) {
    if (chosen.empty() || !chosen.front().is_absolute()) return {};
    const fs::path first = chosen.front().lexically_normal();
    // A trailing slash leaves no filename, so parent_path() only strips it: "/a/b/" gives "/a/b",
    // as "/a/b" does.
    if (choseFolders) return first.has_filename() ? first : first.parent_path();
    return first.parent_path();
}

fs::path ChooserFolders::startFolder(std::string_view chooser) const {
    if (const auto remembered = defaults_.string(defaultsKey(chooser)); remembered && isFolder(*remembered)) {
        return fs::path(*remembered);
    }
    if (const fs::path pictures = roots_.pictures(); isFolder(pictures)) return pictures;
    return roots_.home();
}

bool ChooserFolders::remember(std::string_view chooser, const std::vector<fs::path>& chosen, bool choseFolders) {
    const fs::path folder = answerFolder(chosen, choseFolders);
    // With nothing to keep, the earlier folder stays and the call counts as a success.
    if (folder.empty()) return true;
    try {
        defaults_.setString(defaultsKey(chooser), folder.string());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace kestrune
