#pragma once

#include "platform/files/SafeFile.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// The thumbnailer's reader and writer: it finds an archive's first photo and reads exactly its
// bytes through bounded reads on one descriptor (the header, the manifest, then the photo in
// chunks), never the paired video; and it puts the finished thumbnail in place atomically.
// Refusals throw VessaThumbnailError; file errors throw std::filesystem::filesystem_error.
class VessaThumbnailExtractor {
public:
    static constexpr std::uint64_t kMaximumPhotoLength = 256 * 1024 * 1024;
    static constexpr std::size_t kChunkSize = 1024 * 1024;

    // Where the photo lies in the archive, from its first byte.
    struct PhotoRange {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
        std::string originalFilename;
    };

    // Opens `archive` for reading without waiting on a FIFO; its size is none when it is no
    // regular file.
    static FileDescriptor openArchive(const std::filesystem::path& archive, std::optional<std::uint64_t>& size);

    // The header and manifest checks, in their order, against `size` as the caller knows it.
    static PhotoRange locatePhoto(int fd, std::optional<std::uint64_t> size, const std::filesystem::path& archive);

    // Hands the photo's bytes to `sink` in order, at most kChunkSize at a time; "truncated photo
    // payload" when the file ends first.
    static void readPhoto(int fd, const PhotoRange& photo, const std::filesystem::path& archive,
                          const std::function<void(std::span<const std::uint8_t>)>& sink);

    // One read of up to into.size() bytes at `position`: how many came, 0 at the file's end.
    static std::size_t readAt(int fd, std::uint64_t position, std::span<std::uint8_t> into,
                              const std::filesystem::path& archive);

    // Writes `bytes` at `output` through a new 0600 file beside it and a rename, so the file manager
    // never sees a partial thumbnail. On failure nothing this call made is left; a temporary file
    // that cannot be created is "could not create thumbnail cache file".
    static void writeOutput(const std::filesystem::path& output, std::span<const std::uint8_t> bytes);
};

}  // namespace kestrune
