#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kestrune {

// Where a data file that ships with the program (the map's world outline) is looked for. A build
// folder keeps it beside the program; an installation keeps it in its data folder, which is found
// from the program's own folder by the installation's relative path (bin/ → share/kestrune/), so
// the same program finds it under any prefix, in a staging root and in the Debian package alike.
class ProgramDataFiles {
public:
    // The candidates in order: beside the program, then the installation's data folder.
    static std::vector<std::filesystem::path> candidates(const std::filesystem::path& programFolder,
                                                         std::string_view fileName);

    // The data folder relative to the program's folder, as this build installs them.
    static std::filesystem::path installedDataFromProgram();
};

}  // namespace kestrune
