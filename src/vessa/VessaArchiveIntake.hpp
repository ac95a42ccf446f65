#pragma once

#include <filesystem>

namespace kestrune {

class VessaBrowsingStore;
class VessaWindowFolders;

// The copies an archive from outside goes through before it is verified or restored. Every
// one takes regular files only (a FIFO, a device or a link to one is refused at once, never
// read), copies exactly the size seen, checks the current task's cancellation per chunk and
// leaves nothing behind when it fails.
struct VessaArchiveIntake {
    static constexpr const char* kWrongExtensionReason = "file extension is not .vessa";
    static constexpr const char* kVerificationFailedReason = "archive verification failed";

    // The last path component's extension is "vessa" in any case.
    static bool hasArchiveExtension(const std::filesystem::path& url);

    // An archive opened from outside: checked for its extension first (VessaPlaybackError
    // "file extension is not .vessa"), then copied under its own name into a new
    // "Imports/<UUID>/" folder that `folders` holds, which releases it again when the copy fails.
    static std::filesystem::path copyExternalArchive(const std::filesystem::path& url,
                                                     VessaWindowFolders& folders);

    // An archive exported by an intent: with a store, VessaBrowsingStore::keepArchive (its
    // errors unchanged); without one, checked as above and copied to "Imports/<UUID>/<UUID>.vessa",
    // its folder held by `folders` like an external archive's.
    static std::filesystem::path copyExportedArchive(const std::filesystem::path& url,
                                                     const VessaBrowsingStore* store,
                                                     VessaWindowFolders& folders);

    // The local copy of a restore run's item: checked as above, then "<workFolder>/<UUID>.vessa".
    static std::filesystem::path copyForRestore(const std::filesystem::path& file,
                                                const std::filesystem::path& workFolder);
};

}  // namespace kestrune
