/*
 * Maps file extensions and type identifiers to file types through one fixed table, and splits file
 * names into stem and extension. Both lookups scan the table from the top and build a FileType
 * from the first row that matches, so the table is the one place where a format is added or
 * reclassified. The list of media extensions is drawn from the same rows and therefore agrees with
 * the lookups. The name functions work on the last path component only and never touch the file
 * system. pathExtension keeps the case it finds, which fileTypeForExtension then ignores.
 */
#include "platform/types/TypeIdentifier.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrune {

namespace {

// Other marks a known type that is neither image nor movie. It still yields a FileType, with both
// flags false, which differs from the nullopt given for an extension the table lacks.
enum class Kind { Image, Movie, Other };

// One row of the table. The views point at string literals, so they stay valid for the whole run.
// Unused extension slots hold "", and a format with more than four extensions needs a larger array
// here. Extensions must be written in lower case and without a dot, or the lookup cannot match
// them.
struct Entry {
    std::string_view identifier;
    Kind kind;
    std::string_view preferredExtension;
    std::array<std::string_view, 4> extensions;
};

// The identifiers are the ones the photo platform's type system gives these extensions; camera
// raw formats conform to images there, WebM and the transport streams to movies, and audio and
// documents to neither.
constexpr std::array kEntries = {
    Entry{"public.jpeg", Kind::Image, "jpeg", {"jpeg", "jpg", "jpe", ""}},
    Entry{"public.heic", Kind::Image, "heic", {"heic", "", "", ""}},
    Entry{"public.heics", Kind::Image, "heics", {"heics", "", "", ""}},
    Entry{"public.heif", Kind::Image, "heif", {"heif", "hif", "", ""}},
    Entry{"public.avif", Kind::Image, "avif", {"avif", "", "", ""}},
    Entry{"public.jpeg-xl", Kind::Image, "jxl", {"jxl", "", "", ""}},
    Entry{"public.png", Kind::Image, "png", {"png", "", "", ""}},
    Entry{"com.compuserve.gif", Kind::Image, "gif", {"gif", "", "", ""}},
    Entry{"public.tiff", Kind::Image, "tiff", {"tiff", "tif", "", ""}},
    Entry{"com.microsoft.bmp", Kind::Image, "bmp", {"bmp", "", "", ""}},
    Entry{"org.webmproject.webp", Kind::Image, "webp", {"webp", "", "", ""}},
    Entry{"com.adobe.raw-image", Kind::Image, "dng", {"dng", "", "", ""}},
    Entry{"com.canon.cr2-raw-image", Kind::Image, "cr2", {"cr2", "", "", ""}},
    Entry{"com.canon.cr3-raw-image", Kind::Image, "cr3", {"cr3", "", "", ""}},
    Entry{"com.nikon.raw-image", Kind::Image, "nef", {"nef", "", "", ""}},
    Entry{"com.sony.arw-raw-image", Kind::Image, "arw", {"arw", "", "", ""}},
    Entry{"com.fuji.raw-image", Kind::Image, "raf", {"raf", "", "", ""}},
    Entry{"com.olympus.raw-image", Kind::Image, "orf", {"orf", "", "", ""}},
    Entry{"com.panasonic.rw2-raw-image", Kind::Image, "rw2", {"rw2", "", "", ""}},
    Entry{"com.apple.quicktime-movie", Kind::Movie, "mov", {"mov", "qt", "", ""}},
    Entry{"public.mpeg-4", Kind::Movie, "mp4", {"mp4", "mpg4", "", ""}},
    Entry{"com.apple.m4v-video", Kind::Movie, "m4v", {"m4v", "", "", ""}},
    Entry{"public.3gpp", Kind::Movie, "3gp", {"3gp", "3gpp", "", ""}},
    Entry{"public.3gpp2", Kind::Movie, "3g2", {"3g2", "3gp2", "", ""}},
    Entry{"public.avi", Kind::Movie, "avi", {"avi", "", "", ""}},
    Entry{"public.mpeg", Kind::Movie, "mpg", {"mpg", "mpeg", "", ""}},
    Entry{"org.webmproject.webm", Kind::Movie, "webm", {"webm", "", "", ""}},
    Entry{"public.avchd-mpeg-2-transport-stream", Kind::Movie, "mts", {"mts", "m2ts", "", ""}},
    Entry{"public.mp3", Kind::Other, "mp3", {"mp3", "", "", ""}},
    Entry{"com.apple.m4a-audio", Kind::Other, "m4a", {"m4a", "", "", ""}},
    Entry{"public.aac-audio", Kind::Other, "aac", {"aac", "", "", ""}},
    Entry{"com.microsoft.waveform-audio", Kind::Other, "wav", {"wav", "wave", "", ""}},
    Entry{"public.aiff-audio", Kind::Other, "aiff", {"aiff", "aif", "", ""}},
    Entry{"public.aifc-audio", Kind::Other, "aifc", {"aifc", "", "", ""}},
    Entry{"org.xiph.flac", Kind::Other, "flac", {"flac", "", "", ""}},
    Entry{"com.apple.coreaudio-format", Kind::Other, "caf", {"caf", "", "", ""}},
    Entry{"public.midi-audio", Kind::Other, "midi", {"midi", "mid", "", ""}},
    Entry{"public.plain-text", Kind::Other, "txt", {"txt", "text", "", ""}},
    Entry{"public.rtf", Kind::Other, "rtf", {"rtf", "", "", ""}},
    Entry{"public.html", Kind::Other, "html", {"html", "htm", "", ""}},
    Entry{"public.xml", Kind::Other, "xml", {"xml", "", "", ""}},
    Entry{"public.comma-separated-values-text", Kind::Other, "csv", {"csv", "", "", ""}},
    Entry{"net.daringfireball.markdown", Kind::Other, "md", {"md", "markdown", "", ""}},
    Entry{"public.json", Kind::Other, "json", {"json", "", "", ""}},
    Entry{"com.adobe.pdf", Kind::Other, "pdf", {"pdf", "", "", ""}},
    Entry{"com.microsoft.word.doc", Kind::Other, "doc", {"doc", "", "", ""}},
    Entry{"org.openxmlformats.wordprocessingml.document", Kind::Other, "docx", {"docx", "", "", ""}},
    Entry{"com.microsoft.excel.xls", Kind::Other, "xls", {"xls", "", "", ""}},
    Entry{"org.openxmlformats.spreadsheetml.sheet", Kind::Other, "xlsx", {"xlsx", "", "", ""}},
    Entry{"com.microsoft.powerpoint.ppt", Kind::Other, "ppt", {"ppt", "", "", ""}},
    Entry{"org.openxmlformats.presentationml.presentation", Kind::Other, "pptx", {"pptx", "", "", ""}},
    Entry{"org.oasis-open.opendocument.text", Kind::Other, "odt", {"odt", "", "", ""}},
    Entry{"org.oasis-open.opendocument.spreadsheet", Kind::Other, "ods", {"ods", "", "", ""}},
    Entry{"org.oasis-open.opendocument.presentation", Kind::Other, "odp", {"odp", "", "", ""}},
    Entry{"org.idpf.epub-container", Kind::Other, "epub", {"epub", "", "", ""}},
    Entry{"public.zip-archive", Kind::Other, "zip", {"zip", "", "", ""}},
    Entry{"com.apple.photos.apple-adjustment-envelope", Kind::Other, "aae", {"aae", "", "", ""}},
    Entry{"ostrelle.kestrune.vessa", Kind::Other, "vessa", {"vessa", "", "", ""}},
};

// Copies the row's text into strings, so the result does not depend on the table. The values are
// matched by position, and the two flags are both bool: swapping them would still compile and turn
// images into movies.
FileType toFileType(const Entry& entry) {
    return FileType{std::string(entry.identifier), entry.kind == Kind::Image, entry.kind == Kind::Movie,
                    std::string(entry.preferredExtension)};
}

// Lowers byte by byte, which is enough for the table's ASCII extensions.
std::string lowerAscii(std::string_view text) {
    std::string lowered(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// Ignores trailing slashes, so "album/photo.jpg/" gives "photo.jpg". One character is left in
// place, so "/" ends up as an empty component. The result is a view into `path` and lives no
// longer than the text behind it.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Takes the extension without its dot, in either case: "JPG" is lowered to "jpg" and found in the
// public.jpeg row, whose preferred extension is "jpeg". The preferred extension can therefore
// differ from the one passed in.
std::optional<FileType> fileTypeForExtension(std::string_view extension) {
    if (extension.empty()) return std::nullopt;
    const std::string lowered = lowerAscii(extension);
    for (const auto& entry : kEntries) {
        for (const auto& candidate : entry.extensions) {
            // Empty slots are padding and must not count as a match.
            if (!candidate.empty() && candidate == lowered) return toFileType(entry);
        }
    }
    return std::nullopt;
}

// The comparison is exact, including case, unlike the lookup by extension.
std::optional<FileType> fileTypeForIdentifier(std::string_view identifier) {
    for (const auto& entry : kEntries) {
        if (entry.identifier == identifier) return toFileType(entry);
    }
    return std::nullopt;
}

// Gathers the extensions of images and movies in table order, beginning "jpeg", "jpg", "jpe",
// "heic". Alternative spellings are included along with the preferred one, in lower case and
// without dots.
std::vector<std::string> mediaFileExtensions() {
    std::vector<std::string> extensions;
    for (const auto& entry : kEntries) {
        // Known types such as audio and documents are left out here, although the lookups do find
        // them.
        if (entry.kind == Kind::Other) continue;
        for (const auto& candidate : entry.extensions) {
            if (!candidate.empty()) extensions.emplace_back(candidate);
        }
    }
    return extensions;
}

// Returns what follows the last dot, without the dot: "archive.tar.gz" gives "gz". A name that
// ends in a dot gives an empty string, the same as a name with no dot.
std::string pathExtension(std::string_view fileName) {
    const std::string_view name = lastComponent(fileName);
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file and not an extension, so ".profile" has none. A later dot
    // still counts: ".profile.txt" gives "txt".
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

// Drops the directories as well as the extension: "album/photo.jpg" gives "photo". Only the last
// extension goes, so "archive.tar.gz" gives "archive.tar".
std::string deletingPathExtension(std::string_view fileName) {
    const std::string_view name = lastComponent(fileName);
    const auto dot = name.rfind('.');
    // The same test as in pathExtension, so the two agree on what an extension is; ".profile"
    // comes back whole.
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

}  // namespace kestrune
