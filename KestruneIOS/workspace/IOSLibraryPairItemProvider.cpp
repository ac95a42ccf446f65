/*
 * Answers for one library asset by finding its original resource first: the name, the content type
 * and the file load all go through the same lookup, which asks the library anew each time. A
 * caller reads the registered type, passes it back to the load and gets a file that lives only for
 * the length of the callback. Nothing is cached between calls, so an asset whose resource is
 * missing simply yields no name, no type and no file.
 */
#include "workspace/IOSLibraryPairItemProvider.hpp"

#include "archive/KestruneError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "workspace/IOSVessaWorkDirectories.hpp"

#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

IOSLibraryPairItemProvider::IOSLibraryPairItemProvider(const PhotoLibrary& library, PhotoAsset asset)
    : library_(library), asset_(std::move(asset)) {}

std::vector<std::shared_ptr<IOSPairItemProvider>> IOSLibraryPairItemProvider::providers(
    const PhotoLibrary& library, const std::vector<std::string>& localIdentifiers) {
    std::vector<std::shared_ptr<IOSPairItemProvider>> result;
    for (auto& asset : library.fetchAssets(localIdentifiers)) {
        result.push_back(std::make_shared<IOSLibraryPairItemProvider>(library, std::move(asset)));
    }
    return result;
}

std::optional<AssetResource> IOSLibraryPairItemProvider::originalResource() const {
    // Any media type other than video is looked up as a photo. The paired video of a Live Photo is
    // therefore not what this returns for an image.
    const AssetResourceType wanted =
        asset_.mediaType == PhotoMediaType::video ? AssetResourceType::video : AssetResourceType::photo;
    for (auto& resource : library_.resources(asset_)) {
        if (resource.type == wanted) return resource;
    }
    return std::nullopt;
}

std::optional<std::string> IOSLibraryPairItemProvider::suggestedName() const {
    const auto resource = originalResource();
    if (!resource || resource->originalFilename.empty()) return std::nullopt;
    return resource->originalFilename;
}

std::vector<std::string> IOSLibraryPairItemProvider::registeredContentTypes() const {
    const auto resource = originalResource();
    if (!resource || resource->uniformTypeIdentifier.empty()) return {};
    return {resource->uniformTypeIdentifier};
}

void IOSLibraryPairItemProvider::loadFileRepresentation(
    const std::string& type, const std::function<void(const fs::path&)>& receive) {
    const auto resource = originalResource();
    // Returns without calling `receive` when there is no original or the type differs by even one
    // character, so a caller has to treat a callback that never ran as "no file".
    if (!resource || resource->uniformTypeIdentifier != type) return;
    // Whole videos: on disk, not in the RAM-backed runtime folder.
    const fs::path folder =
        IOSVessaWorkDirectories::largeFilesRoot() / "ItemLoads" / Uuid::random().toString();
    createPrivateDirectories(folder);
    // Removes the folder on every way out, including a throw from the write or from `receive`. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    struct RemoveFolder {
        fs::path folder;
        ~RemoveFolder() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removeFolder{folder};
    const fs::path file = folder / "resource";
    try {
        library_.writeResourceData(*resource, file, {}, currentStopToken());
    } catch (const PhotoLibraryError& error) {
        // Only the library's own error is translated; other exceptions pass through unchanged.
        throw KestruneError::ioFailure(error.description());
    }
    // The file is gone once this returns, so the receiver must copy or move it before then.
    receive(file);
}

}  // namespace kestrune
