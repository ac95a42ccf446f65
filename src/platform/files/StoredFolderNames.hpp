#pragma once

// Folder names already on users' disks, under the data, cache, config and private temporary
// roots. They keep their spelling whatever the code's names become: a changed one strands what
// lies under it. DirectoryRoots joins them into paths; nothing else should.
namespace kestrune::stored_folder {

// Under the config root: the settings file and the interface's user settings.
inline constexpr const char* config = "kestrune";
// Under the config root, where older versions read the settings file; moved once into `config`.
inline constexpr const char* legacyConfig = "Kestrune";
// Under the data root: windows, their sections, the archive tab, the photo library, exports.
inline constexpr const char* data = "Kestrune";
// Under the cache root: the product's own cache folder.
inline constexpr const char* product = "ostrelle.kestrune";
// Under the data root and inside the product's cache folder: the application's folder.
inline constexpr const char* application = "KestruneIOS";
// Inside the application's data folder: one record per unfinished upload.
inline constexpr const char* uploadState = "upload-state";
// Under the private temporary root, when the data root cannot be made.
inline constexpr const char* uploadStateFallback = "KestruneIOS-upload-state";
// Under the private temporary root: the archives' files staged for the viewer.
inline constexpr const char* viewerStaging = "KestruneVessaViewer";
// Inside the application's cache folder: originals downloaded from the sharing server.
inline constexpr const char* shareDownloads = "ShareDownloads";
// Inside the application's cache folder: photos exported from the library for an upload.
inline constexpr const char* libraryImports = "Kestrune-Library-Photos";
// Inside the product's cache folder: the sharing server's previews. Directly under the cache
// root, the same name is where earlier versions kept them.
inline constexpr const char* previewCache = "ZorvaneSharePreviewCache-v3";
// Under the cache root: the previews of the previous format.
inline constexpr const char* legacyPreviewCache = "ZorvaneSharePreviewCache-v2";
// Inside the product's cache folder, and inside `legacyCache` for earlier versions: the items'
// metadata.
inline constexpr const char* metadataCache = "ShareMetadata-v1";
// Under the cache root, where earlier versions kept the metadata cache.
inline constexpr const char* legacyCache = "Kestrune";

}  // namespace kestrune::stored_folder
