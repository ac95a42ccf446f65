#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kestrune {

// A `.vessa` archive's thumbnail for the desktop: the archive's first photo, decoded to fit
// `size` × `size` (never enlarged, turned as the photo says) and written as a PNG. Needs no
// application object, display, bus or settings, so a file manager may run it in a bare sandbox.
// Throws VessaThumbnailError for a refused archive or photo, std::filesystem::filesystem_error
// otherwise; on failure nothing is left at `output` or beside it.
struct VessaThumbnailer {
    static void makeThumbnail(const std::filesystem::path& input, const std::filesystem::path& output, int size);

    // The PNG of a photo's bytes fitted to `size`; "photo cannot be decoded" when the decoder
    // refuses them.
    static std::vector<std::uint8_t> pngThumbnail(std::span<const std::uint8_t> photo, int size);
};

}  // namespace kestrune
