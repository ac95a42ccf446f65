#pragma once

// Folder names already on users' disks, under the data, cache and private temporary roots. They
// keep their spelling whatever the code's names become: a changed one strands what lies under it.
namespace kestrune::stored_folder {

// Under the cache root: the product's own cache folder.
inline constexpr const char* product = "ostrelle.kestrune";
// Under the data root and inside the product's cache folder: the application's folder.
inline constexpr const char* application = "KestruneIOS";
// Inside the application's data folder: one record per unfinished upload.
inline constexpr const char* uploadState = "upload-state";
// Under the private temporary root, when the data root cannot be made.
inline constexpr const char* uploadStateFallback = "KestruneIOS-upload-state";

}  // namespace kestrune::stored_folder
