// Movie bytes walked box by box for their metadata.
#include "platform/metadata/QuickTimeMetadata.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

// Wraps the input in a memory source, reads it and asks the result for two kinds of items; a
// MetadataReadError is an accepted refusal, any other exception escapes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kestrune::MemoryByteSource source(std::span<const std::uint8_t>(data, size));
    try {
        const auto metadata = kestrune::QuickTimeMetadata::read(source);
        (void)metadata.contentIdentifierItems();
        (void)metadata.creationDateItems();
    } catch (const kestrune::MetadataReadError&) {
    }
    return 0;
}
