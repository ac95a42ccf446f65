#pragma once

#include "platform/time/Date.hpp"
#include "vessa/VessaBrowsingSnapshot.hpp"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The archive tab's browsing snapshot of one scene and the archive copies it names:
// <root>/<lower-case hex SHA-256 of the scene identifier>/ holds "snapshot.json" and "Files/".
// Everything read from the snapshot is checked before use: a name resolves only to a regular
// file directly inside "Files", and nothing outside the store is ever read or removed.
// Synchronous; one caller at a time per scene.
class VessaBrowsingStore {
public:
    // The snapshot file is at most this long, both ways.
    static constexpr std::size_t kMaximumSnapshotSize = 16384;
    // Pruning always keeps this many of the newest archives the snapshot does not name.
    static constexpr std::size_t kNewestArchivesKept = 4;
    // Beyond those, archives with names of their own (not a UUID) stay until this old.
    static constexpr double kOtherArchiveLifetimeSeconds = 86400;

    // A path that is not a ".vessa" file was handed to keepArchive().
    class UnsupportedFileError : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    // Nothing is created on disk. Without a root, <dataHome>/Kestrune/VessaRestoration.
    explicit VessaBrowsingStore(const std::string& sceneID,
                                   const std::optional<std::filesystem::path>& rootDirectory = std::nullopt);

    static std::filesystem::path defaultRoot();

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path filesDirectory() const { return directory_ / "Files"; }

    // The stored snapshot, or nothing for a file that is missing, not a regular file (a link
    // included), longer than kMaximumSnapshotSize, not a valid record, or of another version than 1.
    // Archive names that do not resolve are dropped (with the viewer flags for importedArchive);
    // selectedAssetID is returned as stored.
    std::optional<VessaBrowsingSnapshot> load() const;

    // "Files"/name when the name is valid and names a regular file (not a link) directly inside
    // a real "Files" folder of a real store folder.
    std::optional<std::filesystem::path> archiveURL(const std::optional<std::string>& name) const;
    // The kept-archive name of a path inside "Files", or nothing.
    std::optional<std::string> archiveName(const std::filesystem::path& url) const;

    // A kept archive is returned as it is; any other ".vessa" file is copied into "Files" under
    // a new "<UUID>.vessa" name (a special file is refused, a failed copy leaves nothing).
    // Throws UnsupportedFileError for another extension, FileCopyError or filesystem_error
    // for file failures, CancellationError when the current task is cancelled.
    std::filesystem::path keepArchive(const std::filesystem::path& url) const;

    // Deletes a kept archive that the stored snapshot does not name; any other path is left
    // alone. Throws the deletion's filesystem_error.
    void removeArchive(const std::filesystem::path& url) const;

    // Writes the snapshot atomically (0600 in 0700 folders), then prunes "Files". A snapshot
    // whose JSON is longer than kMaximumSnapshotSize is dropped without error and nothing is
    // pruned. Throws filesystem_error (or nlohmann's type_error) when it cannot be written.
    void save(const VessaBrowsingSnapshot& snapshot, const std::vector<std::filesystem::path>& keeping,
              Date now) const;

    // Creates "Files" (0700) when missing and returns it; throws filesystem_error when the
    // store folder or "Files" exists as something other than a folder (a link included).
    std::filesystem::path ensureFilesDirectory() const;

    // The text rules of a kept-archive name: present, not empty, no leading ".", at most 255
    // UTF-8 bytes, no "/", "\" or NUL, extension "vessa" in any case.
    static bool isValidArchiveNameText(std::string_view name);

    bool operator==(const VessaBrowsingStore&) const = default;

private:
    void prune(const VessaBrowsingSnapshot& snapshot, const std::vector<std::filesystem::path>& keeping,
               Date now) const;
    // The store folder and "Files" must be folders themselves, not links to somewhere else.
    bool hasRealFilesFolder() const;

    std::filesystem::path directory_;
};

}  // namespace kestrune
