// The light manifest reader of the thumbnailer and the playback staging, over an archive in
// memory: the input's bytes as a whole archive, then behind a valid header as the manifest (so
// the JSON is reached without guessing the signature). Whatever it accepts is within its cap and
// the thumbnailer's photo range lies inside the archive.
#include "archive/VessaHeader.hpp"
#include "archive/VessaLightManifest.hpp"
#include "thumbnailer/VessaThumbnailError.hpp"
#include "thumbnailer/VessaThumbnailExtractor.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

using namespace kestrune;

namespace {

// One file in memory, rewritten for each archive.
int archiveFile() {
    static const int fd = ::memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

void put(const std::uint8_t* data, std::size_t size, std::size_t at) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t count = ::pwrite(archiveFile(), data + done, size - done, static_cast<off_t>(at + done));
        if (count <= 0) std::abort();
        done += static_cast<std::size_t>(count);
    }
}

void exercise(std::uint64_t size) {
    const std::filesystem::path name = "archive.vessa";
    const VessaLightManifest table = VessaLightManifest::read(archiveFile(), size, name);
    if (table.failure == VessaLightManifest::Failure::none &&
        (table.manifestLength > VessaLightManifest::kMaximumManifestLength ||
         table.payloadStart() > size || table.manifest.size() != table.manifestLength)) {
        std::abort();
    }
    try {
        const auto photo = VessaThumbnailExtractor::locatePhoto(archiveFile(), size, name);
        if (photo.length == 0 || photo.start < table.payloadStart() || photo.start + photo.length > size) std::abort();
    } catch (const VessaThumbnailError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(archiveFile(), 0) != 0) std::abort();
    put(data, size, 0);
    exercise(size);

    const auto header = VessaHeader{1, 0, 0, size}.encoded();
    if (::ftruncate(archiveFile(), 0) != 0) std::abort();
    put(header.data(), header.size(), 0);
    put(data, size, header.size());
    // The bytes once more as the payload, so the resources' ranges can land inside the file.
    put(data, size, header.size() + size);
    exercise(header.size() + 2 * size);
    return 0;
}
