#pragma once

#include "platform/files/SafeFile.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

// A metadata source that could not be read: the file is missing, not a regular file, or its
// structure is damaged where the reader needed it.
class MetadataReadError : public std::runtime_error {
public:
    explicit MetadataReadError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// Bytes that a metadata reader walks: a file, or memory (fuzzing, tests).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly bytes.size() bytes at `offset`; throws MetadataReadError outside the source.
    virtual void readInto(std::uint64_t offset, std::span<std::uint8_t> bytes) const = 0;

    bool contains(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size() && length <= size() - offset;
    }
    // Checks the range before anything is allocated.
    std::vector<std::uint8_t> read(std::uint64_t offset, std::uint64_t length) const;
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void readInto(std::uint64_t offset, std::span<std::uint8_t> bytes) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// A file opened for metadata reading. It reads only the byte ranges asked for, checks every
// range against the file's size first, and counts what it read so that callers (and the
// benchmark) can see that headers were read, not whole files.
class MetadataFile final : public ByteSource {
public:
    // Resolves symbolic links and requires a regular file; throws MetadataReadError otherwise.
    explicit MetadataFile(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const override { return size_; }
    void readInto(std::uint64_t offset, std::span<std::uint8_t> bytes) const override;

    // Bytes read through every MetadataFile of this process since start (or the last reset).
    static std::uint64_t totalBytesRead();
    static void resetStatistics();

private:
    std::filesystem::path path_;
    FileDescriptor fd_;
    std::uint64_t size_ = 0;
};

}  // namespace kestrune
