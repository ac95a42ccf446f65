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

}  // namespace kestrune::stored_folder
