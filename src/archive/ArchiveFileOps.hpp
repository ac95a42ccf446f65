#pragma once

#include "platform/files/SafeFile.hpp"

#include <cstdint>
#include <filesystem>

namespace kestrune {

// Closes and reports a failed close: the last chance to learn that written bytes did not land.
void closeChecked(FileDescriptor& fd, const std::filesystem::path& path);

// Hints the kernel that `fd` is read front to back (bigger read-ahead); failures are harmless.
void adviseSequential(int fd);

}  // namespace kestrune
