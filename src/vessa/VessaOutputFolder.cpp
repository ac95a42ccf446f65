#include "vessa/VessaOutputFolder.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "vessa/VessaArchiveNames.hpp"
#include "vessa/VessaOutputError.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<fs::path> VessaOutputFolder::loadBookmark(const UserDefaults& defaults) {
    const auto stored = defaults.string(kBookmarkKey);
    if (!stored || stored->empty()) return std::nullopt;
    const fs::path folder(*stored);
    if (!folder.is_absolute() || !isFolder(folder)) return std::nullopt;
    return folder;
}

void VessaOutputFolder::storeBookmark(UserDefaults& defaults, const fs::path& folder) {
    if (!folder.is_absolute() || !isFolder(folder)) {
        throw fs::filesystem_error("The output folder is not a folder", folder,
                                   std::make_error_code(std::errc::not_a_directory));
    }
    defaults.setString(kBookmarkKey, folder.lexically_normal().string());
}

namespace {

// Of the way into the folder, the share that copying the bytes takes; syncing and naming the copy
// take the rest.
constexpr double kCopiedShare = 0.9;

// The user's own folder gets files with the user's usual permissions (umask applies).
constexpr mode_t kUserFileMode = 0666;

fs::path publish(const fs::path& archive, const std::string& baseName, const fs::path& folder,
                 std::set<std::string>& usedNames, VessaOutputFolder::Transfer transfer,
                 const VessaOutputFolder::Progress& progress) {
    FileDescriptor linkable;
    if (transfer == VessaOutputFolder::Transfer::move) {
        linkable = FileDescriptor(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    const auto copyProgress = [&progress](double fraction) {
        if (progress) progress(kCopiedShare * fraction);
    };
    fs::path published;
    while (published.empty()) {
        const fs::path destination = VessaArchiveNames::uniqueArchiveURL(baseName, folder, usedNames);
        if (linkable.valid()) {
            if (::linkat(AT_FDCWD, archive.c_str(), AT_FDCWD, destination.c_str(), 0) == 0) {
                // The run's own name goes, and the file left is the user's.
                removeFileQuietly(archive);
                ::fchmod(linkable.get(), permissionsUnderUmask(kUserFileMode));
                published = destination;
                break;
            }
            // A name taken meanwhile moves on; any other refusal (another file system, one
            // without links, or a folder that takes no file) is left to the copy, which names it.
            if (errno == EEXIST) continue;
            linkable.reset();
        }
        try {
            if (copyRegularFileExclusively(archive, destination, kUserFileMode, copyProgress)) {
                if (transfer == VessaOutputFolder::Transfer::move) removeFileQuietly(archive);
                published = destination;
            }
        } catch (const FileCopyError& error) {
            throw VessaOutputError::unwritable(lastPathComponent(folder), error.description());
        }
        // Otherwise the name was taken after the check; the register holds it, so the next round
        // moves on.
    }
    // The name lasts across a power cut too; a folder that cannot be synced loses nothing.
    try {
        syncDirectory(folder);
    } catch (const fs::filesystem_error&) {
    }
    if (progress) progress(1);
    return published;
}

}  // namespace

fs::path VessaOutputFolder::copyArchive(const fs::path& archive, const std::string& baseName,
                                           const fs::path& folder, std::set<std::string>& usedNames,
                                           const Progress& progress) {
    return publish(archive, baseName, folder, usedNames, Transfer::copy, progress);
}

fs::path VessaOutputFolder::moveArchive(const fs::path& archive, const std::string& baseName,
                                           const fs::path& folder, std::set<std::string>& usedNames,
                                           const Progress& progress) {
    return publish(archive, baseName, folder, usedNames, Transfer::move, progress);
}

double VessaOutputFolder::writeShare(const fs::path& archiveFolder, const fs::path& folder, Transfer transfer) {
    struct stat from {};
    struct stat to {};
    const bool oneFileSystem = ::stat(archiveFolder.c_str(), &from) == 0 && ::stat(folder.c_str(), &to) == 0 &&
                               from.st_dev == to.st_dev;
    return transfer == Transfer::move && oneFileSystem ? 1.0 : 0.5;
}

}  // namespace kestrune
