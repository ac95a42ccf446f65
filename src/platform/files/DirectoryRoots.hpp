#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrune {

class FolderHandle;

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
    // <config>/Kestrune: where earlier versions read the sharing server's settings file.
    std::filesystem::path legacyConfigFolder() const;
    // <cache>/ostrelle.kestrune: every cache and work folder of the program.
    std::filesystem::path cacheFolder() const;
    // <cacheFolder>/KestruneIOS: downloaded originals, imports and the archive tab's work folders.
    std::filesystem::path applicationCacheFolder() const;
    // <applicationCacheFolder>/ShareDownloads: originals downloaded from the sharing server.
    std::filesystem::path shareDownloadsFolder() const;
    // <applicationCacheFolder>/Kestrune-Library-Photos: photos exported from the library for upload.
    std::filesystem::path libraryImportsFolder() const;
    // <cacheFolder>/ZorvaneSharePreviewCache-v3: the sharing server's previews.
    std::filesystem::path previewCacheFolder() const;
    // Where earlier versions kept previews: <cache>/ZorvaneSharePreviewCache-v2 (the previous
    // format) and <cache>/ZorvaneSharePreviewCache-v3 (this format, directly in the cache root).
    std::vector<std::filesystem::path> legacyPreviewCacheFolders() const;
    // <cacheFolder>/ShareMetadata-v1: the items' metadata from the sharing server.
    std::filesystem::path metadataCacheFolder() const;
    // <cacheHome>/Kestrune/ShareMetadata-v1, where earlier versions kept the metadata cache; the
    // cache root is given so that a test can name its own.
    static std::filesystem::path legacyMetadataCacheFolder(const std::filesystem::path& cacheHome);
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

    // Opens `folder`, cacheFolder() or a folder below it, creating what is missing: the cache root
    // as createPrivateDirectories does, then the program's cache folder and each folder on the way
    // down as FolderHandle::openOwnedPrivate does, so that no link planted on the way can lead
    // elsewhere. Throws std::filesystem::filesystem_error.
    FolderHandle openCacheFolder(const std::filesystem::path& folder) const;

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
