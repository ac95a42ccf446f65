/*
 * Offers the current resource of a photo library asset to the pair staging as a file. The static
 * factory builds the items; the staging then asks an item for its types and name and loads it
 * under one of those types. Loading writes the bytes to a temporary folder that lasts only as long
 * as the callback, so the callback must take its copy before it returns.
 */
#include "vessa/LibraryPairItemProvider.hpp"

#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/WorkFolder.hpp"
#include "platform/types/TypeIdentifier.hpp"
#include "vessa/PhotoVideoPairStaging.hpp"
#include "vessa/VessaWorkDirectories.hpp"

#include <algorithm>

namespace kestrune {

namespace fs = std::filesystem;

LibraryPairItemProvider::LibraryPairItemProvider(const PhotoLibrary& library, AssetResource resource,
                                                 fs::path temporaryRoot)
    : library_(library), resource_(std::move(resource)), temporaryRoot_(std::move(temporaryRoot)) {}

fs::path LibraryPairItemProvider::defaultTemporaryRoot() {
    return VessaWorkDirectories::largeFilesRoot() / VessaWorkDirectories::kPickedItems;
}

std::vector<std::shared_ptr<PairItemProvider>> LibraryPairItemProvider::providers(
    const PhotoLibrary& library, const std::vector<std::string>& localIdentifiers) {
    std::vector<std::shared_ptr<PairItemProvider>> result;
    for (const PhotoAsset& asset : library.fetchAssets(localIdentifiers)) {
        // An asset without a current resource is left out, so the result can be shorter than the
        // list of identifiers, and positions in the two need not match.
        if (auto resource = currentResource(asset, library.resources(asset))) {
            result.push_back(std::make_shared<LibraryPairItemProvider>(library, std::move(*resource)));
        }
    }
    return result;
}

std::optional<std::string> LibraryPairItemProvider::suggestedName() const {
    // Without its extension, as the platform's picker names items: the staging adds the type's
    // own, and a kept ".JPG" beside "jpeg" would make "IMG_0001.JPG.jpeg", whose base name no
    // longer matches its movie's.
    std::string name = resource_.originalFilename;
    const std::string extension = pathExtension(name);
    // The extra 1 takes the dot: "IMG_0001.JPG" has 12 characters, and 12 - 3 - 1 leaves the 8 of
    // "IMG_0001".
    if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<std::string> LibraryPairItemProvider::registeredContentTypes() const {
    if (const auto type = fileTypeForIdentifier(resource_.uniformTypeIdentifier)) return {type->identifier};
    if (const auto type = fileTypeForExtension(pathExtension(resource_.originalFilename))) return {type->identifier};
    // An identifier the table does not know is still offered as it stands. The staging skips such
    // a type, so the item is then reported as neither an image nor a movie.
    if (!resource_.uniformTypeIdentifier.empty()) return {resource_.uniformTypeIdentifier};
    return {};
}

std::string LibraryPairItemProvider::deliveredFileName(const std::string& type) const {
    const std::string safe = PhotoVideoPairStaging::sanitizedFileName(resource_.originalFilename);
    // A file really called "Untitled" takes the same path as a replaced name and gains the type's
    // extension too.
    if (safe != "Untitled") return safe;
    const auto known = fileTypeForIdentifier(type);
    return known && !known->preferredExtension.empty() ? safe + "." + known->preferredExtension : safe;
}

void LibraryPairItemProvider::loadFileRepresentation(const std::string& type,
                                                     const std::function<void(const fs::path&)>& receive) {
    const auto offered = registeredContentTypes();
    // The comparison is exact, so callers must pass an identifier just as registeredContentTypes
    // returned it.
    if (std::find(offered.begin(), offered.end(), type) == offered.end()) return;

    // Locked while the file is handed over, and removed with what it holds afterwards.
    const WorkFolder folder(temporaryRoot_);
    const fs::path delivered = folder.path() / deliveredFileName(type);
    library_.writeResourceData(resource_, delivered, nullptr, currentStopToken());
    receive(delivered);
}

}  // namespace kestrune
