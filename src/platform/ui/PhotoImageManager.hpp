#pragma once

#include "platform/photos/PhotoAsset.hpp"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>

namespace kestrune {

// Decoded images of library assets for previews and picker thumbnails. Requests decode off the
// main thread; the handler runs on a worker thread and may run more than once for one request (a
// quick small image first, then the full one). A handler is never called with a null image.
class PhotoImageManager {
public:
    using RequestID = std::int32_t;
    using ResultHandler = std::function<void(const QImage&)>;

    virtual ~PhotoImageManager() = default;

    // The asset's photo, fitted inside `targetSize` with its aspect ratio kept (never enlarged).
    virtual RequestID requestImage(const PhotoAsset& asset, QSize targetSize, ResultHandler handler) = 0;
    // After this returns, the request's handler is not called again. Unknown or finished
    // identifiers are ignored.
    virtual void cancelImageRequest(RequestID request) = 0;
};

}  // namespace kestrune
