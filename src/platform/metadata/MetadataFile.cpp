/*
 * Gives metadata readers range-checked access to a file or to memory. Both readInto versions
 * compare the range with the source's size and throw MetadataReadError if it does not fit;
 * ByteSource::read makes the same check, then fills its buffer through the virtual readInto. File
 * reads and the amounts passed to countMetadataRead add up in one process-wide counter.
 */
#include "platform/metadata/MetadataFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kestrune {

namespace fs = std::filesystem;

namespace {
std::atomic<std::uint64_t> gBytesRead{0};
}  // namespace

namespace detail {
// Reads made by exiv2's own file reader are counted here too.
void countMetadataRead(std::uint64_t bytes) {
    // Relaxed order is enough, as the total does not guard any other data.
    gBytesRead.fetch_add(bytes, std::memory_order_relaxed);
}
}  // namespace detail

MetadataFile::MetadataFile(const fs::path& path) : path_(path) {
    // Following links is fine; what must not happen is reading a device or pipe, which could
    // block or never end, so the opened descriptor itself has to be a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw MetadataReadError("The file \"" + path.filename().string() + "\" could not be opened: " +
                                std::strerror(errno) + ".");
    }
    // The member takes over before the checks below, because a throwing constructor destroys its
    // finished members but would not close a bare int.
    fd_ = FileDescriptor(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw MetadataReadError("\"" + path.filename().string() + "\" is not a regular file.");
    }
    // The size is fixed at this moment: later growth is not seen, and a file that shrinks shows up
    // as an incomplete read in readInto.
    size_ = static_cast<std::uint64_t>(info.st_size);
}

void MetadataFile::readInto(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
    if (!contains(offset, bytes.size())) {
        throw MetadataReadError("The file \"" + path_.filename().string() + "\" ends before its metadata does.");
    }
    bool complete = false;
    try {
        complete = readExactlyAt(fd_.get(), bytes, offset, path_);
    } catch (const fs::filesystem_error& error) {
        throw MetadataReadError("The file \"" + path_.filename().string() + "\" could not be read: " +
                                error.code().message() + ".");
    }
    // Adds the requested size even when the read came up short, but nothing when it failed with an
    // error.
    gBytesRead.fetch_add(bytes.size(), std::memory_order_relaxed);
    if (!complete) {
        throw MetadataReadError("The file \"" + path_.filename().string() + "\" became shorter while it was read.");
    }
}

std::vector<std::uint8_t> ByteSource::read(std::uint64_t offset, std::uint64_t length) const {
    if (!contains(offset, length)) throw MetadataReadError("The data ends before its metadata does.");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    readInto(offset, bytes);
    return bytes;
}

void MemoryByteSource::readInto(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
    if (!contains(offset, bytes.size())) throw MetadataReadError("The data ends before its metadata does.");
    // An empty span may hold a null pointer, which memcpy does not allow even for zero bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), bytes_.data() + offset, bytes.size());
}

std::uint64_t MetadataFile::totalBytesRead() { return gBytesRead.load(std::memory_order_relaxed); }
void MetadataFile::resetStatistics() {
    gBytesRead.store(0);
}

}  // namespace kestrune
