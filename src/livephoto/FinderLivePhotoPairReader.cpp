/*
 * Turns picked files and folders into Live Photo pairs of one image and one movie. mediaFiles()
 * lists the media under what was picked; readPair() pairs exactly two files or throws, while
 * scanFolder() groups many and reports what doesn't pair as issue texts. Both match by base name
 * or by the content identifier embedded in the files, and both finish in makePair(), which also
 * works out the capture date. A file's type is judged by its extension, and its contents are read
 * for identifiers and dates. No results are kept between calls.
 */
#include "livephoto/FinderLivePhotoPairReader.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "archive/KestruneError.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/metadata/ImageProperties.hpp"
#include "platform/metadata/QuickTimeMetadata.hpp"
#include "platform/text/TextOrdering.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Folders that a file browser shows as one document; their contents are not collected.
bool isPackage(const fs::path& directory) {
    // Goes by the extension in any case, so "Holiday.PhotosLibrary" matches. mediaFiles() asks
    // this about folders it meets on the way down, not about the picked folder, so a package that
    // was itself picked is walked.
    static const std::set<std::string> kPackageExtensions = {
        "app", "bundle", "framework", "plugin", "kext", "photoslibrary", "aplibrary", "migratedphotolibrary",
        "pkg", "rtfd", "key", "pages", "numbers", "xcodeproj", "xcworkspace", "playground", "scriptd", "band"};
    return kPackageExtensions.count(lowercased(pathExtension(directory.filename().string()))) != 0;
}

// A leading dot is the whole test; hidden attributes of the file system don't count.
bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// Foundation's standardizedFileURL: "." and ".." components removed, no trailing separator.
fs::path standardized(const fs::path& url) {
    // Works on the text alone, without resolving links. "/a/./b/../c/" becomes "/a/c/" and then
    // "/a/c"; the size test below keeps a lone "/" from becoming empty.
    fs::path normal = url.lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// Empty text is refused, so a true answer means number() has something to read. The characters go
// in as unsigned char because std::isdigit is undefined for negative values.
bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Expects text that digits() accepted. The callers here pass two or four characters, so the value
// stays far below the limit of int.
int number(std::string_view text) {
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

// "yyyy:MM:dd HH:mm:ss", strictly.
std::string trimmed(std::string_view text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

std::string fileName(const fs::path& url) { return lastPathComponent(url); }

struct Classified {
    fs::path url;
    FileType type;
};

// The capture date is looked up in the files themselves, so each call costs reads from disk.
// Callers come here only once they have settled on exactly one image and one movie.
FinderLivePhotoPair makePair(const Classified& image, const Classified& movie, FinderPairingMode mode,
                             std::string matchKey) {
    FinderLivePhotoPair pair;
    pair.photoURL = image.url;
    pair.videoURL = movie.url;
    pair.photoTypeIdentifier = image.type.identifier;
    pair.videoTypeIdentifier = movie.type.identifier;
    pair.mode = mode;
    pair.matchKey = std::move(matchKey);
    pair.creationDate = FinderLivePhotoPairReader::captureDate(image.url, movie.url);
    return pair;
}

}  // namespace

std::optional<FileType> FinderLivePhotoPairReader::fileType(const fs::path& url) {
    return fileTypeForExtension(pathExtension(fileName(url)));
}

std::string FinderLivePhotoPairReader::baseName(const fs::path& url) { return deletingPathExtension(fileName(url)); }

// Gives nothing when the properties can't be had or there is no maker note. Callers also test for
// an empty text, which counts as no identifier.
std::optional<std::string> FinderLivePhotoPairReader::imageContentIdentifier(const fs::path& url) {
    const auto properties = ImageProperties::read(url);
    if (!properties || !properties->appleMakerNote) return std::nullopt;
    // Our image layer presents the maker note as Apple's directory whenever it carries Apple's
    // signature; tag 17 counts only when stored as text.
    return properties->appleMakerNote->text(AppleMakerNote::kContentIdentifierTag);
}

// Takes the first item with a non-empty text. Read errors are not caught here: readPair() lets
// them through, and scanFolder() turns them into an issue for that movie.
std::optional<std::string> FinderLivePhotoPairReader::movieContentIdentifier(const fs::path& url) {
    const QuickTimeMetadata metadata = QuickTimeMetadata::read(url);
    for (const auto& item : metadata.contentIdentifierItems()) {
        if (item.stringValue && !item.stringValue->empty()) return item.stringValue;
    }
    return std::nullopt;
}

// Ordered by how surely each source fixes an instant. If the photo says 18:00 without an offset
// and the movie says 18:00+0200, the movie wins and the result is 16:00 UTC. The photo's time is
// read in the device's zone only when the movie has no usable date either.
std::optional<Date> FinderLivePhotoPairReader::captureDate(const fs::path& photoURL, const fs::path& videoURL) {
    if (auto zoned = exifCaptureDate(photoURL, true)) return zoned;
    if (auto movie = movieCreationDate(videoURL)) return movie;
    return exifCaptureDate(photoURL, false);
}

std::optional<Date> FinderLivePhotoPairReader::exifCaptureDate(const fs::path& url, bool requiringOffset) {
    const auto properties = ImageProperties::read(url);
    if (!properties || !properties->hasExif) return std::nullopt;
    const auto original = properties->exif("DateTimeOriginal");
    if (!original) return std::nullopt;
    std::optional<std::string> offsetText;
    // The first key present decides, even if its text turns out to be no valid offset; the later
    // keys are not tried then.
    for (const char* key : {"OffsetTimeOriginal", "OffsetTime", "OffsetTimeDigitized"}) {
        if ((offsetText = properties->exif(key))) break;
    }
    // An offset text that yields no zone is no offset at all: reading the time in the device's
    // zone instead would produce a wrong instant that outranks the movie's correct one.
    const std::optional<TimeZone> zone = offsetText ? timeZone(*offsetText) : std::nullopt;
    if (requiringOffset && !zone) return std::nullopt;
    const auto civil = parseExifDateTime(*original);
    if (!civil) return std::nullopt;
    // Without a zone this is reached only when requiringOffset is false, which is captureDate()'s
    // last resort.
    return zone.value_or(TimeZone::current()).instant(*civil);
}

// Accepts a sign and four digits, with colons dropped first. "+05:30" becomes "+0530" and gives 5
// * 3600 + 30 * 60 = 19800 seconds; "-03:30" gives -12600, since the sign covers the minutes too.
// A bare "Z" is not accepted here, unlike in parseQuickTimeDate().
std::optional<TimeZone> FinderLivePhotoPairReader::timeZone(std::string_view exifOffset) {
    std::string text = trimmed(exifOffset);
    text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    if (text.size() != 5 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    const std::string_view hours = std::string_view(text).substr(1, 2);
    const std::string_view minutes = std::string_view(text).substr(3, 2);
    if (!digits(hours) || !digits(minutes)) return std::nullopt;
    const int h = number(hours), m = number(minutes);
    if (h > 23 || m > 59) return std::nullopt;
    const int seconds = (h * 3600 + m * 60) * (text[0] == '-' ? -1 : 1);
    return TimeZone::fixed(seconds);
}

// A movie whose metadata can't be read counts as one without a date, so captureDate() can go on to
// the photo's own time. Items that are empty or don't parse are passed over in favour of the next.
std::optional<Date> FinderLivePhotoPairReader::movieCreationDate(const fs::path& url) {
    try {
        const QuickTimeMetadata metadata = QuickTimeMetadata::read(url);
        for (const auto& item : metadata.creationDateItems()) {
            if (!item.stringValue || item.stringValue->empty()) continue;
            if (auto date = parseQuickTimeDate(*item.stringValue)) return date;
        }
    } catch (const MetadataReadError&) {
    }
    return std::nullopt;
}

// The shortest valid text has 20 characters, 19 for date and time and one for "Z". Testing the
// length first is what allows the fixed positions to be read.
std::optional<Date> FinderLivePhotoPairReader::parseQuickTimeDate(std::string_view text) {
    // yyyy-MM-dd'T'HH:mm:ss[.fraction](Z|±HH:MM|±HHMM)
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const std::string_view parts[] = {text.substr(0, 4),  text.substr(5, 2),  text.substr(8, 2),
                                      text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
    for (auto part : parts) {
        if (!digits(part)) return std::nullopt;
    }
    CivilDateTime civil{number(parts[0]), number(parts[1]), number(parts[2]),
                        number(parts[3]), number(parts[4]), number(parts[5]), 0};
    std::string_view rest = text.substr(19);
    if (!rest.empty() && rest.front() == '.') {
        // Counts the dot as well, so 1 means that no digit followed it and the text is refused.
        std::size_t count = 1;
        while (count < rest.size() && std::isdigit(static_cast<unsigned char>(rest[count]))) ++count;
        if (count == 1) return std::nullopt;
        double fraction = 0, scale = 0.1;
        // Each digit weighs a tenth of the one before: ".25" gives 2 * 0.1 + 5 * 0.01 = 0.25.
        for (std::size_t i = 1; i < count; ++i, scale /= 10) fraction += (rest[i] - '0') * scale;
        civil.fraction = fraction;
        rest.remove_prefix(count);
    }
    // So far the fields are only known to be digits, which would let month 13 through; the
    // calendar check must come before the day count.
    if (!isValidCivil(civil)) return std::nullopt;
    int offset = 0;
    if (rest == "Z") {
        offset = 0;
    } else if (rest.size() == 6 || rest.size() == 5) {
        if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
        if (rest.size() == 6 && rest[3] != ':') return std::nullopt;
        // The hours follow the sign in both spellings. Taking the minutes from the end makes
        // "+02:00" and "+0200" read alike, the colon having been checked above.
        const std::string_view hours = rest.substr(1, 2);
        const std::string_view minutes = rest.substr(rest.size() - 2);
        if (!digits(hours) || !digits(minutes)) return std::nullopt;
        const int h = number(hours), m = number(minutes);
        if (h > 23 || m > 59) return std::nullopt;
        offset = (h * 3600 + m * 60) * (rest[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const long long days =
        daysFromCivil(civil.year, static_cast<unsigned>(civil.month), static_cast<unsigned>(civil.day));
    const double local = static_cast<double>(days * 86400LL + civil.hour * 3600LL + civil.minute * 60LL + civil.second);
    // The offset is subtracted to get from local time to UTC: 12:00:00.5+02:00 is 43200.5 seconds
    // into the day, less 7200 gives 36000.5, which is 10:00:00.5 UTC.
    return Date{local + civil.fraction - offset};
}

// The order of the two files doesn't matter, as each is sorted by its type. The first thing that
// doesn't fit throws, with a text meant for the person who picked the files.
FinderLivePhotoPair FinderLivePhotoPairReader::readPair(const std::vector<fs::path>& urls, FinderPairingMode mode) {
    if (urls.size() != 2) throw KestruneError::finderPairSelectionInvalid("Select exactly one image and one video.");
    std::optional<Classified> image;
    std::optional<Classified> movie;
    for (const auto& url : urls) {
        const auto type = fileType(url);
        if (!type) {
            throw KestruneError::finderPairSelectionInvalid("Kestrune could not determine the file type of " +
                                                            fileName(url) + ".");
        }
        if (isImage(*type)) {
            if (image) {
                throw KestruneError::finderPairSelectionInvalid(
                    "Select exactly one image and one video, not two images.");
            }
            image = Classified{url, *type};
        } else if (isMovie(*type)) {
            if (movie) {
                throw KestruneError::finderPairSelectionInvalid(
                    "Select exactly one image and one video, not two videos.");
            }
            movie = Classified{url, *type};
        } else {
            throw KestruneError::finderPairSelectionInvalid(fileName(url) + " is neither an image nor a movie.");
        }
    }

    // Two files, each an image or a movie and no kind twice: both optionals are filled from here
    // on.
    std::string matchKey;
    if (mode == FinderPairingMode::filename) {
        const std::string imageBase = baseName(image->url);
        // Composed and decomposed spellings of one name are one name (names picked from different
        // file systems differ this way); the match key keeps the image's spelling.
        if (!equalsIgnoringCaseCanonically(imageBase, baseName(movie->url))) {
            throw KestruneError::finderPairFilenameMismatch(fileName(image->url), fileName(movie->url));
        }
        matchKey = imageBase;
    } else {
        // There is no quiet fallback to file names: a missing identifier on either side is an
        // error, and the message names the other mode as a deliberate choice.
        const auto photoIdentifier = imageContentIdentifier(image->url);
        if (!photoIdentifier || photoIdentifier->empty()) {
            throw KestruneError::finderPairMetadataMissing(
                "The image does not expose a Live Photo content identifier. Use Filename only if you "
                "intentionally want to ignore embedded pairing metadata.");
        }
        const auto videoIdentifier = movieContentIdentifier(movie->url);
        if (!videoIdentifier || videoIdentifier->empty()) {
            throw KestruneError::finderPairMetadataMissing(
                "The movie does not contain the QuickTime Live Photo content identifier. Use Filename only if "
                "you intentionally want to ignore embedded pairing metadata.");
        }
        // Compared exactly, upper and lower case included, unlike the file names above.
        if (*photoIdentifier != *videoIdentifier) {
            throw KestruneError::finderPairMetadataMismatch(*photoIdentifier, *videoIdentifier);
        }
        matchKey = *photoIdentifier;
    }
    return makePair(*image, *movie, mode, std::move(matchKey));
}

bool FinderLivePhotoPairReader::precedesByFileName(const fs::path& a, const fs::path& b) {
    return precedesInFinderOrder(fileName(a), fileName(b));
}

// Both the path remembered and the path handed on are the standardized one, so "/a/./b.jpg" and
// "/a/b.jpg" are collected once. Files that are neither image nor movie are left out without a
// word.
void FinderLivePhotoPairReader::collectMediaFile(const fs::path& url, std::set<std::string>& seenPaths,
                                                 std::vector<fs::path>& into) {
    const fs::path standard = standardized(url);
    const std::string path = standard.string();
    if (seenPaths.count(path) != 0) return;
    const auto type = fileType(standard);
    if (!type || (!isImage(*type) && !isMovie(*type))) return;
    seenPaths.insert(path);
    into.push_back(standard);
}

// Expands folders, keeps single files, and shares one set of seen paths across everything picked,
// so a file picked together with its folder appears once. Items that can't be reached are skipped
// and the others still count. An empty result can also mean that the task was cancelled.
std::vector<fs::path> FinderLivePhotoPairReader::mediaFiles(const std::vector<fs::path>& picked) {
    std::vector<fs::path> result;
    std::set<std::string> seen;
    for (const auto& pickedURL : picked) {
        std::error_code error;
        fs::path url = pickedURL;
        // A picked link is used through its target, so what is classified and read is the file
        // itself and never a device or pipe that the name happens to point at.
        if (fs::is_symlink(fs::symlink_status(url, error))) {
            url = fs::canonical(url, error);
            if (error) continue;
        }
        const auto status = fs::status(url, error);
        if (error || !fs::exists(status)) continue;
        if (fs::is_directory(status)) {
            // The error code overload keeps an unreadable folder from throwing; it is skipped, and
            // subfolders without permission are passed over by the option.
            auto it = fs::recursive_directory_iterator(url, fs::directory_options::skip_permission_denied, error);
            if (error) continue;
            for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
                // A stop answers at once even in a huge tree; the caller's own check follows.
                if (isCurrentTaskCancelled()) return {};
                if (error) break;
                const fs::path& entry = it->path();
                if (isHidden(entry)) {
                    // Skipping the entry alone would still let the walk enter a hidden folder, so
                    // descent is switched off before the iterator moves on.
                    if (it->is_directory(error) && !it->is_symlink(error)) it.disable_recursion_pending();
                    continue;
                }
                const auto entryStatus = it->symlink_status(error);
                if (error) {
                    error.clear();
                    continue;
                }
                if (fs::is_directory(entryStatus) && isPackage(entry)) {
                    it.disable_recursion_pending();
                    continue;
                }
                // The status is that of the entry itself, so links found inside a folder are not
                // regular files and are left out, unlike a link picked directly.
                if (!fs::is_regular_file(entryStatus)) continue;
                collectMediaFile(entry, seen, result);
            }
        } else if (fs::is_regular_file(status)) {
            collectMediaFile(url, seen, result);
        }
    }
    // Files with the same name in different folders compare equal and keep the order in which they
    // were found.
    std::stable_sort(result.begin(), result.end(), precedesByFileName);
    return result;
}

// Groups the files by key and accepts a group only if it holds one image and one movie. A file
// that doesn't fit becomes an issue and never stops the scan; cancellation does, by throwing.
// Files of other types are ignored and not counted.
FinderLivePhotoBatchScan FinderLivePhotoPairReader::scanFolder(const std::vector<fs::path>& urls,
                                                               FinderPairingMode mode) {
    std::vector<Classified> images;
    std::vector<Classified> movies;
    for (const auto& url : urls) {
        checkCancellation();
        const auto type = fileType(url);
        if (!type) continue;
        if (isImage(*type)) {
            images.push_back({url, *type});
        } else if (isMovie(*type)) {
            movies.push_back({url, *type});
        }
    }

    std::map<std::string, std::vector<Classified>> imagesByKey;
    std::map<std::string, std::vector<Classified>> moviesByKey;
    std::map<std::string, std::string> displayNames;
    std::vector<std::string> issues;

    if (mode == FinderPairingMode::filename) {
        // Keys in one normal form, so composed and decomposed spellings of a name meet under
        // one key; the display names keep each file's own spelling.
        const auto keyOf = [](const std::string& base) { return nfcNormalized(lowercased(nfcNormalized(base))); };
        for (const auto& image : images) {
            const std::string base = baseName(image.url);
            const std::string key = keyOf(base);
            imagesByKey[key].push_back(image);
            displayNames[key] = base;
        }
        for (const auto& movie : movies) {
            const std::string base = baseName(movie.url);
            const std::string key = keyOf(base);
            moviesByKey[key].push_back(movie);
            displayNames[key] = base;
        }
    } else {
        for (const auto& image : images) {
            // Reading identifiers opens each file, so a stop is looked for between files.
            checkCancellation();
            const auto identifier = imageContentIdentifier(image.url);
            if (identifier && !identifier->empty()) {
                imagesByKey[*identifier].push_back(image);
                displayNames[*identifier] = *identifier;
            } else {
                issues.push_back(fileName(image.url) + ": image has no Live Photo content identifier.");
            }
        }
        for (const auto& movie : movies) {
            checkCancellation();
            std::optional<std::string> identifier;
            try {
                identifier = movieContentIdentifier(movie.url);
            } catch (const CancellationError&) {
                // Handled ahead of the general case, so that a stop ends the scan instead of being
                // listed as this movie's issue.
                throw CancellationError();
            } catch (const std::exception& error) {
                issues.push_back(fileName(movie.url) + ": could not read QuickTime pairing metadata (" +
                                 error.what() + ").");
                continue;
            }
            if (identifier && !identifier->empty()) {
                moviesByKey[*identifier].push_back(movie);
                displayNames[*identifier] = *identifier;
            } else {
                issues.push_back(fileName(movie.url) + ": movie has no Live Photo content identifier.");
            }
        }
    }

    // The union of both sides, so a key with only images or only movies is reported too. The set
    // is sorted, which gives the group issues a fixed order.
    std::set<std::string> keys;
    for (const auto& [key, unused] : imagesByKey) keys.insert(key);
    for (const auto& [key, unused] : moviesByKey) keys.insert(key);

    std::vector<FinderLivePhotoPair> pairs;
    // Stands in for a side without files. Being a lasting object, it lets the references below
    // bind without copying any group.
    static const std::vector<Classified> kNone;
    for (const auto& key : keys) {
        checkCancellation();
        const auto imageIt = imagesByKey.find(key);
        const auto movieIt = moviesByKey.find(key);
        const auto& keyImages = imageIt == imagesByKey.end() ? kNone : imageIt->second;
        const auto& keyMovies = movieIt == moviesByKey.end() ? kNone : movieIt->second;
        if (keyImages.size() == 1 && keyMovies.size() == 1) {
            pairs.push_back(makePair(keyImages.front(), keyMovies.front(), mode, displayNames[key]));
        } else {
            // Ambiguous groups are not guessed at: one image with two movies yields "found 1
            // image(s) + 2 movie(s)" and no pair.
            issues.push_back(displayNames[key] + ": expected 1 image + 1 movie, found " +
                             std::to_string(keyImages.size()) + " image(s) + " + std::to_string(keyMovies.size()) +
                             " movie(s).");
        }
    }
    // The pairs were made in key order, which for identifiers says nothing to a reader; they are
    // put in the order of the photos' file names.
    std::stable_sort(pairs.begin(), pairs.end(), [](const FinderLivePhotoPair& a, const FinderLivePhotoPair& b) {
        return precedesByFileName(a.photoURL, b.photoURL);
    });

    FinderLivePhotoBatchScan scan;
    // Counts all images and movies given, including those that ended up in an issue, so it can
    // exceed twice the number of pairs.
    scan.mediaFileCount = static_cast<std::int64_t>(images.size() + movies.size());
    scan.pairs = std::move(pairs);
    scan.issues = std::move(issues);
    return scan;
}

}  // namespace kestrune
