/*
 * Exports one library asset as a file in a fresh subfolder of the caller's folder. prepareFile is
 * the entry point: a Live Photo becomes a verified .vessa archive, while other images and videos
 * are written out as one original resource. The remaining methods serve these two paths by picking
 * the resource, making its name usable as a single path component, writing the bytes and carrying
 * the capture date over to the file. Progress reaches the caller through the main executor.
 */
#include "livephoto/PhotoLibraryShareExporter.hpp"

#include "archive/KestruneError.hpp"
#include "archive/VessaVerificationReport.hpp"
#include "livephoto/LivePhotoAssetReader.hpp"
#include "livephoto/PhotoLibraryAuthorization.hpp"
#include "livephoto/RoundTripCoordinator.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/types/TypeIdentifier.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// White space and line breaks: space separators, tab, U+000A–U+000D, U+0085, U+2028 and U+2029.
// ICU's own trim() differs (it keeps no-break spaces and U+0085, and drops U+001C–U+001F).
bool isWhitespaceOrNewline(UChar32 c) {
    // Tab, the line breaks from U+000A to U+000D and U+0085 are control characters, and U+2028 and
    // U+2029 have categories of their own, so the space separator test misses them and they are
    // listed one by one.
    return u_charType(c) == U_SPACE_SEPARATOR || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

std::string trimmingWhitespaceAndNewlines(const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Both indexes count UTF-16 units. char32At yields the whole code point even from the second
    // half of a surrogate pair, and moveIndex32 steps over whole code points, so no pair is split.
    // Text made only of white space ends with start equal to end and gives an empty string.
    std::int32_t start = 0;
    std::int32_t end = unicode.length();
    while (start < end && isWhitespaceOrNewline(unicode.char32At(start))) start = unicode.moveIndex32(start, 1);
    while (end > start && isWhitespaceOrNewline(unicode.char32At(end - 1))) end = unicode.moveIndex32(end, -1);
    std::string trimmed;
    unicode.tempSubStringBetween(start, end).toUTF8String(trimmed);
    return trimmed;
}

}  // namespace

PhotoLibraryShareExportError PhotoLibraryShareExportError::noOriginalResource(const std::string& localIdentifier) {
    return {Case::noOriginalResource,
            "Photos did not expose a byte-preserving original resource for " + localIdentifier + "."};
}
PhotoLibraryShareExportError PhotoLibraryShareExportError::unsupportedAsset() {
    return {Case::unsupportedAsset, "The selected Photos item is not a supported image or video."};
}
PhotoLibraryShareExportError PhotoLibraryShareExportError::invalidFilename() {
    return {Case::invalidFilename, "Photos returned an invalid original filename."};
}
PhotoLibraryShareExportError PhotoLibraryShareExportError::vessaVerificationFailed() {
    return {Case::vessaVerificationFailed, "The Live Photo .vessa archive did not pass verification."};
}

// Reduces a library filename to its last path component: "a/b.jpg/" first loses the closing slash
// and then "a/", leaving "b.jpg". "///" becomes empty and falls back to "original.bin". The result
// can be appended to a folder without leaving it.
std::string PhotoLibraryShareExporter::originalFileName(const std::string& originalFilename) {
    std::string_view name = originalFilename;
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // "." and ".." would name the work folder or its parent, and a NUL would cut the path short.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
        return "original.bin";
    }
    return std::string(name);
}

std::string PhotoLibraryShareExporter::archiveFileName(const std::string& displayName) {
    std::string base = deletingPathExtension(originalFileName(displayName));
    for (char& c : base) {
        // A colon is legal on disk, but the Finder shows it as a slash; "Trip 3:4" becomes "Trip
        // 3-4".
        if (c == '/' || c == ':') c = '-';
    }
    // Trimming comes after the extension is dropped, so a space that stood before the dot goes
    // too. A name with nothing left becomes "LivePhoto", which keeps the archive from being called
    // just ".vessa".
    const std::string trimmed = trimmingWhitespaceAndNewlines(base);
    return trimmed.empty() ? "LivePhoto" : trimmed;
}

// Best effort: a missing date, one out of range or a failing system call leaves the file's time as
// it is and reports nothing.
void PhotoLibraryShareExporter::setModificationDate(const std::optional<Date>& date, const fs::path& file) {
    if (!date) return;
    // A date from a library record may be any double; only one that time_t can hold is set.
    const auto seconds = wholeSecondsSince1970(*date);
    if (!seconds) return;
    const double fraction = date->secondsSince1970 - static_cast<double>(*seconds);
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time alone; only the second entry, the modification time, is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*seconds);
    // utimensat accepts 0 to 999,999,999 nanoseconds, and the clamp keeps the product in that
    // range. A date of 12.25 gives 12 seconds and 250,000,000 nanoseconds.
    times[1].tv_nsec = std::clamp(static_cast<long>(fraction * 1e9), 0L, 999'999'999L);
    (void)::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

AssetResource PhotoLibraryShareExporter::originalResource(const PhotoLibrary& library, const PhotoAsset& asset) {
    std::vector<AssetResourceType> preferred;
    switch (asset.mediaType) {
        case PhotoMediaType::image:
            preferred = {AssetResourceType::photo, AssetResourceType::fullSizePhoto, AssetResourceType::alternatePhoto};
            break;
        case PhotoMediaType::video:
            preferred = {AssetResourceType::video, AssetResourceType::fullSizeVideo};
            break;
        default:
            throw PhotoLibraryShareExportError::unsupportedAsset();
    }
    const auto resources = library.resources(asset);
    // The outer loop runs over the preferred types, so their order decides and not the library's:
    // with fullSizePhoto listed before photo, photo still wins. Among resources of the same type
    // the first one listed is taken.
    for (const auto type : preferred) {
        for (const auto& resource : resources) {
            if (resource.type == type) return resource;
        }
    }
    throw PhotoLibraryShareExportError::noOriginalResource(asset.localIdentifier);
}

void PhotoLibraryShareExporter::writeOriginal(const PhotoLibrary& library, const AssetResource& resource,
                                                 const fs::path& destination, MainExecutor& main,
                                                 const FractionProgress& progress) {
    checkCancellation();
    try {
        library.writeResourceData(resource, destination,
                                  [&main, progress](double fraction) { postProgress(main, progress, fraction); });
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const PhotoLibraryError& error) {
        throw KestruneError::resourceDownloadFailed(error.description());
    } catch (const std::exception& error) {
        throw KestruneError::resourceDownloadFailed(error.what());
    }
}

PreparedPhotoLibraryFile PhotoLibraryShareExporter::prepareFile(const PhotoLibrary& library,
                                                                      const std::string& localIdentifier,
                                                                      const fs::path& folder, MainExecutor& main,
                                                                      const MessageProgress& progress) {
    checkCancellation();
    const PhotoAsset asset = fetchPhotoAsset(library, localIdentifier);
    // A random folder for each call keeps two assets with the same filename from overwriting each
    // other.
    const fs::path workFolder = folder / Uuid::random().toString();
    fs::create_directories(workFolder);

    // Must be decided before originalResource is asked: a Live Photo is an image too, and that
    // path would export its still photo without the video.
    if (asset.isLivePhoto()) {
        const LivePhotoAsset livePhoto = LivePhotoAssetReader::livePhotoAsset(library, asset);
        const std::string displayName = livePhoto.displayName();
        const fs::path archiveURL = workFolder / (archiveFileName(displayName) + ".vessa");
        postProgress(main, progress, "Preparing Live Photo…", 0.02);
        const ArchiveResult result = RoundTripCoordinator::archiveLivePhoto(
            library, localIdentifier, archiveURL, main, [progress](double f) {
                // The conversion fills the range up to 0.98, so a fraction of 0.5 shows as 0.49.
                if (progress) progress("Converting Live Photo → .vessa…", 0.98 * f);
            });
        if (result.report.status != VessaVerificationReport::kVerified) {
            throw PhotoLibraryShareExportError::vessaVerificationFailed();
        }
        // The date is set only once the archive is finished, because writing to the file would
        // renew its modification time. The original below follows the same order.
        setModificationDate(asset.creationDate, result.archiveURL);
        return PreparedPhotoLibraryFile{result.archiveURL, displayName, true};
    }

    const AssetResource resource = originalResource(library, asset);
    const std::string name = originalFileName(resource.originalFilename);
    const fs::path fileURL = workFolder / name;
    postProgress(main, progress, "Reading original from Photos…", 0.02);
    // Fractions pass through unscaled here, since the download is the only long step on this path.
    writeOriginal(library, resource, fileURL, main, [progress, name](double p) {
        if (progress) progress("Reading original " + name + "…", p);
    });
    setModificationDate(asset.creationDate, fileURL);
    return PreparedPhotoLibraryFile{fileURL, name, false};
}

}  // namespace kestrune
