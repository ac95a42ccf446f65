#pragma once

#include "archive/FinderLivePhotoPair.hpp"
#include "platform/time/Date.hpp"
#include "platform/time/TimeZone.hpp"
#include "platform/types/TypeIdentifier.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Recognises loose photo and movie files as the two halves of a Live Photo: classification by
// name, the pairing metadata the files carry, a two-file selection and whole folders.
// Stateless; every call opens the files afresh. Failures are KestruneError; movie metadata
// that cannot be loaded is MetadataReadError; a cancelled scan throws CancellationError.
struct FinderLivePhotoPairReader {
    // --- Classification (by name only; the content is not opened) ---

    // The type the file's extension denotes; nullopt when it denotes none.
    static std::optional<FileType> fileType(const std::filesystem::path& url);
    static bool isImage(const FileType& type) { return type.conformsToImage; }
    // An image type that is also a movie counts as an image.
    static bool isMovie(const FileType& type) { return !type.conformsToImage && type.conformsToMovie; }
    // The last path component without its final extension; case kept.
    static std::string baseName(const std::filesystem::path& url);

    // --- Pairing metadata ---

    // The Live Photo content identifier of an image's Apple maker note (tag 17, text only);
    // nullopt for anything unreadable or absent. Never throws.
    static std::optional<std::string> imageContentIdentifier(const std::filesystem::path& url);
    // The first non-empty content identifier of the movie; nullopt when there is none.
    // Throws MetadataReadError when the movie's metadata cannot be loaded.
    static std::optional<std::string> movieContentIdentifier(const std::filesystem::path& url);
    // The moment of capture: a zoned EXIF time, else the movie's creation date, else the EXIF
    // time in the device's zone. Never throws.
    static std::optional<Date> captureDate(const std::filesystem::path& photoURL, const std::filesystem::path& videoURL);
    // EXIF "DateTimeOriginal" read in the zone of its offset text. With `requiringOffset` an image
    // without a usable offset gives nullopt (an offset text that yields no zone counts as no
    // offset); without it such a time is read in the device's current zone.
    static std::optional<Date> exifCaptureDate(const std::filesystem::path& url, bool requiringOffset);
    // "+02:00", "-0530": a fixed-offset zone; nullopt for anything else.
    static std::optional<TimeZone> timeZone(std::string_view exifOffset);
    // The first parsable QuickTime creation date of the movie; errors give nullopt.
    static std::optional<Date> movieCreationDate(const std::filesystem::path& url);
    // ISO 8601 date-time with a zone ("Z", "+02:00" or "+0200"), with or without a fraction.
    static std::optional<Date> parseQuickTimeDate(std::string_view text);

    // --- A two-file selection ---

    static FinderLivePhotoPair readPair(const std::vector<std::filesystem::path>& urls, FinderPairingMode mode);

    // --- Many files ---

    // The image and movie files among the picked files and folders (folders walked recursively,
    // hidden entries and package contents skipped), standardized, without duplicates, in Finder
    // order of their names. Picked symbolic links are resolved to their targets. Never throws;
    // when the current task is cancelled the walk stops and the list is empty (callers check
    // for cancellation right after).
    static std::vector<std::filesystem::path> mediaFiles(const std::vector<std::filesystem::path>& picked);
    static void collectMediaFile(const std::filesystem::path& url, std::set<std::string>& seenPaths,
                                 std::vector<std::filesystem::path>& into);
    static bool precedesByFileName(const std::filesystem::path& a, const std::filesystem::path& b);
    // Groups the files into pairs and issue lines; only cancellation ends it early.
    static FinderLivePhotoBatchScan scanFolder(const std::vector<std::filesystem::path>& urls, FinderPairingMode mode);
};

}  // namespace kestrune
