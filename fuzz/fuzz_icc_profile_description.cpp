// ICC colour profiles as images embed them; only the description tag is read.
#include "platform/metadata/IccProfileDescription.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kestrune::iccProfileDescription(std::span<const std::uint8_t>(data, size));
    return 0;
}
