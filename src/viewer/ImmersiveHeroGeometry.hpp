#pragma once

#include "photos/PhotoRect.hpp"
#include "viewer/ImmersiveGeometry.hpp"
#include "viewer/PhotoSize.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kestrune {

// Where the flights between a grid cell and the full-screen page start and end. The flying picture
// sits in a clipping container: in the cell it covers the cell, on screen it fits the view.
struct ImmersiveHeroGeometry {
    // A rectangle serves as a flight's end only when both sides exceed one point.
    static bool isUsable(const PhotoRect& rect);

    // Where a viewer flies out of: nowhere (the zero rectangle) when it reopens by restoration, else
    // the cell's stored frame when usable, else the fallback, which is asked only then.
    static PhotoRect openingRect(bool fromRestoration, const std::optional<PhotoRect>& storedFrame,
                                 const std::function<PhotoRect()>& fallback);

    // The picture inside the opening container at the cell: covering it, cropped by it.
    static PhotoRect openingImageFrame(PhotoSize image, const PhotoRect& cellFrame);
    // Where the opening flight lands: the picture fitted into the view.
    static PhotoRect openingTarget(PhotoSize image, const PhotoRect& viewBounds);
    // The picture inside the returning container when it lands on `target`: covering it.
    static PhotoRect returnImageEndFrame(PhotoSize image, const PhotoRect& target);
    // Where the return flight starts: the page's still fitted into the page, through the page's
    // transform (a pull-down's shrink and move), so the flight starts where the picture is seen.
    // Without a still of positive size, the whole page.
    static PhotoRect returnStartFrame(const std::optional<PhotoSize>& still, PhotoSize page,
                                      const ImmersivePageTransform& pageTransform = {});

    // The current item's cell to return to, in window coordinates: the opening rectangle while the
    // viewer still shows the item it opened on, else the item's reported cell frame; none when the
    // rectangle found has a side of one point or less.
    static std::optional<PhotoRect> candidateReturnRect(bool didPage, const std::string& currentItemID,
                                                        const std::string& initialItemID,
                                                        const PhotoRect& openingRect,
                                                        const std::map<std::string, PhotoRect>& sourceFrames);

    // Whether waiting for the grid can ever give a return target: some cell has reported a frame,
    // or the viewer opened from one. When neither holds, the viewer fades out instead.
    static bool anyFrameCanExist(const PhotoRect& openingRect, const std::map<std::string, PhotoRect>& sourceFrames);
};

}  // namespace kestrune
