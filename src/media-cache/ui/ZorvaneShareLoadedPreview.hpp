#pragma once

#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "media-cache/ZorvaneSharePreviewSession.hpp"

#include <QImage>

namespace kestrune {

// A finished preview load as a view keeps it: what was loaded, under which session, and the image.
struct ZorvaneShareLoadedPreview {
    ZorvaneSharePreviewCacheKey key;
    ZorvaneSharePreviewSession session;
    QImage image;
};

}  // namespace kestrune
