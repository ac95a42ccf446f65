#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace kestrune {

class UserDefaults;

// The folder the user chose for the archives of pack runs: its stored choice and the copies
// into it.
struct VessaOutputFolder {
    // Holds the folder's absolute path as text.
    static constexpr const char* kBookmarkKey = "kestrune.vessaOutputFolderBookmark";

    // The stored folder, or nothing when none is stored or the path is no longer a folder.
    static std::optional<std::filesystem::path> loadBookmark(const UserDefaults& defaults);
    // Stores the choice. Throws filesystem_error when the path is not an existing folder or
    // cannot be stored; the previous choice then stays.
    static void storeBookmark(UserDefaults& defaults, const std::filesystem::path& folder);

    // How a run's archive reaches the output folder: copied (the run keeps its own, as the tab's
    // archive), or moved (the run needs it no more).
    enum class Transfer { copy, move };

    // Called on the run's thread as the archive makes its way into the folder, increasing; 1 once
    // it is there under its name.
    using Progress = std::function<void(double fraction)>;

    // Copies a run's archive into the output folder under the first free unique name
    // (VessaArchiveNames::uniqueArchiveURL). The copy is written unseen (see
    // copyRegularFileExclusively) and takes its name only when complete, never over anything: a
    // name taken meanwhile moves on to the next name, and a process killed meanwhile leaves
    // nothing under any name. The copy has the user's usual permissions. A failed copy leaves
    // nothing in the folder and throws VessaOutputError with the folder's name and the file
    // error's text; cancellation throws CancellationError. The archive stays where it was.
    // Returns the copy's path.
    static std::filesystem::path copyArchive(const std::filesystem::path& archive, const std::string& baseName,
                                             const std::filesystem::path& folder, std::set<std::string>& usedNames,
                                             const Progress& progress = {});

    // The same for an archive the run needs no more: it is published by a second link to its
    // bytes where the folder is on its file system (archives are never changed once written),
    // else copied; either way its own name goes once it is in the folder, and the file there
    // gets the user's usual permissions. On a failure it stays where it was.
    static std::filesystem::path moveArchive(const std::filesystem::path& archive, const std::string& baseName,
                                             const std::filesystem::path& folder, std::set<std::string>& usedNames,
                                             const Progress& progress = {});

    // Of an item's progress, the share that writing its archive into `archiveFolder` takes; the
    // way into `folder` takes the rest: nothing when a move can link it, half when the bytes are
    // copied.
    static double writeShare(const std::filesystem::path& archiveFolder, const std::filesystem::path& folder,
                             Transfer transfer);
};

}  // namespace kestrune
