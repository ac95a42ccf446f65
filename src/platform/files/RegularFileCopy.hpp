#pragma once

#include "platform/files/SafeFile.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Called on the copying thread with the share of the bytes copied so far, increasing, up to 1.
using CopyProgress = std::function<void(double fraction)>;

// Copies a regular file to a new file at `destination`. The source is opened first (see
// openRegularFile) and exactly the size seen then is copied; a source that shrinks meanwhile
// fails. The copy is written where nobody sees it (unnamed where the file system allows, else
// under a hidden temporary name beside `destination`), with `mode`, in the kernel where it can
// (a reflink where the file system shares blocks), synced, and only then given its name, never
// over anything: returns false, having left nothing, when anything (a dangling link too) has that
// name. A process killed meanwhile leaves no file under that name. The current task's
// cancellation is checked before every chunk. On any failure, cancellation included, nothing this
// call made stays and nothing else is touched. Throws FileCopyError, or CancellationError
// unchanged.
bool copyRegularFileExclusively(const std::filesystem::path& source, const std::filesystem::path& destination,
                                mode_t mode = 0600, const CopyProgress& progress = {});

// The user-facing sentence of a file error: FileCopyError's own, else the system's text.
std::string fileErrorDescription(const std::filesystem::filesystem_error& error);

}  // namespace kestrune
