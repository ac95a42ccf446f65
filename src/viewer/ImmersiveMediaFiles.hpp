#pragma once

#include "share-client/ZorvaneDownloadedOriginals.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace kestrune {

// The files media loaders downloaded and staged, which nothing else removes (there is no system
// purge here): originals under a folder of their own in the share client's download folder, staged
// archive media under the viewer's staging root. A loader discards what it let go of; a file someone
// still holds (a sheet sharing it) goes when the last hold is released. Removal refuses anything
// outside the two roots. Safe from any thread.
class ImmersiveMediaFiles : public std::enable_shared_from_this<ImmersiveMediaFiles> {
public:
    // Keeps one path from being removed while it lives, by a loader's clean-up and by the download
    // folder's sweep. Move-only; an empty hold holds nothing.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

        const std::filesystem::path& path() const { return path_; }
        explicit operator bool() const { return static_cast<bool>(files_); }
        void release();

    private:
        friend class ImmersiveMediaFiles;
        Hold(std::shared_ptr<ImmersiveMediaFiles> files, std::filesystem::path path)
            : files_(std::move(files)), path_(std::move(path)), swept_(ZorvaneDownloadedOriginals::hold(path_)) {}
        std::shared_ptr<ImmersiveMediaFiles> files_;
        std::filesystem::path path_;
        ZorvaneDownloadedOriginals::Hold swept_;
    };

    // Made only as a shared pointer: holds keep the registry alive.
    // The one registry of the process.
    static const std::shared_ptr<ImmersiveMediaFiles>& shared();

    // Where loaders keep downloaded originals: <download folder>/ImmersiveViewer (made 0700 on demand).
    static std::filesystem::path downloadRoot();
    // Where archives are staged for playback: <private temporary root>/KestruneVessaViewer.
    static std::filesystem::path stagingRoot();
    // Whether `path` lies strictly inside the share client's download folder or the staging root,
    // after resolving "..", "." and symbolic links of its folders.
    static bool isRemovable(const std::filesystem::path& path);

    // Moves a downloaded original into downloadRoot(), so that what a killed process left can be
    // told apart from other downloads; returns the new path (the old one when it cannot move).
    static std::filesystem::path adopt(const std::filesystem::path& download);

    Hold hold(const std::filesystem::path& path);
    bool isHeld(const std::filesystem::path& path) const;
    // Removes `path` (a file or a folder) now, or once its last hold is released. Refuses, and
    // returns false, for anything outside the roots.
    bool discard(const std::filesystem::path& path);
    // Removes what loaders of a process that ended without letting go left in both roots. Once per
    // pair of roots in a process, before its first loader keeps anything.
    void sweepLeftovers();

private:
    void release(const std::filesystem::path& path);
    static void remove(const std::filesystem::path& path);

    mutable std::mutex mutex_;
    std::map<std::filesystem::path, int> holds_;
    std::set<std::filesystem::path> discardWhenReleased_;
    std::set<std::string> swept_;
};

}  // namespace kestrune
