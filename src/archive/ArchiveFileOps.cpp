/*
 * Wraps two descriptor calls: a close that throws and a read-ahead hint.
 */
#include "archive/ArchiveFileOps.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrune {

void closeChecked(FileDescriptor& fd, const std::filesystem::path& path) {
    const int raw = fd.release();
    // After EINTR Linux has already freed the descriptor, so closing again could hit another file.
    if (raw >= 0 && ::close(raw) != 0 && errno != EINTR) {
        throw std::filesystem::filesystem_error("Cannot close file", path,
                                                std::error_code(errno, std::system_category()));
    }
}

void adviseSequential(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

}  // namespace kestrune
