#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The fixed header and manifest of an archive as the light readers see them (the playback
// extractor and the thumbnailer): only the five resource keys each needs, resources in any order,
// no digests and no format name. Each reader words its own refusals, so a defect comes back as a
// kind rather than a text.
struct VessaLightManifest {
    static constexpr std::uint64_t kHeaderSize = 24;
    // A real manifest is under a few KiB; this is the figure the program's remote metadata reader
    // allows too, far short of the full reader's 16 MiB.
    static constexpr std::uint64_t kMaximumManifestLength = 128 * 1024;

    enum class Failure {
        none,
        size,            // no archive size
        header,          // fewer than 24 header bytes
        magic,           // not "KESTVESS"
        majorVersion,    // major version other than 1
        flags,           // any flag set
        manifestLength,  // 0 or above kMaximumManifestLength
        bounds,          // the manifest would end beyond the archive size
        truncated,       // the file ended before the manifest did
        json,            // the manifest does not decode, or goes past VessaManifest::kJsonLimits
    };

    struct Resource {
        std::string role;
        std::string originalFilename;
        std::string uniformTypeIdentifier;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    Failure failure = Failure::none;
    // As read, for the texts that name them; 0 before the header was read.
    std::uint16_t majorVersion = 0;
    std::uint32_t flags = 0;
    std::uint64_t manifestLength = 0;
    // The manifest's bytes exactly as stored, and its resources in manifest order.
    std::vector<std::uint8_t> manifest;
    std::vector<Resource> resources;

    // Where the payload starts; resource offsets count from here.
    std::uint64_t payloadStart() const { return kHeaderSize + manifestLength; }

    // Reads the header and manifest from `fd` with bounded positioned reads: 24 bytes, then at
    // most kMaximumManifestLength. `size` is what the caller knows of the archive's size (none:
    // Failure::size); a file that yields fewer bytes than that is `header` or `truncated`. Read
    // errors throw std::filesystem::filesystem_error naming `path`.
    static VessaLightManifest read(int fd, std::optional<std::uint64_t> size, const std::filesystem::path& path);
};

}  // namespace kestrune
