#pragma once

#include "media-cache/ZorvaneMediaMetadata.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrune {

// Reads the detailed metadata of a remote original from at most 1 MiB of it, one byte range at a
// time, for servers that do not prepare the metadata themselves: camera and pixel size of an
// image, duration and camera of a movie, and for an archive its manifest, its photo's image
// metadata and its video's movie metadata. Errors: ZorvaneMetadataRangeError, the archive
// header's KestruneError, the manifest's VessaManifestDecodingError, CancellationError, and
// whatever readRange throws.
class ZorvaneMediaMetadataReader {
public:
    enum class Kind { image, movie, vessa, unsupported };

    // Reads `length` bytes at `offset` of the original; blocking, may throw.
    using ReadRange = std::function<std::vector<std::uint8_t>(std::int64_t offset, std::int64_t length)>;

    // Every record's reads together stay within this many bytes.
    static constexpr std::int64_t kReadBudget = 1'048'576;
    // An image is probed with at most this many bytes from its start.
    static constexpr std::int64_t kImageProbeLength = 262'144;
    // The longest archive manifest read.
    static constexpr std::uint64_t kMaximumManifestLength = 131'072;

    // What the reader treats the item as, from its display name and type tests.
    static Kind kindFor(std::string_view displayName, bool isImage, bool isVideo);

    static ZorvaneMediaMetadata read(Kind kind, std::int64_t originalByteCount, ReadRange readRange);

    // The camera and pixel size that an image's first bytes give (the fields stay absent when
    // they cannot be read).
    static ZorvaneMediaMetadata imageMetadata(std::span<const std::uint8_t> bytes);

private:
    ZorvaneMediaMetadataReader(std::int64_t originalByteCount, ReadRange readRange);

    std::vector<std::uint8_t> fetch(std::int64_t offset, std::int64_t length);
    ZorvaneMediaMetadata vessaMetadata();
    ZorvaneMediaMetadata quickTimeMetadata(std::int64_t regionStart, std::int64_t regionLength);

    std::int64_t originalByteCount_;
    ReadRange readRange_;
    std::int64_t bytesRead_ = 0;
};

}  // namespace kestrune
