#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

// What the archive tab's archive row offers to share. The files the user has are the ones in the
// output folder: while the run's copy there is still in place, that one under its own name; else
// the kept copy, under the name the archive was given there (not the kept copy's own).
struct VessaSharedArchive {
    std::filesystem::path file;
    std::string name;

    bool operator==(const VessaSharedArchive&) const = default;

    // `kept` is the tab's archive, `userCopy` its copy in the output folder when one is known. The
    // copy counts while a regular file of the archive's size is at its place.
    static VessaSharedArchive forShownArchive(const std::filesystem::path& kept,
                                                 const std::optional<std::filesystem::path>& userCopy);

    // The kept copy's name without the suffix that set it apart from others of the same Live
    // Photo ("IMG_0001-E5FE2FA6.vessa" gives "IMG_0001.vessa"); any other name as it is.
    static std::string originalName(const std::filesystem::path& kept);
};

}  // namespace kestrune
