#pragma once

#include "platform/files/SafeFile.hpp"
#include "platform/metadata/MetadataFile.hpp"
#include "thumbnailer/VessaThumbnailExtractor.hpp"

#include <exception>
#include <filesystem>

namespace kestrune {

// An archive's photo as a decoder reads it: each read goes to the archive's own bytes on one
// descriptor, so the photo is never held whole, whatever its length. The header and manifest
// checks run when it is made (VessaThumbnailError as VessaThumbnailExtractor gives them).
class VessaPhotoSource final : public ByteSource {
public:
    explicit VessaPhotoSource(const std::filesystem::path& archive);

    std::uint64_t size() const override { return photo_.length; }
    // Offsets count from the photo's first byte. A read the archive cannot give fails as a
    // ByteSource read fails, and its own error is kept for rethrowFailure().
    void readInto(std::uint64_t offset, std::span<std::uint8_t> bytes) const override;

    // Throws the error of the first read that failed, if one did: "truncated photo payload" when
    // the archive ended early (it shrank after its size was taken), or the file error.
    void rethrowFailure() const;

private:
    std::filesystem::path archive_;
    FileDescriptor fd_;
    VessaThumbnailExtractor::PhotoRange photo_;
    mutable std::exception_ptr failure_;
};

}  // namespace kestrune
