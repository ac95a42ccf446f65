#include "workspace/WorkspaceWindowFolders.hpp"

#include "workspace/VessaWorkDirectories.hpp"

namespace kestrune {

namespace fs = std::filesystem;

fs::path WorkspaceWindowFolders::make(const std::string& name) {
    WorkFolder folder(VessaWorkDirectories::workDirectory(name, nullptr));
    fs::path path = folder.path();
    std::lock_guard lock(mutex_);
    held_.emplace(path, std::move(folder));
    return path;
}

void WorkspaceWindowFolders::release(const fs::path& folder) noexcept {
    std::map<fs::path, WorkFolder>::node_type released;
    {
        std::lock_guard lock(mutex_);
        released = held_.extract(folder);
    }
    // The folder goes with the node, outside the lock: removing a tree of archives takes a while.
}

}  // namespace kestrune
