#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

namespace kestrune {

// Where the application keeps its files: the XDG data, cache and config folders and a private
// temporary root. Tests redirect every root into a temporary folder, so no test touches the real home.
class DirectoryRoots {
public:
    static DirectoryRoots& shared();

    // $XDG_DATA_HOME, else ~/.local/share (durable application data).
    std::filesystem::path dataHome() const;
    // $XDG_CACHE_HOME, else ~/.cache.
    std::filesystem::path cacheHome() const;
    // $XDG_CONFIG_HOME, else ~/.config.
    std::filesystem::path configHome() const;
    // $XDG_RUNTIME_DIR/kestrune, else <cacheHome>/kestrune-tmp; created 0700 and checked to be
    // a directory of this user's. Throws std::filesystem::filesystem_error when that fails.
    std::filesystem::path privateTemporary() const;
    // The user's home folder: $HOME, else the account's.
    std::filesystem::path home() const;
    // The user's Pictures folder as the XDG user-dirs file names it, else <home>/Pictures. Whether
    // it exists is the caller's question.
    std::filesystem::path pictures() const;

    // The program's own folders under those roots (none is created here):
    // <config>/kestrune: the sharing server's settings file and the interface's user settings.
    std::filesystem::path configFolder() const;
    // <cache>/ostrelle.kestrune: every cache and work folder of the program.
    std::filesystem::path cacheFolder() const;
    // <cacheFolder>/KestruneIOS: downloaded originals, imports and the archive tab's work folders.
    std::filesystem::path applicationCacheFolder() const;
    // <data>/Kestrune: windows and their sections, the archive tab, the photo library, exports.
    std::filesystem::path dataFolder() const;
    // <data>/KestruneIOS: the sharing client's records.
    std::filesystem::path applicationDataFolder() const;
    // <applicationDataFolder>/upload-state: one record per unfinished upload, and the pending
    // download-link record.
    std::filesystem::path uploadStateFolder() const;
    // The folders below throw as privateTemporary() does.
    // <private temporary>/KestruneIOS-upload-state: the upload records when the data root cannot be
    // made.
    std::filesystem::path uploadStateFallbackFolder() const;
    // <private temporary>/KestruneIOS: the archive tab's short-lived work folders.
    std::filesystem::path applicationTemporaryFolder() const;
    // <private temporary>/KestruneVessaViewer: an archive's photo and movie staged for the viewer.
    std::filesystem::path viewerStagingFolder() const;

    // Puts every root below `root` (data/, cache/, config/, tmp/, home/).
    void redirect(const std::filesystem::path& root);
    void reset();

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> redirected_;
};

// Creates `directory` and missing parents; folders created here get mode 0700.
void createPrivateDirectories(const std::filesystem::path& directory);

// Makes sure `directory` is a real directory (not a link) owned by this user with mode 0700,
// creating it when missing. Throws std::filesystem::filesystem_error otherwise.
void ensureOwnedPrivateDirectory(const std::filesystem::path& directory);

}  // namespace kestrune
