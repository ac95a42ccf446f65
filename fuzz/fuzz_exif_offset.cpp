// EXIF offset texts ("OffsetTimeOriginal" and its siblings) as files carry them.
#include "viewer/ImmersiveCaptureMetadata.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto zone = kestrune::timeZoneFromExifOffset(std::string_view(reinterpret_cast<const char*>(data), size))) {
        (void)zone->fixedOffset();
    }
    return 0;
}
