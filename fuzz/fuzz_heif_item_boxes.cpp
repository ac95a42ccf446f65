// HEIF bytes read for the sizes that decoding their items would allocate.
#include "platform/metadata/HeifItemBoxes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kestrune::HeifItemBoxes boxes(std::span<const std::uint8_t>(data, size));
    // Item numbers as small as the seeds and camera files use.
    for (std::uint32_t item = 0; item < 16; ++item) (void)boxes.decodedSizes(item);
    return 0;
}
