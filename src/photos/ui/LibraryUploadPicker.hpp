#pragma once

#include "livephoto/PhotoLibraryAuthorization.hpp"
#include "platform/ui/LibraryPhotoAssetPicker.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class PhotoLibrary;

// The photo library's picker of an upload, made on first use: photos and videos, at most 200 a
// pick, over the process's library unless another was set. Main thread only.
class LibraryUploadPicker {
public:
    using Picked = std::function<void(const std::vector<std::string>& localIdentifiers, std::int64_t missingIdentifierCount)>;

    LibraryUploadPicker();
    ~LibraryUploadPicker();

    // Set it before the picker is first needed; it must outlive this.
    void setPhotoLibrary(const PhotoLibrary& library) { library_ = &library; }
    LibraryPhotoAssetPicker* picker() const { return picker_.get(); }
    // The library's access, as the access message reads it; full before the library is known.
    PhotoLibraryAuthorizationStatus authorization() const;

    // Makes the picker unless it is made: `closed` runs in `context` as soon as it closes
    // (confirmed or not), `picked` a turn later with the identifiers in pick order, none for a
    // cancel. The reason when the library cannot be used, and nothing is made.
    std::optional<std::string> make(QObject& context, std::function<void()> closed, Picked picked);

private:
    const PhotoLibrary* library_ = nullptr;
    std::unique_ptr<LibraryPhotoAssetPicker> picker_;
};

}  // namespace kestrune
