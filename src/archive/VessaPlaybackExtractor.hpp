#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

// The staged photo and paired video of an archive, ready for ordinary image and movie players.
struct VessaPlaybackResources {
    std::filesystem::path photoURL;
    std::filesystem::path videoURL;
};

// An archive the playback extractor cannot use; the reason is a short lower-case text.
class VessaPlaybackError : public std::exception {
public:
    static VessaPlaybackError invalidArchive(std::string reason) { return VessaPlaybackError(std::move(reason)); }

    const std::string& reason() const { return reason_; }
    // "Could not open .vessa: " + reason.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit VessaPlaybackError(std::string reason)
        : reason_(std::move(reason)), description_("Could not open .vessa: " + reason_) {}

    std::string reason_;
    std::string description_;
};

// A light reader that stages an archive's photo and paired video as files for viewing. It checks
// only what playback needs (no digests, no format name, resources in any order) and never changes
// the archive. Staged files live in the private temporary root under "KestruneVessaViewer/<key>/",
// keyed by the archive's path, size and modification time, and are reused while the archive is
// unchanged. Each staged file is written under a temporary name and renamed into place, so
// extractions of one archive running at the same time never see each other's partial files.
class VessaPlaybackExtractor {
public:
    static constexpr std::size_t kCopyChunkSize = 1024 * 1024;

    // Throws VessaPlaybackError, CancellationError, or platform file errors unchanged.
    static VessaPlaybackResources extract(const std::filesystem::path& archive);

    // Size of the archive file; anything without one (a folder) is "could not determine archive size".
    static std::uint64_t archiveSize(const std::filesystem::path& archive);
    // Creates (if needed) and returns the folder for the archive's current state.
    static std::filesystem::path stagingDirectory(const std::filesystem::path& archive);
    // 64-bit FNV-1a of "<path>|<size>|<modification seconds>", as lower-case hex without leading zeros.
    static std::string stagingKey(const std::string& path, std::optional<std::uint64_t> size,
                                  std::optional<double> modificationTime);

    // By the photo's first bytes, else the original name's extension, else its type identifier.
    static std::string photoFileExtension(int archiveFd, std::uint64_t offset, const std::string& originalFilename,
                                          const std::string& uniformTypeIdentifier,
                                          const std::filesystem::path& archive);
    // The original name's extension, else "mov".
    static std::string videoFileExtension(const std::string& originalFilename);

    // Stages `length` bytes from `offset` at `destination`, or keeps a staged file of that size.
    // A folder in the way is removed when it lies in our own staging tree; otherwise, or when it
    // cannot be removed, "could not create staging file".
    static void copyPayload(int archiveFd, std::uint64_t offset, std::uint64_t length,
                            const std::filesystem::path& destination, const std::filesystem::path& archive);
};

}  // namespace kestrune
