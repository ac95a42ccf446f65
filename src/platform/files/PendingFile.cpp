/*
 * Writes a new file out of sight, gives it its real name in one step, and clears away old
 * temporaries that were never published. create() picks the form and the way to link, and the two
 * publish methods follow that choice; writing and syncing through fd() have to come before
 * publishing. ownsTemporaryName_ ties the object together: while it is true, destruction or move
 * assignment unlinks the temporary name, so it changes exactly when that name starts or stops
 * being ours. The sweeps use no PendingFile object and judge leftovers by name, type, owner and
 * age.
 */
#include "platform/files/PendingFile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

fs::path folderOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

std::string procPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Version 3 of capget fills two 32-bit words, and pid 0 means the calling thread.
// CAP_DAC_READ_SEARCH is number 2, so it is tested as word 0, mask 1 << 2 = 4. A failed query
// counts as not having the capability.
bool hasEffectiveCapability(unsigned capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// The target name inside "." + target + "." + UUID + ".tmp", when `name` has exactly that shape.
std::optional<std::string_view> temporaryTarget(std::string_view name) {
    constexpr std::size_t uuidLength = 36;
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 1 + 1 + 1 + uuidLength + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    // The UUID is located from the end, so the target itself may contain dots.
    const std::string_view uuid = name.substr(name.size() - suffix.size() - uuidLength, uuidLength);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
    }
    // For the target "notes" the whole name has 1 + 5 + 1 + 36 + 4 = 47 characters, so dot is 47 -
    // 4 - 36 - 1 = 6 and the result is the 5 characters from index 1. The view points into `name`
    // and lives no longer than it.
    const std::size_t dot = name.size() - suffix.size() - uuidLength - 1;
    if (name[dot] != '.') return std::nullopt;
    return name.substr(1, dot - 1);
}

}  // namespace

// A named file already exists at temporaryName when this runs, so it is owned from the start. An
// unnamed one owns nothing until publishReplacing links it there.
PendingFile::PendingFile(FileDescriptor fd, Form form, Link link, fs::path temporaryName)
    : fd_(std::move(fd)),
      form_(form),
      link_(link),
      temporaryName_(std::move(temporaryName)),
      ownsTemporaryName_(form == Form::named) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      form_(other.form_),
      link_(other.link_),
      temporaryName_(std::move(other.temporaryName_)),
      ownsTemporaryName_(other.ownsTemporaryName_) {
    // Without this the moved-from object's destructor would unlink the file its new owner is still
    // writing.
    other.ownsTemporaryName_ = false;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        // The file held so far goes first; once temporaryName_ is overwritten nothing would
        // remember to remove it.
        discard();
        fd_ = std::move(other.fd_);
        form_ = other.form_;
        link_ = other.link_;
        temporaryName_ = std::move(other.temporaryName_);
        ownsTemporaryName_ = other.ownsTemporaryName_;
        other.ownsTemporaryName_ = false;
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() noexcept {
    fd_.reset();
    if (ownsTemporaryName_) ::unlink(temporaryName_.c_str());
    // Makes a second discard harmless: the name may belong to another file by then.
    ownsTemporaryName_ = false;
}

PendingFile PendingFile::createNamed(const fs::path& temporaryName, mode_t mode) {
    // O_EXCL fails on any existing name, a link included, so the name we later unlink is one this
    // call created.
    const int fd = ::open(temporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) fail("Cannot create file", temporaryName, errno);
    return PendingFile(FileDescriptor(fd), Form::named, Link::none, temporaryName);
}

PendingFile PendingFile::create(const fs::path& temporaryName, mode_t mode) {
    // O_TMPFILE takes the folder rather than a file name. O_EXCL must stay out of these flags:
    // with it the kernel would refuse to link the file later.
    const int fd = ::open(folderOf(temporaryName).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
        // File systems (and kernels) without unnamed files say so in one of these ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
            return createNamed(temporaryName, mode);
        }
        fail("Cannot create file", temporaryName, errno);
    }
    FileDescriptor owner(fd);
    // An unnamed file is only worth writing when it can be given a name afterwards: through
    // /proc (when mounted), or by descriptor, which the kernel allows only with the capability.
    Link link = Link::none;
    struct stat own {};
    struct stat seen {};
    // Equal device and inode numbers prove that the /proc path leads to this very file, not merely
    // that something exists there.
    if (::fstat(fd, &own) == 0 && ::stat(procPathOf(fd).c_str(), &seen) == 0 && own.st_dev == seen.st_dev &&
        own.st_ino == seen.st_ino) {
        link = Link::procPath;
    } else if (hasEffectiveCapability(CAP_DAC_READ_SEARCH)) {
        link = Link::emptyPath;
    }
    if (link == Link::none) {
        // Closing the only descriptor of an unnamed file frees it, so nothing has to be unlinked
        // before the named one is made.
        owner.reset();
        return createNamed(temporaryName, mode);
    }
    return PendingFile(std::move(owner), Form::unnamed, link, temporaryName);
}

int PendingFile::linkUnnamed(const fs::path& target) const {
    // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the file behind
    // it. AT_EMPTY_PATH makes the descriptor itself the source.
    const int result =
        link_ == Link::procPath
            ? ::linkat(AT_FDCWD, procPathOf(fd_.get()).c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW)
            : ::linkat(fd_.get(), "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH);
    return result == 0 ? 0 : errno;
}

// After false the object still holds the file, so the caller may try another name or let the
// destructor drop it. A named file stops being owned only once the rename has succeeded.
bool PendingFile::publishNoReplace(const fs::path& target) {
    if (form_ == Form::named) {
        if (!renameNoReplace(temporaryName_, target)) return false;
        ownsTemporaryName_ = false;
        return true;
    }
    const int error = linkUnnamed(target);
    if (error == EEXIST) return false;
    if (error != 0) fail("Cannot publish file", target, error);
    return true;
}

void PendingFile::publishReplacing(const fs::path& target) {
    if (form_ == Form::unnamed) {
        // linkat never replaces, so the file gets its temporary name first, for a moment only.
        if (const int error = linkUnnamed(temporaryName_); error != 0) {
            fail("Cannot create file", temporaryName_, error);
        }
        // Set before the rename, so that if it fails the destructor removes the name just linked.
        ownsTemporaryName_ = true;
    }
    if (::rename(temporaryName_.c_str(), target.c_str()) != 0) fail("Cannot replace file", target, errno);
    ownsTemporaryName_ = false;
}

void sweepStaleTemporaries(const fs::path& directory, const std::function<bool(std::string_view)>& isOurs,
                           std::chrono::seconds olderThan) noexcept {
    const int folder = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    sweepStaleTemporaries(folder, isOurs, olderThan);
    ::close(folder);
}

void sweepStaleTemporaries(int directoryFd, const std::function<bool(std::string_view)>& isOurs,
                           std::chrono::seconds olderThan) noexcept {
    // The function is noexcept, so an exception from isOurs would end the process if it got out of
    // here.
    try {
        // A descriptor of its own: the listing owns and closes it, and reads from its own offset.
        const int folder = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return;
        DIR* listing = ::fdopendir(folder);
        if (listing == nullptr) {
            ::close(folder);
            return;
        }
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const uid_t me = ::geteuid();
        while (const dirent* entry = ::readdir(listing)) {
            const auto target = temporaryTarget(entry->d_name);
            // The name is checked before any stat, so unrelated entries cost no further system
            // call.
            if (!target || !isOurs(*target)) continue;
            struct stat info {};
            // A link with a matching name is examined itself, and then fails the regular-file test
            // instead of being judged by what it points to.
            if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(info.st_mode) || info.st_uid != me) continue;
            // With olderThan at 86400 and now at 1000000 the limit is 913600: a file written at
            // 913600 stays, one written at 913599 goes. A time in the future also stays.
            if (info.st_mtim.tv_sec >= now.tv_sec - olderThan.count()) continue;  // written too recently
            ::unlinkat(folder, entry->d_name, 0);
        }
        ::closedir(listing);
    } catch (...) {
        // Best effort: a leftover that stays is removed by a later sweep.
    }
}

}  // namespace kestrune
