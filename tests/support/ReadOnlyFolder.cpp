/*
 * Takes away write permission first and adds the immutable flag only for root; the destructor
 * undoes these in reverse.
 */
#include "support/ReadOnlyFolder.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::testing {

namespace {

bool setImmutable(const std::filesystem::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Reads the flags before writing, so that the folder's other flags are kept.
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::chmod(folder_.c_str(), 0555) != 0) return;
    if (::geteuid() != 0) {
        holds_ = true;
        return;
    }
    immutable_ = setImmutable(folder_, true);
    holds_ = immutable_;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // Must come before the chmod, which the kernel refuses on an immutable folder.
    if (immutable_) setImmutable(folder_, false);
    ::chmod(folder_.c_str(), 0755);
}

}  // namespace kestrune::testing
