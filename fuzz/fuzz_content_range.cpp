// A media answer's Content-Range, as the video stream reads it: any text either fails or gives a
// range with first ≤ last < total that reads back the same when written out again.
#include "media-cache/ZorvaneStreamRangeSession.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    const auto range = ZorvaneStreamRangeSession::parseContentRange(header);
    if (!range) return 0;
    if (range->first < 0 || range->first > range->last || range->last >= range->total) std::abort();
    const std::string written = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                                std::to_string(range->total);
    if (ZorvaneStreamRangeSession::parseContentRange(written) != range) std::abort();
    return 0;
}
