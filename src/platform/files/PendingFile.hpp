#pragma once

#include "platform/files/SafeFile.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kestrune {

// A new file that nobody sees until it is published under its real name. Where the folder's file
// system allows it the file has no name at all while it is written (O_TMPFILE), so a process
// killed halfway leaves nothing behind; elsewhere it is written under a temporary name of the
// caller's choosing in the same folder, which is removed again unless the file was published.
class PendingFile {
public:
    enum class Form { unnamed, named };

    // A file in the folder of `temporaryName`, readable and writable through fd(). It is unnamed
    // when the file system can make such a file and this process can later link it (through
    // /proc/self/fd, or by descriptor with CAP_DAC_READ_SEARCH); otherwise it is created at
    // `temporaryName`, which must not exist. Throws filesystem_error.
    static PendingFile create(const std::filesystem::path& temporaryName, mode_t mode = 0600);
    // Always the temporary-name form.
    static PendingFile createNamed(const std::filesystem::path& temporaryName, mode_t mode = 0600);

    PendingFile() = default;
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Closes; an unpublished named file is removed.
    ~PendingFile();

    int fd() const { return fd_.get(); }
    FileDescriptor& descriptor() { return fd_; }
    Form form() const { return form_; }
    // The temporary name, used in error messages whatever the form.
    const std::filesystem::path& path() const { return temporaryName_; }

    // Gives the file the name `target` without ever replacing anything: false when `target`
    // exists (nothing changed). Throws filesystem_error on other failures. An unnamed file must
    // still be open.
    bool publishNoReplace(const std::filesystem::path& target);
    // Puts the file at `target`, atomically replacing what is there. An unnamed file is linked
    // at the temporary name first and renamed from there. Throws filesystem_error.
    void publishReplacing(const std::filesystem::path& target);

private:
    enum class Link { none, procPath, emptyPath };

    PendingFile(FileDescriptor fd, Form form, Link link, std::filesystem::path temporaryName);
    // Names the unnamed file `target`; returns errno (0 on success).
    int linkUnnamed(const std::filesystem::path& target) const;
    void discard() noexcept;

    FileDescriptor fd_;
    Form form_ = Form::named;
    Link link_ = Link::none;
    std::filesystem::path temporaryName_;
    // A named file that still lives at temporaryName_ and is ours to remove.
    bool ownsTemporaryName_ = false;
};

// Leftovers of writes that were killed before they published: files in `directory` named
// "." + target + "." + an upper-case UUID + ".tmp" (temporarySibling's shape) whose target
// `isOurs` accepts, that are regular files of this user and were last written more than
// `olderThan` ago. Everything else is left alone, and every error is ignored.
void sweepStaleTemporaries(const std::filesystem::path& directory, const std::function<bool(std::string_view)>& isOurs,
                           std::chrono::seconds olderThan) noexcept;
// The same in the open folder `directoryFd` (not closed), for folders reached without following links.
void sweepStaleTemporaries(int directoryFd, const std::function<bool(std::string_view)>& isOurs,
                           std::chrono::seconds olderThan) noexcept;

// How old a temporary file must be before a sweep takes it for a leftover: far longer than any
// write of ours takes, since a write in progress keeps touching its file.
inline constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::hours(24);

}  // namespace kestrune
