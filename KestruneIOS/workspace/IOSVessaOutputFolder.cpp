/*
 * Keeps the chosen output folder as a path in the settings and copies finished archives into it.
 * The same folder test guards both storing and loading, because a folder that was valid when
 * chosen can be gone by the next load.
 */
#include "workspace/IOSVessaOutputFolder.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "workspace/IOSVessaArchiveNames.hpp"
#include "workspace/IOSVessaOutputError.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a folder counts as one. Any stat failure, such as a
// missing path or a denied parent, reads as "not a folder".
bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<fs::path> IOSVessaOutputFolder::loadBookmark(const UserDefaults& defaults) {
    const auto stored = defaults.string(kBookmarkKey);
    if (!stored || stored->empty()) return std::nullopt;
    const fs::path folder(*stored);
    // A relative path is refused because its meaning would change with the working directory.
    if (!folder.is_absolute() || !isFolder(folder)) return std::nullopt;
    return folder;
}

void IOSVessaOutputFolder::storeBookmark(UserDefaults& defaults, const fs::path& folder) {
    // The check comes before the write, so a refused folder leaves the stored choice untouched.
    if (!folder.is_absolute() || !isFolder(folder)) {
        throw fs::filesystem_error("The output folder is not a folder", folder,
                                   std::make_error_code(std::errc::not_a_directory));
    }
    // Normalizing works on the text alone: "/a/./b" is stored as "/a/b".
    defaults.setString(kBookmarkKey, folder.lexically_normal().string());
}

fs::path IOSVessaOutputFolder::copyArchive(const fs::path& archive, const std::string& baseName,
                                           const fs::path& folder, std::set<std::string>& usedNames) {
    // Each round asks for a name again with the same `usedNames`. The loop ends by a successful
    // copy or by an exception; a false result from the copy means the destination already existed.
    while (true) {
        const fs::path destination = IOSVessaArchiveNames::uniqueArchiveURL(baseName, folder, usedNames);
        try {
            // Files in the user's own folder get the user's usual permissions (umask applies).
            if (copyRegularFileExclusively(archive, destination, 0666)) return destination;
        } catch (const FileCopyError& error) {
            throw IOSVessaOutputError::unwritable(lastPathComponent(folder), error.description());
        }
        // The name was taken after the check; the register holds it, so the next round moves on.
    }
}

}  // namespace kestrune
