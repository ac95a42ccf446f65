#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>

namespace kestrune::testing {

// Makes what sits at `path` (never through a link) look last changed `ago` before now, as a
// leftover of a process killed that long ago looks.
inline void setLastChanged(const std::filesystem::path& path, std::chrono::seconds ago) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec then {now.tv_sec - ago.count(), 0};
    const struct timespec times[2] = {then, then};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace kestrune::testing
