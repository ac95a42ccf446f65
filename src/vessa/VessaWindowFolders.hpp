#pragma once

#include "platform/files/WorkFolder.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace kestrune {

// The work folders one window holds from one operation to the next: a prepared task's staging,
// the last pack run's archives, an archive opened from outside. Each is a fresh folder below one
// of the workspace's work folders, locked while held (WorkFolder), so that no sweep of another
// window or process takes it; it goes when released, and whatever is still held goes with this
// object, that is with the window. Safe to use from any thread.
class VessaWindowFolders {
public:
    VessaWindowFolders() = default;
    VessaWindowFolders(const VessaWindowFolders&) = delete;
    VessaWindowFolders& operator=(const VessaWindowFolders&) = delete;

    // A new folder below the work folder `name` (VessaWorkDirectories). Throws
    // std::filesystem::filesystem_error.
    std::filesystem::path make(const std::string& name);
    // Removes a folder made here (best effort); any other path is left alone.
    void release(const std::filesystem::path& folder) noexcept;

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, WorkFolder> held_;
};

}  // namespace kestrune
