#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace kestrune::testing {

// The permission bits of what sits at `path`, never through a link.
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace kestrune::testing
