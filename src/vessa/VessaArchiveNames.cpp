/*
 * Turns the names of photos and Live Photos into archive names. The base-name functions return
 * text without ".vessa", which the other two functions append along with a number or random
 * characters. A unique name is checked against both the caller's set and the disk, but no file is
 * created, so until one is written the name is reserved only in that set.
 */
#include "vessa/VessaArchiveNames.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/text/TextOrdering.hpp"
#include "platform/types/TypeIdentifier.hpp"

#include <sys/stat.h>

#include <string_view>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSeparators = "/:\\?%*|\"<>";

// The whole text without the extension of its last component, as a path string would lose it:
// "a/b:c.HEIC" gives "a/b:c"; a component whose only dot leads it has no extension.
std::string withoutExtension(const std::string& text) {
    const auto slash = text.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = text.rfind('.');
    // The second test covers a leading dot and a dot in an earlier component: in "a.b/c" the dot
    // is at 1 and the last component starts at 4, so the text stays whole.
    if (dot == std::string::npos || dot <= start) return text;
    return text.substr(0, dot);
}

std::string withoutLeadingDots(std::string text) {
    // For a text of dots alone the search gives npos, and erase then removes everything.
    text.erase(0, text.find_first_not_of('.'));
    return text;
}

}  // namespace

std::string VessaArchiveNames::livePhotoBaseName(const std::string& displayName) {
    const std::string stem = withoutExtension(displayName);
    std::string joined;
    std::size_t start = 0;
    // For "a//b" the pieces run from 0 to 1, from 2 to 2 (empty, dropped) and from 3 to 4; start
    // then becomes 5, past the size of 4, and the loop ends.
    while (start <= stem.size()) {
        const std::size_t end = std::min(stem.find_first_of(kSeparators, start), stem.size());
        if (end > start) {
            if (!joined.empty()) joined += '-';
            joined.append(stem, start, end - start);
        }
        start = end + 1;
    }
    joined = withoutLeadingDots(std::move(joined));
    return joined.empty() ? kFallbackBaseName : joined;
}

std::string VessaArchiveNames::pairBaseName(const fs::path& photoURL) {
    const std::string base = withoutLeadingDots(deletingPathExtension(lastPathComponent(photoURL)));
    return base.empty() ? kFallbackBaseName : base;
}

fs::path VessaArchiveNames::uniqueArchiveURL(const std::string& baseName, const fs::path& folder,
                                                std::set<std::string>& usedNames) {
    for (unsigned long long n = 1;; ++n) {
        const std::string candidate = baseName + (n > 1 ? "-" + std::to_string(n) : "") + ".vessa";
        // Names that differ only in case count as equal: with "img.vessa" in the set, the base
        // "IMG" moves on to "IMG-2.vessa".
        const std::string key = lowercased(candidate);
        if (usedNames.count(key) != 0) continue;
        struct stat info {};
        if (::stat((folder / candidate).c_str(), &info) == 0) continue;
        usedNames.insert(key);
        return folder / candidate;
    }
}

std::string VessaArchiveNames::randomlySuffixedArchiveName(const std::string& baseName,
                                                             std::size_t uuidCharacters) {
    return baseName + "-" + Uuid::random().toString().substr(0, uuidCharacters) + ".vessa";
}

}  // namespace kestrune
