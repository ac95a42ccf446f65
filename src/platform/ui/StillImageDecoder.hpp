#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <span>

namespace kestrune {

class ByteSource;

// Turns the bytes of a still (HEIF/HEIC through libheif; JPEG, PNG and WebP through Qt; no other
// format) into an image as it is meant to be seen: turned and mirrored as the file says, and fitted
// inside a target size. Blocking and thread-safe; callers run it off the main thread.
struct StillImageDecoder {
    // Why a decode ended.
    enum class Outcome {
        decoded,
        // Not a picture it can decode: another format, or damaged.
        undecodable,
        // Its headers declare more than the limits below; nothing was decoded.
        tooLarge,
        // `keepGoing` said no.
        stopped,
    };

    // `source` scaled to fit inside `target` with its aspect ratio kept, never enlarged, at least
    // 1 × 1. A target without area (such as 0 × 0) asks for the full size.
    static QSize fittedSize(QSize source, QSize target);

    // Calls `deliver` with the decoded image, never with a null one. A HEIF file with an embedded
    // thumbnail is served from it when the thumbnail is large enough; when it is not, the
    // thumbnail is delivered first as a quick image and the full picture after it. A thumbnail
    // larger than its picture is ignored. Anything but `decoded` comes after delivering nothing,
    // or at most the quick image; `keepGoing` is asked before each costly step.
    static Outcome decode(std::span<const std::uint8_t> bytes, QSize target,
                          const std::function<void(const QImage&)>& deliver, const std::function<bool()>& keepGoing,
                          std::int64_t maxPixels = kMaxPixels);
    // The same, reading `file` where each decoder asks instead of holding it whole (except a WebP
    // file, which Qt reads whole, so one above kMaxWholeReadBytes is tooLarge).
    static Outcome decode(const ByteSource& file, QSize target, const std::function<void(const QImage&)>& deliver,
                          const std::function<bool()>& keepGoing, std::int64_t maxPixels = kMaxPixels);

    // No larger picture is decoded, whatever the scale it would be decoded at, and its size is
    // read from the file's own headers before any decoder runs: a width or height beyond
    // kMaxDimension (JPEG's own limit) is refused, and so is a picture of more than `maxPixels`
    // (by default kMaxPixels: the largest phone sensors have some 108 million). A progressive
    // JPEG, for one, keeps buffers for its whole size even when decoded at an eighth. For HEIF
    // that holds for everything decoded: the picture, a thumbnail, a grid's canvas and each of its
    // tiles.
    static constexpr int kMaxDimension = 65535;
    static constexpr std::int64_t kMaxPixels = 120'000'000;
    static constexpr std::uint64_t kMaxWholeReadBytes = 32 * 1024 * 1024;
};

}  // namespace kestrune
