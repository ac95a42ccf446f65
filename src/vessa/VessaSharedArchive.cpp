/*
 * Chooses which file the archive row shares and under which name. The user's copy is preferred
 * while it passes the checks; otherwise the kept archive is offered with its distinguishing suffix
 * removed.
 */
#include "vessa/VessaSharedArchive.hpp"

#include <sys/stat.h>

#include <string_view>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".vessa";
// "-" and the first eight characters of an upper-case UUID (VessaArchiveNames).
constexpr std::size_t kSuffixLength = 1 + 8;

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

VessaSharedArchive VessaSharedArchive::forShownArchive(const fs::path& kept,
                                                             const std::optional<fs::path>& userCopy) {
    if (userCopy) {
        struct stat copy {};
        struct stat own {};
        // A link there, or another file of that name, is not the copy the run made.
        if (::lstat(userCopy->c_str(), &copy) == 0 && S_ISREG(copy.st_mode) && ::stat(kept.c_str(), &own) == 0 &&
            copy.st_size == own.st_size) {
            return {*userCopy, userCopy->filename().string()};
        }
    }
    // Also reached when either file cannot be examined.
    return {kept, originalName(kept)};
}

std::string VessaSharedArchive::originalName(const fs::path& kept) {
    const std::string name = kept.filename().string();
    // Checked first so the substr offsets below cannot wrap around. The strict bound also keeps
    // the result from being a bare ".vessa": "-E5FE2FA6.vessa" has 6 + 9 = 15 characters and stays
    // as it is.
    if (name.size() <= kExtension.size() + kSuffixLength || !name.ends_with(kExtension)) return name;
    const std::string_view stem(name.data(), name.size() - kExtension.size());
    const std::string_view suffix = stem.substr(stem.size() - kSuffixLength);
    if (suffix.front() != '-') return name;
    // Lower-case digits do not count, so "IMG-e5fe2fa6.vessa" keeps its whole name.
    for (const char c : suffix.substr(1)) {
        if (!isUpperHex(c)) return name;
    }
    return std::string(stem.substr(0, stem.size() - kSuffixLength)) + std::string(kExtension);
}

}  // namespace kestrune
