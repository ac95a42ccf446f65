#pragma once

#include "platform/files/FolderHandle.hpp"
#include "platform/photos/PhotoLibrary.hpp"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace kestrune {

// The photo library kept in a folder:
//   <root>/settings.json             authorization status, the answer a prompt gives, limited selection
//   <root>/settings.lock             held while settings.json is changed (by any process)
//   <root>/assets/<UUID>/asset.json  the asset record (written last)
//   <root>/assets/<UUID>/resources/  one file per resource, copied in
//   <root>/.staging/<UUID>.<UUID>/   creations in progress
// A creation is built in .staging and renamed into assets/ in one step, so readers (in this or
// another process) see a complete asset or none, and a failed creation leaves nothing behind.
// The root and its folders must be real folders of this user's; every path below the root is
// resolved without following links, so a link planted inside cannot lead reads or removals out.
// Like the platform's library it recognises a Live Photo only when the photo and the paired
// video carry the same content identifier.
class FolderPhotoLibrary final : public PhotoLibrary {
public:
    // <XDG data>/Kestrune/PhotoLibrary
    static std::filesystem::path defaultRoot();

    // Creates the folders it needs (0700) under `root`, and removes what killed writes left: old
    // staging folders and old temporary files of settings.json. Throws PhotoLibraryError when the
    // root, assets or .staging is a link, not a folder, or another user's.
    explicit FolderPhotoLibrary(std::filesystem::path root = defaultRoot());

    const std::filesystem::path& root() const { return root_; }

    PhotoAuthorizationStatus authorizationStatus() const override;
    PhotoAuthorizationStatus requestAuthorization() override;
    std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>& localIdentifiers) const override;
    std::vector<PhotoAsset> fetchAllAssets() const override;
    std::vector<AssetResource> resources(const PhotoAsset& asset) const override;
    void writeResourceData(const AssetResource& resource, const std::filesystem::path& destination,
                           const std::function<void(double)>& progress, std::stop_token stop = {}) const override;
    std::vector<std::uint8_t> readResourceData(const AssetResource& resource, std::uint64_t maxBytes) const override;
    bool supportsResourceTypes(const std::vector<AssetResourceType>& types) const override;
    std::string createAsset(const AssetCreationRequest& request, std::stop_token stop = {}) override;

    // Settings of the library (authorized by default); persisted in settings.json.
    // The setters throw PhotoLibraryError when settings.json cannot be read (it is then left as it
    // is) or written; a record larger than the reader accepts is never written.
    void setAuthorizationStatus(PhotoAuthorizationStatus status);
    // What a prompt answers when requestAuthorization() asks (authorized by default).
    void setPromptAnswer(PhotoAuthorizationStatus status);
    // The assets visible in limited mode. Assets created while limited join it, as on the platform.
    void setLimitedSelection(const std::set<std::string>& localIdentifiers);
    std::set<std::string> limitedSelection() const;

    // Chunk size of copies in and out (progress is reported once per chunk).
    static constexpr std::size_t kChunkSize = 1024 * 1024;

private:
    struct Settings {
        PhotoAuthorizationStatus status = PhotoAuthorizationStatus::authorized;
        PhotoAuthorizationStatus promptAnswer = PhotoAuthorizationStatus::authorized;
        std::set<std::string> limitedSelection;
    };
    // Throws PhotoLibraryError when settings.json exists but cannot be read or decoded.
    Settings readSettings() const;
    // readSettings(), with a file that cannot be read taken as "denied".
    Settings loadSettings() const;
    void saveSettings(const Settings& settings) const;
    FileDescriptor lockSettings() const;
    // Reads, changes and saves the settings under both locks.
    void changeSettings(const std::function<void(Settings&)>& change);
    // Joins a limited selection if need be, then renames the staged folder into assets/.
    void commitCreation(const std::string& localIdentifier, const FolderHandle& stagingRoot,
                        const std::string& stagingName, const FolderHandle& assets, const std::string& assetName);
    std::optional<PhotoAsset> loadAsset(const std::string& localIdentifier, std::vector<AssetResource>* resources) const;
    bool allowsAccess(const Settings& settings) const;
    // The stored file of one of this library's resources, open for reading; throws
    // PhotoLibraryError (accessDenied, or readFailed when it is not the library's own file).
    FileDescriptor openStoredResource(const AssetResource& resource) const;

    std::filesystem::path root_;
    FolderHandle rootFolder_;
    mutable std::mutex settingsMutex_;
};

}  // namespace kestrune
