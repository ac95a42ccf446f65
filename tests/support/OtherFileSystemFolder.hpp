#pragma once

#include "platform/crypto/Uuid.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace kestrune::testing {

// A fresh folder on another file system than `near` (a memory file system such as /dev/shm),
// removed with everything in it when the object goes; empty() when there is none here.
class OtherFileSystemFolder {
public:
    explicit OtherFileSystemFolder(const std::filesystem::path& near) {
        struct stat nearInfo {};
        struct stat shmInfo {};
        if (::stat(near.c_str(), &nearInfo) != 0 || ::stat("/dev/shm", &shmInfo) != 0 ||
            shmInfo.st_dev == nearInfo.st_dev) {
            return;
        }
        const std::filesystem::path made = std::filesystem::path("/dev/shm") / ("kestrune-test-" + Uuid::random().toString());
        std::error_code error;
        if (std::filesystem::create_directory(made, error)) path_ = made;
    }
    ~OtherFileSystemFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    OtherFileSystemFolder(const OtherFileSystemFolder&) = delete;
    OtherFileSystemFolder& operator=(const OtherFileSystemFolder&) = delete;

    bool empty() const { return path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kestrune::testing
