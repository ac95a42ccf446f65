#include "vessa/VessaWindowFolders.hpp"

#include "vessa/VessaWorkDirectories.hpp"

namespace kestrune {

namespace fs = std::filesystem;

fs::path VessaWindowFolders::make(const std::string& name) {
    WorkFolder folder(VessaWorkDirectories::workDirectory(name, nullptr));
    fs::path path = folder.path();
    std::lock_guard lock(mutex_);
    held_.emplace(path, std::move(folder));
    return path;
}

void VessaWindowFolders::release(const fs::path& folder) noexcept {
    std::map<fs::path, WorkFolder>::node_type released;
    {
        std::lock_guard lock(mutex_);
        released = held_.extract(folder);
    }
    // The folder goes with the node, outside the lock: removing a tree of archives takes a while.
}

}  // namespace kestrune
