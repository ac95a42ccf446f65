/*
 * Makes one photo picker on demand and keeps it. A library set beforehand is used as it is;
 * otherwise the process's own is looked up on the first make(), and authorization() asks it from
 * then on.
 */
#include "photos/ui/LibraryUploadPicker.hpp"

#include "photos/PhotosUploadRules.hpp"
#include "platform/photos/ProcessPhotoLibrary.hpp"

#include <exception>

namespace kestrune {

LibraryUploadPicker::LibraryUploadPicker() = default;
LibraryUploadPicker::~LibraryUploadPicker() = default;

PhotoLibraryAuthorizationStatus LibraryUploadPicker::authorization() const {
    return library_ ? photoLibraryAuthorizationStatusFromPlatform(int(library_->authorizationStatus()))
                    : PhotoLibraryAuthorizationStatus::authorized;
}

std::optional<std::string> LibraryUploadPicker::make(QObject& context, std::function<void()> closed, Picked picked) {
    // A later call keeps the first picker with its first callbacks and drops the new ones.
    if (picker_) return std::nullopt;
    try {
        // A throw leaves both pointers null, so the next call tries again.
        if (!library_) library_ = &processPhotoLibrary();
    } catch (const std::exception& error) {
        return std::string("The photo library cannot be used: ") + error.what();
    }
    // A cancel completes with nothing, which uploads nothing.
    picker_ = std::make_unique<LibraryPhotoAssetPicker>(PhotosUploadRules::pickerLimit, *library_,
                                                           std::move(picked));
    // Destroying the picker ends this connection, so the captured raw pointer is not used after
    // it.
    QObject::connect(picker_.get(), &LibraryPhotoAssetPicker::presentedChanged, &context,
                     [picker = picker_.get(), closed = std::move(closed)] {
                         if (!picker->presented()) closed();
                     });
    return std::nullopt;
}

}  // namespace kestrune
