// Cache files are read back from disk, where anything may have replaced them: whatever decodes
// must encode again to the same entry, and nothing may crash. The first byte chooses the cache
// whose file format the rest is fed to: even values the preview cache's binary property lists;
// odd values the metadata cache's JSON entry files.
#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "media-cache/ZorvaneSharePreviewCacheEntry.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace kestrune;

namespace {

bool sameDate(Date a, Date b) {
    // Property-list dates keep microseconds; the text of a double may round in the last bit.
    return std::fabs(a.secondsSince1970 - b.secondsSince1970) < 2e-6;
}

void previewCacheFile(std::span<const std::uint8_t> bytes) {
    const auto entry = ZorvaneSharePreviewCacheEntry::decode(bytes);
    if (!entry) return;
    const auto encoded = entry->encode();
    if (!encoded) {
        // Only dates at the very ends of what a property list holds may fail to encode.
        constexpr double k2001 = 978307200.0;
        if (std::fabs(entry->createdAt.secondsSince1970 - k2001) < 2e9 &&
            std::fabs(entry->accessedAt.secondsSince1970 - k2001) < 2e9) {
            std::abort();
        }
        return;
    }
    const auto again = ZorvaneSharePreviewCacheEntry::decode(*encoded);
    if (!again || again->identifier != entry->identifier || again->group != entry->group || again->data != entry->data ||
        !sameDate(again->createdAt, entry->createdAt) || !sameDate(again->accessedAt, entry->accessedAt)) {
        std::abort();
    }
}

// Manifest dates are kept as seconds since 2001 and held as seconds since 1970, so a trip
// through the file may move them by the last bit; everything else must come back exactly.
bool sameRecord(ZorvaneMediaMetadata a, ZorvaneMediaMetadata b) {
    if (a.vessaManifest && b.vessaManifest) {
        auto& first = a.vessaManifest->asset.creationDate;
        auto& second = b.vessaManifest->asset.creationDate;
        if (first && second) {
            const double tolerance = 1e-15 * std::fmax(1.0, std::fabs(first->secondsSince1970));
            if (std::fabs(first->secondsSince1970 - second->secondsSince1970) > tolerance + 1e-6) return false;
            second = first;
        }
    }
    return a == b;
}

void metadataCacheFile(std::span<const std::uint8_t> bytes) {
    const auto entry = ZorvaneShareMetadataCache::decodeEntry(bytes);
    if (!entry) return;
    const auto encoded = ZorvaneShareMetadataCache::encodeEntry(*entry);
    if (!encoded) std::abort();
    const auto again = ZorvaneShareMetadataCache::decodeEntry(
        std::span(reinterpret_cast<const std::uint8_t*>(encoded->data()), encoded->size()));
    if (!again || again->key != entry->key || again->savedAt != entry->savedAt || !sameRecord(again->value, entry->value)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        previewCacheFile(rest);
    } else {
        metadataCacheFile(rest);
    }
    return 0;
}
