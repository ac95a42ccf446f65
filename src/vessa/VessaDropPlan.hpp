#pragma once

#include <filesystem>
#include <vector>

namespace kestrune {

// What a drop of files on the archive tab does. Files dropped on the tab take the path of files
// opened from outside; folders dropped on the pair card are scanned for pairs, all of them at once.
struct VessaDropPlan {
    enum class Action {
        refuse,               // not taken: nothing happens
        openExternalArchive,  // one file, handled like a file opened from outside
        importArchives,       // several files, restored together like picked archives
        scanPairFolders,      // folders of photos and movies
    };

    Action action = Action::refuse;
    std::vector<std::filesystem::path> paths;

    bool operator==(const VessaDropPlan&) const = default;

    // Files only; a folder among them refuses the drop (the pair card takes folders).
    static VessaDropPlan forView(const std::vector<std::filesystem::path>& paths);
    // Folders only (a link to a folder counts as one); anything else is left to the view.
    static VessaDropPlan forPairCard(const std::vector<std::filesystem::path>& paths);
};

}  // namespace kestrune
