#pragma once

#include "platform/metadata/MetadataFile.hpp"

#include <cstdint>
#include <optional>

namespace kestrune {

// The stored pixel size of an image's first (for HEIF: primary) picture, as its own headers
// give it, without orientation applied.
struct ImageFrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageFrameSize&) const = default;

    // Reads only headers: the JPEG frame header (SOFn), the `ispe` property that `ipma` gives the
    // HEIF/AVIF item named by `pitm`, PNG's IHDR, WebP's VP8/VP8L/VP8X header, or GIF's logical
    // screen. nullopt for any other format, for damaged or missing headers and for a zero side;
    // never throws. The source may hold only the first bytes of the file.
    static std::optional<ImageFrameSize> read(const ByteSource& source);
};

}  // namespace kestrune
