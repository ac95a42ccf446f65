#pragma once

#include <filesystem>
#include <mutex>
#include <string>

namespace kestrune {

// A fresh scratch directory of one operation: <caches>/ostrelle.kestrune/<name>/<UUID>/. It is
// removed by cleanUp() or when the object goes, unless it was preserved for inspection.
// Share it between the steps of one workflow through a std::shared_ptr.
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
    // Keeps the directory beyond cleanUp() and the object's end.
    void preserve();

    bool isCleaned() const;
    bool isPreserved() const;

private:
    std::filesystem::path url_;
    mutable std::mutex mutex_;
    bool isCleaned_ = false;
    bool isPreserved_ = false;
};

}  // namespace kestrune
