#pragma once

#include "livephoto/PhotoLibraryAuthorization.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class LibraryPickerModel;
class PhotoImageManager;
class PhotoLibrary;

// The photo library's picker of an upload, made on first use: photos and videos, at most 200 a
// pick, over the process's library unless another was set. Main thread only.
class IOSLibraryUploadPicker {
public:
    IOSLibraryUploadPicker();
    ~IOSLibraryUploadPicker();

    // Set it before the picker is first needed; it must outlive this.
    void setPhotoLibrary(const PhotoLibrary& library) { library_ = &library; }
    LibraryPickerModel* picker() const { return picker_.get(); }
    // The library's access, as the access message reads it; full before the library is known.
    PhotoLibraryAuthorizationStatus authorization() const;

    // Makes the picker unless it is made: `closed` runs each time it closes (confirmed or not),
    // `picked` with the confirmed identifiers in pick order, both in `context`. The reason when
    // the library cannot be used, and nothing is made.
    std::optional<std::string> make(QObject& context, std::function<void()> closed,
                                    std::function<void(const std::vector<std::string>&)> picked);

private:
    const PhotoLibrary* library_ = nullptr;
    // The thumbnails' decoders go after the picker that asks them.
    std::unique_ptr<PhotoImageManager> images_;
    std::unique_ptr<LibraryPickerModel> picker_;
};

}  // namespace kestrune
