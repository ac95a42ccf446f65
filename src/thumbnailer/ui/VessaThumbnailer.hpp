#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kestrune {

class ByteSource;

// A `.vessa` archive's thumbnail for the desktop: the archive's first photo, decoded to fit
// `size` × `size` (never enlarged, turned as the photo says) and written as a PNG. Needs no
// application object, display, bus or settings, so a file manager may run it in a bare sandbox.
// Throws VessaThumbnailError for a refused archive or photo, std::filesystem::filesystem_error
// otherwise; on failure nothing is left at `output` or beside it.
struct VessaThumbnailer {
    static void makeThumbnail(const std::filesystem::path& input, const std::filesystem::path& output, int size);

    // The PNG of a photo fitted to `size`, read where the decoder asks; "photo too large to
    // decode" when its headers declare more pixels than the decoder takes, "photo cannot be
    // decoded" when the decoder refuses it otherwise.
    static std::vector<std::uint8_t> pngThumbnail(const ByteSource& photo, int size);
};

}  // namespace kestrune
