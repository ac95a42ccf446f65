#pragma once

#include "transfers/ZorvaneUploadSourceKind.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

// What an upload knows of its file from the file system.
struct ZorvaneUploadFileFacts {
    std::int64_t size = 0;
    // The last component of the path as given (a link keeps its own name).
    std::string name;
    // Modification time in whole milliseconds since 1970, truncated.
    std::optional<std::int64_t> modificationMs;

    bool operator==(const ZorvaneUploadFileFacts&) const = default;
};

// The first look at the file (links followed): a file that cannot be examined throws the file
// system's error; anything but a regular file (a folder, pipe or device) throws
// ZorvaneShareError::unsupportedFile.
ZorvaneUploadFileFacts inspectUploadFile(const std::filesystem::path& file);

// The second look before a new record is made: the same facts read again, whose size must equal
// `earlierSize` (absent counts as 0), else ZorvaneShareError::integrity("local file size changed
// before upload").
ZorvaneUploadFileFacts recheckUploadFile(const std::filesystem::path& file, std::optional<std::int64_t> earlierSize);

// Serialises uploads of one source to one destination; kept in memory only. `locator` is the
// source's persisted locator, so one file reached through two links takes one lock and finds one
// record.
std::string uploadLockKey(ZorvaneUploadSourceKind kind, const std::string& spaceID,
                          const std::optional<std::string>& parentID, const std::string& locator);

// This source, under this name and size, sent to this destination.
std::string uploadSourceKey(const std::string& spaceID, const std::optional<std::string>& parentID,
                            ZorvaneUploadSourceKind kind, const std::string& locator, std::int64_t size,
                            const std::string& name);

// These bytes sent to this destination, whatever their source.
std::string uploadContentKey(const std::string& spaceID, const std::optional<std::string>& parentID,
                             const std::string& wholeSha256, std::int64_t size);

// The SHA-256 of the whole file (links followed) as 64 lower-case hex digits, read in 4 MiB
// pieces. Errors are the archive helpers' (KestruneError texts) and the file system's, except
// that a cancellation is always CancellationError.
std::string hashUploadFile(const std::filesystem::path& file);
// The same read through the caller's buffer, a piece of its size at a time.
std::string hashUploadFile(const std::filesystem::path& file, std::span<std::uint8_t> buffer);

}  // namespace kestrune
