/*
 * Makes the upload's photo picker once, when first asked, and passes its closing and its picks to
 * the caller's functions. A library set beforehand is used; otherwise the process's own is fetched
 * then.
 */
#include "photos/ui/IOSLibraryUploadPicker.hpp"

#include "photos/IOSPhotosUploadRules.hpp"
#include "platform/photos/IOSProcessPhotoLibrary.hpp"

#include <exception>

namespace kestrune {

IOSLibraryUploadPicker::IOSLibraryUploadPicker() = default;
IOSLibraryUploadPicker::~IOSLibraryUploadPicker() = default;

PhotoLibraryAuthorizationStatus IOSLibraryUploadPicker::authorization() const {
    return library_ ? photoLibraryAuthorizationStatusFromPlatform(int(library_->authorizationStatus()))
                    : PhotoLibraryAuthorizationStatus::authorized;
}

std::optional<std::string> IOSLibraryUploadPicker::make(QObject& context, std::function<void()> closed, Picked picked) {
    // Already made: the functions passed now are dropped and the first ones stay in use.
    if (picker_) return std::nullopt;
    try {
        // When this throws, library_ stays null and no picker exists, so a later call tries again.
        if (!library_) library_ = &processPhotoLibrary();
    } catch (const std::exception& error) {
        return std::string("The photo library cannot be used: ") + error.what();
    }
    // A cancel completes with nothing, which uploads nothing.
    picker_ = std::make_unique<IOSLibraryPhotoAssetPicker>(IOSPhotosUploadRules::pickerLimit, *library_,
                                                           std::move(picked));
    // The signal comes on opening as well, so only a picker no longer presented runs `closed`.
    // With `context` as receiver, the connection ends when it is destroyed.
    QObject::connect(picker_.get(), &IOSLibraryPhotoAssetPicker::presentedChanged, &context,
                     [picker = picker_.get(), closed = std::move(closed)] {
                         if (!picker->presented()) closed();
                     });
    return std::nullopt;
}

}  // namespace kestrune
