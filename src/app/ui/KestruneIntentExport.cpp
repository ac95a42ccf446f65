/*
 * Writes a Live Photo archive under a fresh name into a private folder, after clearing out old
 * ones. write() prepares the folder, runs the cleanup, has the archive made and lets it stand only
 * if the task was not cancelled, the archive verified and the session is unlocked; otherwise it
 * deletes the file and throws. isExportFileName() decides what the cleanup may touch, so it has to
 * fit the names write() builds.
 */
#include "app/ui/KestruneIntentExport.hpp"

#include "app/ExportFileStem.hpp"
#include "app/KestruneIntentError.hpp"
#include "app/KestruneLivePhotoExportError.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrune {

namespace {

constexpr std::string_view extension = ".vessa";
constexpr std::size_t uuidLength = 36;

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

fs::path KestruneIntentExport::defaultFolder() { return DirectoryRoots::shared().dataFolder() / "IntentExports"; }

bool KestruneIntentExport::isExportFileName(std::string_view name) {
    // The shortest name has 44 characters: one of stem, the hyphen, 36 of UUID and 6 of extension.
    // The check also keeps the substr() below in range.
    if (name.size() < 1 + 1 + uuidLength + extension.size() || !name.ends_with(extension)) return false;
    name.remove_suffix(extension.size());
    const std::string_view uuid = name.substr(name.size() - uuidLength);
    name.remove_suffix(uuidLength);
    if (!name.ends_with('-')) return false;
    const auto parsed = Uuid::fromString(uuid);
    // Parsing alone could admit other spellings; the round trip accepts only the one toString()
    // writes.
    return parsed && parsed->toString() == uuid;
}

void KestruneIntentExport::removeStaleExports(const fs::path& folder, fs::file_time_type now) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A folder that is missing or cannot be read leaves nothing to clean up.
    if (error) return;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) return;
        const fs::path& path = entries->path();
        if (!isExportFileName(path.filename().string())) continue;
        std::error_code statError;
        // The entry itself: a link is never followed, nor removed.
        if (!fs::is_regular_file(fs::symlink_status(path, statError))) continue;
        const auto written = fs::last_write_time(path, statError);
        // A file written exactly 168 hours before `now` stays, an older one goes. If its time
        // cannot be read, it stays.
        if (statError || written >= now - keptFor) continue;
        removeQuietly(path);
    }
}

fs::path KestruneIntentExport::write(const PhotoLibrary& library, const KestruneLivePhotoEntity& photo,
                                     const fs::path& folder, MainExecutor& main, const std::function<bool()>& isLocked) {
    checkCancellation();
    if (!fs::exists(folder.parent_path())) createPrivateDirectories(folder.parent_path());
    ensureOwnedPrivateDirectory(folder);
    removeStaleExports(folder);

    // The random UUID keeps two exports of the same photo apart.
    const fs::path destination = folder / (exportFileStem(photo.name) + "-" + Uuid::random().toString() + ".vessa");
    ArchiveResult result;
    try {
        result = RoundTripCoordinator::archiveLivePhoto(library, photo.id, destination, main, [](double) {}, 0600);
    } catch (...) {
        removeQuietly(destination);
        throw;
    }
    // The generic parameter keeps the concrete type of each error, by which the service picks its
    // error name.
    const auto fail = [&destination](auto error) {
        removeQuietly(destination);
        throw error;
    };
    if (isCurrentTaskCancelled()) fail(CancellationError());
    if (result.report.status != "VERIFIED") fail(KestruneLivePhotoExportError::verificationFailed());
    // The session may have locked while the archive was being written, so the check made before
    // the export is not enough.
    if (isLocked()) fail(KestruneIntentError::unlockRequired());
    if (::chmod(result.archiveURL.c_str(), 0600) != 0) {
        // errno is taken before fail() removes the file, which could change it.
        const std::error_code error(errno, std::generic_category());
        fail(fs::filesystem_error("Cannot protect the archive", result.archiveURL, error));
    }
    return result.archiveURL;
}

}  // namespace kestrune
