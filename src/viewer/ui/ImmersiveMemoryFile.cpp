/*
 * Copies a movie's bytes into a sealed memory file and gives its file URL, which leads to this
 * file only from within this process and while the object lives.
 */
#include "viewer/ui/ImmersiveMemoryFile.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

ImmersiveMemoryFile* ImmersiveMemoryFile::create(const std::vector<char>& bytes, const QString& name,
                                                       QObject* parent) {
    const int fd = ::memfd_create(name.toUtf8().constData(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is tried again; a short one advances `written` by what was taken,
        // and the loop writes the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return nullptr;
        }
        written += static_cast<std::size_t>(n);
    }
    // The player only reads it; sealed, nothing in the process can change the movie under it.
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // From here on the object closes fd; before this, the failure path has to.
    return new ImmersiveMemoryFile(fd, parent);
}

ImmersiveMemoryFile::ImmersiveMemoryFile(int fd, QObject* parent) : QObject(parent), fd_(fd) {}

ImmersiveMemoryFile::~ImmersiveMemoryFile() { ::close(fd_); }

QUrl ImmersiveMemoryFile::url() const {
    return QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(fd_));
}

}  // namespace kestrune

#include "moc_ImmersiveMemoryFile.cpp"
