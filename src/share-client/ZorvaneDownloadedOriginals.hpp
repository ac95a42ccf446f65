#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

namespace kestrune {

class FolderHandle;

// The files of the share client's download folder: verified originals handed out for Share or
// Copy, and the part files of downloads. Nothing else removes them, so a sweep does, at start and
// at each download: what was last changed more than a day ago and is not in use goes. A day keeps
// a copied original pasteable that long. A share sheet or a viewer showing an original holds it
// while it does. Safe from any thread; one registry per process.
class ZorvaneDownloadedOriginals {
public:
    // How long an original stays once nothing uses it.
    static constexpr std::chrono::seconds sweepAge{24 * 60 * 60};

    // Keeps one downloaded original from the sweep while it lives. Move-only; an empty hold holds
    // nothing.
    class Hold {
    public:
        Hold() = default;

        explicit operator bool() const { return key_ != nullptr; }
        // The use ended: the file is the sweep's once it is old enough.
        void release() { key_.reset(); }

    private:
        friend class ZorvaneDownloadedOriginals;
        struct Release {
            void operator()(const std::filesystem::path* key) const;
        };
        explicit Hold(std::filesystem::path key) : key_(new std::filesystem::path(std::move(key))) {}
        std::unique_ptr<const std::filesystem::path, Release> key_;
    };

    static Hold hold(const std::filesystem::path& file);
    static bool isHeld(const std::filesystem::path& file);

    // Removes the regular files directly in `folder` last changed more than sweepAge before `now`
    // and not held. Folders, links and anything else stay, and so does everything outside it.
    // Never throws: what stays is looked at again by the next sweep.
    static void sweep(const FolderHandle& folder, std::time_t now) noexcept;
    // The same for the share client's download folder, now; nothing when it cannot be opened.
    static void sweep() noexcept;
};

}  // namespace kestrune
