// An original read for its detailed metadata through the byte-range reader. The first byte
// chooses how the original is treated (image, movie or archive); the rest is the original.
#include "archive/KestruneError.hpp"
#include "archive/VessaManifest.hpp"
#include "media-cache/ZorvaneMediaMetadataReader.hpp"
#include "media-cache/ZorvaneMediaMetadataText.hpp"
#include "media-cache/ZorvaneMetadataRangeError.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrune::ZorvaneMediaMetadataReader;

// A text the reader returns was trimmed before it was cut to 512 characters: cleaning it again
// can only drop white space that the cut brought to its end.
void checkClean(const std::optional<std::string>& text) {
    if (!text) return;
    const auto again = kestrune::cleanedMetadataText(*text);
    if (!again || text->compare(0, again->size(), *again) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const ZorvaneMediaMetadataReader::Kind kinds[] = {ZorvaneMediaMetadataReader::Kind::image,
                                                      ZorvaneMediaMetadataReader::Kind::movie,
                                                      ZorvaneMediaMetadataReader::Kind::vessa};
    const auto kind = kinds[data[0] % 3];
    const std::uint8_t* original = data + 1;
    const auto length = static_cast<std::int64_t>(size - 1);
    std::int64_t requested = 0;
    const auto readRange = [&](std::int64_t offset, std::int64_t count) {
        if (offset < 0 || count <= 0 || offset > length || count > length - offset) std::abort();
        requested += count;
        return std::vector<std::uint8_t>(original + offset, original + offset + count);
    };
    try {
        const auto metadata = ZorvaneMediaMetadataReader::read(kind, length, readRange);
        if (metadata.bytesRead != requested || metadata.bytesRead > ZorvaneMediaMetadataReader::kReadBudget) std::abort();
        checkClean(metadata.cameraMake);
        checkClean(metadata.cameraModel);
    } catch (const kestrune::ZorvaneMetadataRangeError&) {
    } catch (const kestrune::KestruneError&) {
    } catch (const kestrune::VessaManifestDecodingError&) {
    }
    if (requested > ZorvaneMediaMetadataReader::kReadBudget) std::abort();
    return 0;
}
