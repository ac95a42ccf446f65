#pragma once

#include "platform/files/FolderHandle.hpp"

#include <filesystem>
#include <mutex>
#include <string>

namespace kestrune {

// A fresh scratch directory of one operation: <caches>/ostrelle.kestrune/<name>/<UUID>/. It is
// removed by cleanUp() or when the object goes, unless it was preserved for inspection.
// Share it between the steps of one workflow through a std::shared_ptr.
//
// While the object lives it holds a lock on its directory, and a preserved directory gets a
// mark beside it (<UUID>.retained). A process that is killed can do neither clean-up, so each
// new directory removes those of its name that are neither locked nor marked.
class StagingDirectory {
public:
    // Throws KestruneError stagingFailed carrying the platform's description.
    explicit StagingDirectory(const std::string& name);
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    const std::filesystem::path& url() const { return url_; }

    // Removes the directory and its contents once, unless preserved; removal errors are ignored.
    void cleanUp();
    // Keeps the directory beyond cleanUp(), the object's end and later sweeps.
    void preserve();

    bool isCleaned() const;

    // The mark that keeps a preserved directory: "<UUID>.retained" beside it.
    static std::filesystem::path retainedMark(const std::filesystem::path& directory);

private:
    std::filesystem::path url_;
    FolderHandle parent_;
    // The directory itself, flocked while in use.
    FolderHandle inUse_;
    mutable std::mutex mutex_;
    bool isCleaned_ = false;
    bool isPreserved_ = false;
};

}  // namespace kestrune
