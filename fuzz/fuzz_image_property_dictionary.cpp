// An image file's bytes as the metadata sheet reads them: exiv2's dictionaries, our PNG chunk
// walk and frame-size reader, the ICC description, then the sections built from all of it.
#include "platform/metadata/ImagePropertyDictionary.hpp"
#include "viewer/ZorvaneMetadataBuilders.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto properties = kestrune::ImagePropertyDictionary::fromBytes(std::span<const std::uint8_t>(data, size))) {
        (void)kestrune::imageMetadataSections(*properties, std::string("Embedded Photo"));
    }
    return 0;
}
