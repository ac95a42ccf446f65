#include "photos/ui/IOSLibraryUploadPicker.hpp"

#include "photos/IOSPhotosUploadRules.hpp"
#include "platform/photos/IOSProcessPhotoLibrary.hpp"
#include "platform/ui/LibraryImageManager.hpp"
#include "platform/ui/LibraryPickerModel.hpp"

#include <exception>

namespace kestrune {

IOSLibraryUploadPicker::IOSLibraryUploadPicker() = default;
IOSLibraryUploadPicker::~IOSLibraryUploadPicker() = default;

PhotoLibraryAuthorizationStatus IOSLibraryUploadPicker::authorization() const {
    return library_ ? photoLibraryAuthorizationStatusFromPlatform(int(library_->authorizationStatus()))
                    : PhotoLibraryAuthorizationStatus::authorized;
}

std::optional<std::string> IOSLibraryUploadPicker::make(QObject& context, std::function<void()> closed,
                                                        std::function<void(const std::vector<std::string>&)> picked) {
    if (picker_) return std::nullopt;
    try {
        if (!library_) library_ = &processPhotoLibrary();
    } catch (const std::exception& error) {
        return std::string("The photo library cannot be used: ") + error.what();
    }
    images_ = std::make_unique<LibraryImageManager>(*library_);
    picker_ = std::make_unique<LibraryPickerModel>(LibraryPickerModel::Kind::imagesAndVideos, *library_, *images_);
    picker_->setSelectionLimit(IOSPhotosUploadRules::pickerLimit);
    // Cancel, Escape or a confirm: the picker is gone either way; only a confirm hands items over.
    QObject::connect(picker_.get(), &LibraryPickerModel::presentedChanged, &context,
                     [picker = picker_.get(), closed = std::move(closed)] {
                         if (!picker->presented()) closed();
                     });
    QObject::connect(picker_.get(), &LibraryPickerModel::picked, &context,
                     [picked = std::move(picked)](const QStringList& identifiers) {
                         std::vector<std::string> chosen;
                         chosen.reserve(std::size_t(identifiers.size()));
                         for (const QString& identifier : identifiers) chosen.push_back(identifier.toStdString());
                         picked(chosen);
                     });
    return std::nullopt;
}

}  // namespace kestrune
