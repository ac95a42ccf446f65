#pragma once

#include "platform/files/DirectoryRoots.hpp"
#include "platform/settings/UserDefaults.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Where each file or folder chooser opens: the folder the user was in when that chooser last
// answered, kept in the user defaults under the chooser's own key; else the user's Pictures
// folder; else home. Never the working directory, which the user did not choose.
class ChooserFolders {
public:
    // Both must outlive this object.
    ChooserFolders(UserDefaults& defaults, const DirectoryRoots& roots);
    // Over the standard user defaults and the shared roots.
    ChooserFolders();

    // "kestrune.chooserFolder.<chooser>".
    static std::string defaultsKey(std::string_view chooser);
    // The folder an answer leaves the user in: a chosen folder itself, or the folder of the first
    // chosen file. Nothing for an empty answer or one that is no absolute path.
    static std::filesystem::path answerFolder(const std::vector<std::filesystem::path>& chosen, bool choseFolders);

    // The remembered folder while it is still a folder, else Pictures while that is one, else home.
    std::filesystem::path startFolder(std::string_view chooser) const;
    // Keeps the answer's folder as the chooser's start. An answer without one changes nothing; a
    // failure to write the defaults costs only the memory (false).
    bool remember(std::string_view chooser, const std::vector<std::filesystem::path>& chosen, bool choseFolders);

private:
    UserDefaults& defaults_;
    const DirectoryRoots& roots_;
};

}  // namespace kestrune
