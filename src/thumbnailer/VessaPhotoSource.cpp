/*
 * Serves a decoder's reads from the photo's range inside an open archive. Construction opens the
 * file and fixes that range; afterwards readInto maps photo offsets onto archive positions and
 * keeps the first read error for rethrowFailure.
 */
#include "thumbnailer/VessaPhotoSource.hpp"

#include "thumbnailer/VessaThumbnailError.hpp"

namespace kestrune {

VessaPhotoSource::VessaPhotoSource(const std::filesystem::path& archive) : archive_(archive) {
    std::optional<std::uint64_t> size;
    fd_ = VessaThumbnailExtractor::openArchive(archive, size);
    photo_ = VessaThumbnailExtractor::locatePhoto(fd_.get(), size, archive);
}

void VessaPhotoSource::readInto(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
    // Stands outside the try, so a read past the photo's end is not kept as an archive failure.
    if (!contains(offset, bytes.size())) throw MetadataReadError("The data ends before its metadata does.");
    try {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // readAt may return fewer bytes than asked, hence the loop.
            const std::size_t count =
                VessaThumbnailExtractor::readAt(fd_.get(), photo_.start + offset + done, bytes.subspan(done), archive_);
            if (count == 0) throw VessaThumbnailError::invalidArchive("truncated photo payload");
            done += count;
        }
    } catch (const std::exception& error) {
        if (!failure_) failure_ = std::current_exception();
        throw MetadataReadError(error.what());
    }
}

void VessaPhotoSource::rethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace kestrune
