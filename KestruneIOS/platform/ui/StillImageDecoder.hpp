#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <span>

namespace kestrune {

// Turns the bytes of a still (HEIF/HEIC through libheif; JPEG, PNG and WebP through Qt; no other
// format) into an image as it is meant to be seen: turned and mirrored as the file says, and fitted
// inside a target size. Blocking and thread-safe; callers run it off the main thread.
struct StillImageDecoder {
    // `source` scaled to fit inside `target` with its aspect ratio kept, never enlarged, at least
    // 1 × 1. A target without area (such as 0 × 0) asks for the full size.
    static QSize fittedSize(QSize source, QSize target);

    // Calls `deliver` with the decoded image, never with a null one. A HEIF file with an embedded
    // thumbnail is served from it when the thumbnail is large enough; when it is not, the
    // thumbnail is delivered first as a quick image and the full picture after it. A thumbnail
    // larger than its picture is ignored. Returns false when the bytes are no picture it can
    // decode (after delivering nothing, or at most the quick image) or when `keepGoing` said no;
    // it is asked before each costly step.
    static bool decode(std::span<const std::uint8_t> bytes, QSize target,
                       const std::function<void(const QImage&)>& deliver, const std::function<bool()>& keepGoing,
                       std::int64_t maxPixels = kMaxPixels);

    // No larger picture is decoded: a width or height beyond kMaxDimension (JPEG's own limit) is
    // refused, and so is a picture of more than `maxPixels` (by default kMaxPixels: the largest
    // phone sensors have some 108 million) unless its format decodes straight at the fitted size,
    // as JPEG does. For HEIF that holds for everything decoded: the picture, a thumbnail, a grid's
    // canvas and each of its tiles.
    static constexpr int kMaxDimension = 65535;
    static constexpr std::int64_t kMaxPixels = 120'000'000;
};

}  // namespace kestrune
