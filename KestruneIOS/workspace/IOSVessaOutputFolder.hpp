#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace kestrune {

class UserDefaults;

// The folder the user chose for the archives of pack runs: its stored choice and the copies
// into it.
struct IOSVessaOutputFolder {
    // Holds the folder's absolute path as text.
    static constexpr const char* kBookmarkKey = "kestrune.vessaOutputFolderBookmark";

    // The stored folder, or nothing when none is stored or the path is no longer a folder.
    static std::optional<std::filesystem::path> loadBookmark(const UserDefaults& defaults);
    // Stores the choice. Throws filesystem_error when the path is not an existing folder or
    // cannot be stored; the previous choice then stays.
    static void storeBookmark(UserDefaults& defaults, const std::filesystem::path& folder);

    // Copies a run's archive into the output folder under the first free unique name
    // (IOSVessaArchiveNames::uniqueArchiveURL), created exclusively and never over anything: a
    // name taken between the check and the copy moves on to the next name. A failed copy
    // leaves nothing in the folder and throws IOSVessaOutputError with the folder's name and
    // the file error's text; cancellation throws CancellationError. The archive stays where it
    // was. Returns the copy's path.
    static std::filesystem::path copyArchive(const std::filesystem::path& archive, const std::string& baseName,
                                             const std::filesystem::path& folder, std::set<std::string>& usedNames);
};

}  // namespace kestrune
