/*
 * Translates the library's numeric authorization status into the application's own enum and guards
 * library access with it. Reading and requesting access both pass through the same number mapping,
 * and allowsAccess decides which results suffice. fetchPhotoAsset runs the guard itself before it
 * looks up an asset.
 */
#include "livephoto/PhotoLibraryAuthorization.hpp"

#include "archive/KestruneError.hpp"

namespace kestrune {

std::string toRawValue(PhotoLibraryAuthorizationStatus status) {
    switch (status) {
        case PhotoLibraryAuthorizationStatus::authorized: return "authorized";
        case PhotoLibraryAuthorizationStatus::limited: return "limited";
        case PhotoLibraryAuthorizationStatus::denied: return "denied";
        case PhotoLibraryAuthorizationStatus::restricted: return "restricted";
        case PhotoLibraryAuthorizationStatus::notDetermined: return "notDetermined";
    }
    // Reached only by a value outside the enumerators, which a cast can produce; it reads as a
    // refusal, like unknown numbers from the platform.
    return "denied";
}

std::optional<PhotoLibraryAuthorizationStatus> photoLibraryAuthorizationStatusFromRawValue(std::string_view text) {
    // Comparing against toRawValue keeps the spellings in one place, but a new enumerator must
    // also be added to this list or its text gives nullopt.
    for (auto status : {PhotoLibraryAuthorizationStatus::authorized, PhotoLibraryAuthorizationStatus::limited,
                        PhotoLibraryAuthorizationStatus::denied, PhotoLibraryAuthorizationStatus::restricted,
                        PhotoLibraryAuthorizationStatus::notDetermined}) {
        if (text == toRawValue(status)) return status;
    }
    return std::nullopt;
}

bool allowsAccess(PhotoLibraryAuthorizationStatus status) {
    return status == PhotoLibraryAuthorizationStatus::authorized || status == PhotoLibraryAuthorizationStatus::limited;
}

// The numbers do not follow the enum's order, so a plain cast would be wrong: 0 means
// notDetermined here, while the enumerator with value 0 is authorized.
PhotoLibraryAuthorizationStatus photoLibraryAuthorizationStatusFromPlatform(int platformStatus) {
    switch (platformStatus) {
        case 0: return PhotoLibraryAuthorizationStatus::notDetermined;
        case 1: return PhotoLibraryAuthorizationStatus::restricted;
        case 2: return PhotoLibraryAuthorizationStatus::denied;
        case 3: return PhotoLibraryAuthorizationStatus::authorized;
        case 4: return PhotoLibraryAuthorizationStatus::limited;
        default: return PhotoLibraryAuthorizationStatus::denied;
    }
}

PhotoLibraryAuthorizationStatus requestPhotoLibraryAccess(PhotoLibrary& library) {
    return photoLibraryAuthorizationStatusFromPlatform(static_cast<int>(library.requestAuthorization()));
}

void requirePhotoLibraryReadWriteAccess(const PhotoLibrary& library) {
    const auto status = photoLibraryAuthorizationStatusFromPlatform(static_cast<int>(library.authorizationStatus()));
    // notDetermined is refused as well, so a caller that has never asked must go through
    // requestPhotoLibraryAccess first.
    if (!allowsAccess(status)) throw KestruneError::photosAuthorizationDenied();
}

PhotoAsset fetchPhotoAsset(const PhotoLibrary& library, const std::string& localIdentifier) {
    requirePhotoLibraryReadWriteAccess(library);
    auto found = library.fetchAssets({localIdentifier});
    if (found.empty()) throw KestruneError::noLivePhotoFound();
    return std::move(found.front());
}

}  // namespace kestrune
