// Apple maker-note bytes as they come out of an image's EXIF block, and the EXIF block around them.
#include "platform/metadata/AppleMakerNote.hpp"
#include "platform/metadata/ImageProperties.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto note = kestrune::AppleMakerNote::parse(bytes)) {
        (void)note->text(kestrune::AppleMakerNote::kContentIdentifierTag);
    }
    // The same bytes as a whole EXIF block, which reaches the maker note through exiv2.
    if (auto properties = kestrune::ImageProperties::fromExifBlock(bytes)) {
        (void)properties->exif("DateTimeOriginal");
    }
    return 0;
}
