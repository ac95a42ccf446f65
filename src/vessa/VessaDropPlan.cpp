#include "vessa/VessaDropPlan.hpp"

#include <algorithm>
#include <system_error>

namespace kestrune {

namespace {

// Follows links, as the folder chooser does; a path that cannot be examined is no folder.
bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

VessaDropPlan VessaDropPlan::forView(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty() || std::any_of(paths.begin(), paths.end(), isFolder)) return {};
    return {paths.size() == 1 ? Action::openExternalArchive : Action::importArchives, paths};
}

VessaDropPlan VessaDropPlan::forPairCard(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty() || !std::all_of(paths.begin(), paths.end(), isFolder)) return {};
    return {Action::scanPairFolders, paths};
}

}  // namespace kestrune
