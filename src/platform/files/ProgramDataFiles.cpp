#include "platform/files/ProgramDataFiles.hpp"

// The build names the relative path from its install rules (GNUInstallDirs); a lone compile of
// this file falls back to the default layout.
#ifndef KESTRUNE_DATA_FROM_PROGRAM
#define KESTRUNE_DATA_FROM_PROGRAM "../share/kestrune"
#endif

namespace kestrune {

std::vector<std::filesystem::path> ProgramDataFiles::candidates(const std::filesystem::path& programFolder,
                                                                std::string_view fileName) {
    // Normal form, so that a log line naming where it looked reads as a plain path.
    return {(programFolder / fileName).lexically_normal(),
            (programFolder / installedDataFromProgram() / fileName).lexically_normal()};
}

std::filesystem::path ProgramDataFiles::installedDataFromProgram() { return KESTRUNE_DATA_FROM_PROGRAM; }

}  // namespace kestrune
