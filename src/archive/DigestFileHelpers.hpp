#pragma once

#include "platform/crypto/Sha256.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// Every hash and copy of archive bytes works in chunks of this size.
inline constexpr std::size_t kVessaChunkSize = 4 * 1024 * 1024;

// One "%02x" string per digest byte, in digest order; joined they form the 64-digit hex digest.
std::vector<std::string> hexByteStrings(const Sha256Digest& digest);

// The last component of a path as a user would name the file ("dir" for "a/dir/").
std::string lastPathComponent(const std::filesystem::path& path);

// Size of the item at `path` itself (a link is not followed). Platform errors pass unchanged;
// anything but a regular file is KestruneError ioFailure "Expected a regular file at <name>.".
std::uint64_t regularFileSize(const std::filesystem::path& path);

// Lower-case hex SHA-256 of exactly `length` bytes of the file from `offset`, read in chunks of
// `chunkSize` bytes. The current task's cancellation is looked at once before every chunk.
// Throws KestruneError (ioFailure, resourceLengthMismatch, operationCancelled) or platform errors.
std::string sha256Hex(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                      std::ptrdiff_t chunkSize);
// The same through an open descriptor, read with pread so its file offset does not move;
// `path` names the file in errors.
std::string sha256Hex(int fd, const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                      std::ptrdiff_t chunkSize);
// The same read through the caller's buffer, a chunk of its size at a time.
std::string sha256Hex(int fd, const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                      std::span<std::uint8_t> buffer);

}  // namespace kestrune
