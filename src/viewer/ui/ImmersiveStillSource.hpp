#pragma once

#include "media-cache/ui/ZorvaneSharePreviewImageSource.hpp"

namespace kestrune {

// A decoded still of the viewer, drawn by a ZorvaneSharePreviewImage like any preview.
class ImmersiveStillSource final : public ZorvaneSharePreviewImageSource {
public:
    using ZorvaneSharePreviewImageSource::ZorvaneSharePreviewImageSource;

    // A null image clears it.
    void setImage(QImage image) { setCurrentImage(std::move(image)); }
};

}  // namespace kestrune
