#pragma once

#include "livephoto/MainThreadProgress.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/photos/PhotoLibrary.hpp"
#include "platform/time/Date.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

// One item of the photo library made ready for upload.
struct PreparedPhotoLibraryFile {
    std::filesystem::path url;
    // The Live Photo's display name, or the file name used on disk.
    std::string sourceName;
    bool convertedLivePhoto = false;
};

class PhotoLibraryShareExportError : public std::exception {
public:
    enum class Case { noOriginalResource, unsupportedAsset, invalidFilename, vessaVerificationFailed };

    static PhotoLibraryShareExportError noOriginalResource(const std::string& localIdentifier);
    static PhotoLibraryShareExportError unsupportedAsset();
    static PhotoLibraryShareExportError invalidFilename();
    static PhotoLibraryShareExportError vessaVerificationFailed();

    Case errorCase() const { return case_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    PhotoLibraryShareExportError(Case errorCase, std::string description)
        : case_(errorCase), description_(std::move(description)) {}
    Case case_;
    std::string description_;
};

// Turns one item of the photo library into one local file of its original bytes: a Live Photo
// into a verified archive, any other photo or video into its original resource, unchanged.
// Each call writes into its own new folder (named by a UUID) inside the caller's folder and
// never removes anything; the caller owns that folder.
struct PhotoLibraryShareExporter {
    static PreparedPhotoLibraryFile prepareFile(const PhotoLibrary& library, const std::string& localIdentifier,
                                                   const std::filesystem::path& folder, MainExecutor& main,
                                                   const MessageProgress& progress);

    // Writes the resource's bytes; failures become KestruneError resourceDownloadFailed, a
    // cancellation reported by the library a CancellationError.
    static void writeOriginal(const PhotoLibrary& library, const AssetResource& resource,
                              const std::filesystem::path& destination, MainExecutor& main,
                              const FractionProgress& progress);

    // image: photo, full-size photo, alternate photo; video: video, full-size video.
    static AssetResource originalResource(const PhotoLibrary& library, const PhotoAsset& asset);

    // The file name an original is written under: the last path component of the original
    // name; "original.bin" when that is empty, "." or "..", or holds a NUL.
    static std::string originalFileName(const std::string& originalFilename);
    // The archive's base name for a display name: "IMG_0001.HEIC" gives "IMG_0001".
    static std::string archiveFileName(const std::string& displayName);
    // Best effort: errors are ignored; nothing happens without a date or with one that no file
    // time can hold (not finite, or beyond the range of time_t).
    static void setModificationDate(const std::optional<Date>& date, const std::filesystem::path& file);
};

}  // namespace kestrune
