/*
 * Adds an extracted photo and video to the photo library as one new asset and confirms the result
 * by reading it back. Access, the file pair, the library's support for the two types and the
 * manifest entries are all checked before createAsset, so those failures leave the library
 * untouched. The file paths come from resourceFiles, while names, types, date and location come
 * from the manifest.
 */
#include "livephoto/LivePhotoRestorer.hpp"

#include "archive/KestruneError.hpp"
#include "livephoto/LivePhotoAssetReader.hpp"
#include "livephoto/PhotoLibraryAuthorization.hpp"

#include <algorithm>

namespace kestrune {

std::string LivePhotoRestorer::restore(PhotoLibrary& library, const VessaManifest& manifest,
                                       const std::map<VessaResourceRole, std::filesystem::path>& resourceFiles) {
    requirePhotoLibraryReadWriteAccess(library);

    const auto photoFile = resourceFiles.find(VessaResourceRole::photo);
    const auto videoFile = resourceFiles.find(VessaResourceRole::pairedVideo);
    if (photoFile == resourceFiles.end() || videoFile == resourceFiles.end()) {
        throw KestruneError::invalidResourceTable("The extracted resource pair is incomplete.");
    }
    if (!library.supportsResourceTypes({AssetResourceType::photo, AssetResourceType::pairedVideo})) {
        throw KestruneError::unsupportedRestoreResourceTypes();
    }
    // Gives the first entry with the role, or end() when there is none. The iterators point into
    // manifest.resources and are read again when the request is filled in.
    const auto byRole = [&](VessaResourceRole role) {
        return std::find_if(manifest.resources.begin(), manifest.resources.end(),
                            [role](const VessaManifestResource& r) { return r.role == role; });
    };
    const auto photo = byRole(VessaResourceRole::photo);
    const auto video = byRole(VessaResourceRole::pairedVideo);
    if (photo == manifest.resources.end() || video == manifest.resources.end()) {
        throw KestruneError::invalidResourceTable("The manifest resource pair is incomplete.");
    }

    AssetCreationRequest request;
    request.creationDate = manifest.asset.creationDate;
    if (manifest.asset.location) {
        request.location = PhotoLocation{manifest.asset.location->latitude, manifest.asset.location->longitude};
    }
    request.resources = {
        {AssetResourceType::photo, photoFile->second, photo->originalFilename, photo->uniformTypeIdentifier},
        {AssetResourceType::pairedVideo, videoFile->second, video->originalFilename, video->uniformTypeIdentifier},
    };

    std::string identifier;
    try {
        // A change request is never interrupted once it started.
        identifier = library.createAsset(request);
    } catch (const PhotoLibraryError& error) {
        throw KestruneError::photoLibraryWriteFailed(error.description());
    }
    if (identifier.empty()) throw KestruneError::photoLibraryWriteFailed("Photos did not return a created asset identifier.");

    // From here on the asset exists, so an error no longer means that nothing was added.
    // fetchPhotoAsset checks access once more and throws noLivePhotoFound if the new asset is not
    // visible.
    const PhotoAsset created = fetchPhotoAsset(library, identifier);
    // mediaSubtypes is a set of bits, so only the Live Photo bit is tested; an equality test would
    // turn away an asset that carries further subtypes.
    if ((created.mediaSubtypes & PhotoMediaSubtype::livePhoto) == 0) throw KestruneError::restoreFailedNotLivePhoto();
    (void)LivePhotoAssetReader::livePhotoResources(library, created);
    return identifier;
}

}  // namespace kestrune
