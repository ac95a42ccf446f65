// The world outline file is data anyone may replace: any bytes are refused with
// WorldOutlineFormatError or give levels that encode and decode back to themselves.
#include "collections/WorldOutlineFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // Far more levels than a file may hold: the decoder refuses those past its end.
    for (std::size_t index = 0; index < 3; ++index) {
        WorldOutlineLevel level;
        try {
            level = WorldOutlineFile::decodeLevel(bytes, index);
        } catch (const WorldOutlineFormatError&) {
            continue;
        }
        if (WorldOutlineFile::decodeLevel(WorldOutlineFile::encode({level}), 0) != level) std::abort();
    }
    return 0;
}
