#pragma once

#include "platform/photos/PhotoLibrary.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The application's view of its access to the photo library.
enum class PhotoLibraryAuthorizationStatus { authorized, limited, denied, restricted, notDetermined };

std::string toRawValue(PhotoLibraryAuthorizationStatus status);
// Exactly the five raw values ("authorized", …); any other text (also another case) is nullopt.
std::optional<PhotoLibraryAuthorizationStatus> photoLibraryAuthorizationStatusFromRawValue(std::string_view text);
// Limited access counts as access everywhere.
bool allowsAccess(PhotoLibraryAuthorizationStatus status);
// The library's numeric status (0 to 4); any other value is a refusal.
PhotoLibraryAuthorizationStatus photoLibraryAuthorizationStatusFromPlatform(int platformStatus);

// Asks for read/write access (the library decides whether to prompt) and returns the outcome.
PhotoLibraryAuthorizationStatus requestPhotoLibraryAccess(PhotoLibrary& library);
// Never prompts; throws KestruneError photosAuthorizationDenied without access.
void requirePhotoLibraryReadWriteAccess(const PhotoLibrary& library);
// Requires access, then fetches the one asset; KestruneError noLivePhotoFound when it is not
// visible (missing, or outside a limited selection). The asset's kind is not checked here.
PhotoAsset fetchPhotoAsset(const PhotoLibrary& library, const std::string& localIdentifier);

}  // namespace kestrune
