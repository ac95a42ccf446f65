#pragma once

#include "app/KestruneLivePhotoEntity.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kestrune {

class MainExecutor;
class PhotoLibrary;

// Writes the shown Live Photo as a verified archive into the exports folder, private to the user
// (folder 0700, files 0600). Exports are kept for a week: each export first removes the older
// ones, so that a folder no window shows does not grow without end.
class KestruneIntentExport {
public:
    static constexpr std::chrono::hours keptFor{24 * 7};
    static constexpr std::string_view dialog = "Created and verified the Vessa archive.";

    // <data home>/Kestrune/IntentExports
    static std::filesystem::path defaultFolder();
    // A stem, "-", an upper-case UUID and ".vessa": the names this export gives its files.
    static bool isExportFileName(std::string_view name);
    // Removes the regular files of export names last written before `now` - keptFor; links and
    // other files stay. Best effort: a file that cannot be removed stays.
    static void removeStaleExports(const std::filesystem::path& folder,
                                   std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

    // Blocks its worker thread. Throws the folder's error (a link or another user's folder
    // included), the archiver's errors, KestruneLivePhotoExportError verificationFailed,
    // KestruneIntentError unlockRequired when the session locked meanwhile, and CancellationError;
    // nothing is left in the folder then. Returns the archive's path.
    static std::filesystem::path write(const PhotoLibrary& library, const KestruneLivePhotoEntity& photo,
                                       const std::filesystem::path& folder, MainExecutor& main,
                                       const std::function<bool()>& isLocked);
};

}  // namespace kestrune
