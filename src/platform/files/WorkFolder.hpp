#pragma once

#include "platform/files/FolderHandle.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace kestrune {

// How long an unlocked work folder must have stayed unchanged before a sweep takes it for the
// leftover of work that was killed: far longer than any of our work leaves a folder untouched.
inline constexpr std::chrono::seconds kAbandonedWorkFolderAge = std::chrono::hours(24);

// The folder of one piece of work: <parent>/<UUID>/, private (0700), named by a fresh upper-case
// UUID. While the object lives it holds a shared lock on the folder, which every sweep, of this
// process or another, respects; when the object goes, the folder goes with what it holds.
// Making one sweeps `parent` for leftovers older than kAbandonedWorkFolderAge.
class WorkFolder {
public:
    // `parent` is made (0700, with missing folders above it) when missing, and must be a real
    // folder of this user's. Throws std::filesystem::filesystem_error.
    explicit WorkFolder(const std::filesystem::path& parent);
    // In a parent that the caller has opened and checked itself.
    explicit WorkFolder(FolderHandle parent);
    ~WorkFolder();
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes the folder now (best effort); the object then holds nothing.
    void remove() noexcept;

private:
    FolderHandle parent_;
    // The folder itself, locked while held.
    FolderHandle folder_;
    std::filesystem::path path_;
};

// Creates the folder `name` (0700) directly in `parent` and takes a shared lock on it, held as long
// as the returned handle stays open. Throws filesystem_error; a folder it could not lock is
// removed again.
FolderHandle createLockedFolder(const FolderHandle& parent, const std::string& name);

// Removes from `parent` what work that ended without its clean-up (a killed process) left there:
// folders named by an upper-case UUID, real folders and not links, that nobody holds locked, that
// changed no later than `olderThan` ago (zero: whatever their age) and that `isKept`, asked while
// the sweep holds the folder's lock, does not keep. Nothing else is touched; errors are ignored.
void sweepAbandonedWorkFolders(const FolderHandle& parent, std::chrono::seconds olderThan,
                               const std::function<bool(const std::string& name)>& isKept = {}) noexcept;
// The same for a folder named by its path; a folder that does not exist is not made.
void sweepAbandonedWorkFolders(const std::filesystem::path& parent,
                               std::chrono::seconds olderThan = kAbandonedWorkFolderAge) noexcept;

}  // namespace kestrune
