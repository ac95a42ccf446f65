#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrune {

// One chunk of an upload copied out of the source: the request body of its PUT.
struct ZorvaneStagedUploadChunk {
    // "kt-chunk-" + a random UUID, in the staging folder; holds exactly the chunk's bytes.
    std::filesystem::path file;
    // SHA-256 of those bytes, 64 lower-case hex digits.
    std::string sha256;
};

inline constexpr const char* kUploadChunkFilePrefix = "kt-chunk-";

// Copies [offset, offset + length) of `source` into a new chunk file in `directory` and hashes
// the bytes in the same pass, 1 MiB at a time. The chunk file is created exclusively, never
// through a link, mode 0600. A source that ends early throws
// ZorvaneShareError::integrity("local file changed or ended during upload"); file errors pass as
// they are. On any error the chunk file is removed. A length of 0 or less copies nothing.
// Nothing calls it yet (chunks go straight from the source); it stays as the uploads' staging step.
ZorvaneStagedUploadChunk stageUploadChunk(const std::filesystem::path& source, std::int64_t offset,
                                          std::int64_t length, const std::filesystem::path& directory);

// Removes the chunk files in `directory` last changed more than a day before `nowSecondsSince1970`:
// what a killed upload left behind (a live one keeps its chunk for minutes at most). Errors are
// ignored.
void removeStaleUploadChunks(const std::filesystem::path& directory, double nowSecondsSince1970);

}  // namespace kestrune
