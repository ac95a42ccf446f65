#pragma once

#include "platform/files/SafeFile.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kestrune {

// A file step on a path that came from outside (picked, opened, found, staged) that failed.
// description() is a sentence for the user; the error code carries errno.
class FileCopyError : public std::filesystem::filesystem_error {
public:
    FileCopyError(std::string description, const std::filesystem::path& path, std::error_code code);

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

enum class LinkPolicy {
    // The path may name a link; what it leads to is opened (and must still be a regular file).
    follow,
    // A link at the last component is refused.
    refuse,
};

struct OpenedRegularFile {
    FileDescriptor fd;
    // The size seen when the file was opened; readers never take more than this.
    std::uint64_t size = 0;
};

// Opens a file for reading without ever blocking on it: O_NONBLOCK (a FIFO or device opens at
// once), fstat must report a regular file, then O_NONBLOCK is cleared again. A FIFO, a device,
// a folder or a link to one of them is refused with a FileCopyError.
OpenedRegularFile openRegularFile(const std::filesystem::path& path, LinkPolicy links);

// At most `maxBytes` bytes from the start of a regular file opened as above. A caller that
// allows n bytes asks for n + 1 to learn that the file is longer.
std::vector<std::uint8_t> readRegularFilePrefix(const std::filesystem::path& path, std::size_t maxBytes,
                                                LinkPolicy links);

// Copies a regular file to a new file at `destination`. The source is opened first (see
// openRegularFile) and exactly the size seen then is copied; a source that shrinks meanwhile
// fails. The destination is created with O_CREAT|O_EXCL|O_NOFOLLOW and `mode`: returns false,
// having created nothing, when anything (a dangling link too) already has that name. The
// current task's cancellation is checked before every chunk. On any failure, cancellation
// included, the destination this call created is removed and nothing else is touched.
// Throws FileCopyError, or CancellationError unchanged.
bool copyRegularFileExclusively(const std::filesystem::path& source, const std::filesystem::path& destination,
                                mode_t mode = 0600);

// The user-facing sentence of a file error: FileCopyError's own, else the system's text.
std::string fileErrorDescription(const std::filesystem::filesystem_error& error);

}  // namespace kestrune
